// Every e-th root of a residue modulo a prime or a prime power: the generalized Tonelli-Shanks
// of Adleman, Manders and Miller, Hensel's lift, and a plain search where a prime is small.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "numtheory/number.h"

// Every x in [0, p) with x^e = c (mod p), ascending, for a prime p and e >= 1: empty when c is no
// e-th power modulo p. Nothing when the roots would be more than `limit`, or a prime factor of
// gcd(e, p - 1) is beyond 2^40 (its discrete logarithms would not end).
std::optional<std::vector<number>> roots_modulo_prime(
    const number& c, const number& e, const number& p, std::size_t limit);

// The same modulo p^k (k >= 1). Beyond the prime, Hensel's lift carries each root up when p
// divides neither e nor c; otherwise each root is lifted digit by digit, which only a prime
// below 2^16 allows (nothing for a larger one).
std::optional<std::vector<number>> roots_modulo_prime_power(
    const number& c, const number& e, const number& p, unsigned k, std::size_t limit);
