// Number theory used by the commands: the digit-wise transform and the modular inverse.
#pragma once

#include "numtheory/number.h"

// Writes data in base n (n >= 2), raises every digit to e modulo n and reassembles the
// digits in their places. Data 0 gives 0; with e = 0 every digit, zeros included, becomes 1.
number cryptcore(const number& n, const number& e, number data);

// The inverse of a modulo m in [0, m), stored in out; false (out untouched) when there is
// none or when m < 1.
bool getinv(const number& a, const number& m, number& out);
