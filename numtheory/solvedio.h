// The solver of a*x + b*y = 1 behind getinv; used only inside numtheory/ and by its tests.
#pragma once

#include "numtheory/number.h"

// Solves a*x + b*y = 1 for a and b of any sign; false (x, y untouched) when gcd(|a|, |b|) != 1.
bool solvedio(const number& a, const number& b, number& x, number& y);
