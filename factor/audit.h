// Helpers of an audit of many keys, where each key may take well under a millisecond.
#pragma once

#include "numtheory/number.h"

// The product of the primes below trial_bound (about 1.5 million bits): beside the moduli in a
// batch GCD, it finds their small factors for the cost of one more leaf, where trial division
// of each modulus would take milliseconds.
number small_prime_product();

// Fermat's steps in an audit: they find p and q less than about 45 n^(1/4) apart.
inline constexpr unsigned long audit_fermat_steps = 1ul << 8;
