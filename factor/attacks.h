// The cheap attacks of key recovery, each on its own: a factor f of n with 1 < f < n, or nothing.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "numtheory/number.h"

// Primes below this bound are found by trial division.
inline constexpr unsigned long trial_bound = 1ul << 20;

struct small_split {
    std::vector<std::pair<number, unsigned>> primes; // the primes below trial_bound, ascending
    number cofactor;                                 // what is left of n, 1 when nothing
};

// Divides every prime below trial_bound out of n (n >= 1).
small_split small_prime_factors(number n);

// The smallest prime factor of n below trial_bound.
std::optional<number> trial_division(const number& n);

// r when n = r^k for some k >= 2.
std::optional<number> perfect_power(const number& n);

// Fermat's method from the ceiling of the square root of odd n, for `steps` steps: finds
// p and q when (p - q)^2 / (8 sqrt n) is below the step count.
inline constexpr unsigned long fermat_steps = 1ul << 20;
std::optional<number> fermat(const number& n, unsigned long steps = fermat_steps);

// Wiener's continued-fraction attack: a prime factor of n = p q when d < n^(1/4) / 3 for the
// private exponent d of e.
std::optional<number> wiener(const number& n, const number& e);

// Pollard's p - 1 through GMP-ECM, both stages, with stage-1 bound b1: finds p when p - 1 is
// b1-smooth but for one prime below GMP-ECM's stage-2 bound.
inline constexpr double pm1_bound = 1e6;
std::optional<number> pollard_pm1(const number& n, double b1 = pm1_bound);
