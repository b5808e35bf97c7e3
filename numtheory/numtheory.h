// Number theory used by the commands: the digit-wise transform and the modular inverse.
#pragma once

#include "numtheory/number.h"
#include "numtheory/progress.h"

// Writes data in base n (n >= 2), raises every digit to e modulo n and reassembles the
// digits in their places. Data 0 gives 0; with e = 0 every digit, zeros included, becomes 1.
// Runs on every thread that the thread setting allows; `progress`, when given, counts digits.
number cryptcore(const number& n, const number& e, number data, work_progress* progress = nullptr);

// cryptcore(p * q, d, data), computed per digit modulo p and modulo q and recombined when p
// and q are distinct probable primes; otherwise exactly the plain transform.
number cryptcore_crt(const number& p, const number& q, const number& d, number data, work_progress* progress = nullptr);

// A fast probable-prime test (a few rounds): for choosing a faster path or warning the user,
// never for making keys.
bool probable_prime(const number& n);

// The inverse of a modulo m in [0, m), stored in out; false (out untouched) when there is
// none or when m < 1.
bool getinv(const number& a, const number& m, number& out);
