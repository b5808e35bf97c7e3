// Quick checks for an audit of many keys, each well under a millisecond a key.
#pragma once

#include "numtheory/number.h"

// True when n >= 2 has a prime factor below trial_bound: one gcd with the product of those
// primes, where trial division would divide by each of them.
bool has_small_factor(const number& n);

// Fermat's steps in an audit: they find p and q less than about 90 n^(1/4) apart.
inline constexpr unsigned long audit_fermat_steps = 1ul << 10;
