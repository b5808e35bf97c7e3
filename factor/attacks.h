// The cheap attacks of key recovery, each on its own: a factor f of n with 1 < f < n, or nothing.
// Each stops at its deadline and then gives nothing; no_deadline lets it run to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "factor/budget.h"
#include "numtheory/number.h"

// Primes below this bound are found by trial division.
inline constexpr unsigned long trial_bound = 1ul << 20;

// The primes below trial_bound, ascending.
const std::vector<std::uint32_t>& primes_below_trial_bound();

struct small_split {
    std::vector<std::pair<number, unsigned>> primes; // the primes below trial_bound, ascending
    number cofactor;                                 // what is left of n, 1 when nothing
};

// Divides every prime below trial_bound out of n (n >= 1); nothing when the deadline came first.
std::optional<small_split> small_prime_factors(number n, deadline_type deadline = no_deadline);

// The smallest prime factor of n below trial_bound.
std::optional<number> trial_division(const number& n, deadline_type deadline = no_deadline);

// r when n = r^k for some k >= 2.
std::optional<number> perfect_power(const number& n, deadline_type deadline = no_deadline);

// Fermat's method from the ceiling of the square root of odd n, for `steps` steps: finds
// p and q when (p - q)^2 / (8 sqrt n) is below the step count. A step costs a few nanoseconds
// (small residues sieve out all but one in 120 before a full test): 2^24 steps take well under a
// second at any size.
inline constexpr unsigned long fermat_steps = 1ul << 24;
std::optional<number> fermat(const number& n, deadline_type deadline = no_deadline, unsigned long steps = fermat_steps);

// Wiener's continued-fraction attack: a prime factor of n = p q when d < n^(1/4) / 3 for the
// private exponent d of e.
std::optional<number> wiener(const number& n, const number& e, deadline_type deadline = no_deadline);

// Pollard's p - 1 with stage-1 bound b1, then GMP-ECM's stage 2: finds p when p - 1 is
// b1-smooth but for one prime below GMP-ECM's stage-2 bound. Stage 1 stops at the deadline;
// stage 2 runs only when, by stage 1's time, it ends before it.
inline constexpr double pm1_bound = 1e6;
std::optional<number> pollard_pm1(const number& n, deadline_type deadline = no_deadline, double b1 = pm1_bound);

// The later stage of p - 1 (a gamble): both stages of GMP-ECM's P-1 with the largest bound that
// fits in pm1_share of the time left (up to pm1_largest_bound, whose default stage 2 reaches 1.8e11 >
// 2^37), in a child killed at the end of that share; nothing without a deadline or when that bound
// is not twice pm1_bound. Every prime of p - 1 below 2^24 but one below 2^36: about 45 s of
// processor time at 2048 bits, 13 s at 1024.
inline constexpr double pm1_largest_bound = 1 << 24;
inline constexpr double pm1_share = 0.9;
// Seconds of both stages of GMP-ECM's P-1 for each unit of the bound, in modular squarings as
// squaring_seconds measures them: 1.44 bits of exponent a unit, GMP-ECM's powers 0.83 squarings
// a bit, its default stage 2 half as long again and its set-up (measured at 2^24, 2048 bits: 30 s
// and 16 s, a squaring 1.17 us).
inline constexpr double pm1_seconds_per_bound = 1.5 * 1.44;
std::optional<number> pollard_pm1_larger(const number& n, deadline_type deadline);

// Both stages of GMP-ECM's P-1 from 3 with bound b1 and its default stage 2, in a child killed at
// the deadline.
std::optional<number> pollard_pm1_both_stages(const number& n, double b1, deadline_type deadline);

// The largest bound of P-1 whose both stages take at most `seconds` at `squaring` seconds a
// modular squaring, at most pm1_largest_bound; 0 for no time.
double pm1_bound_within(double seconds, double squaring);

// The point `share` of the way from now to the deadline (no_deadline stays so).
deadline_type share_end(double share, deadline_type deadline);

// Hart's one-line factoring: Fermat's method on 4 k n, one step for each multiplier k up to
// `multipliers`: finds p and q when b p is within about n^(1/4) of a q for a b = k, which holds
// when p / q lies near a fraction a / b of small a b (and for the form P p ~ 2 q).
inline constexpr unsigned long hart_multipliers = 1ul << 20;
std::optional<number> hart(
    const number& n, deadline_type deadline = no_deadline, unsigned long multipliers = hart_multipliers);

// Sparse primes: p = b^k + c and q = b^l + e for a base b up to sparse_largest_base and offsets
// whose product |c e| is below b^min(k, l) / 2, from the few nonzero digits of n in base b.
inline constexpr unsigned long sparse_largest_base = 16;
std::optional<number> sparse_primes(const number& n, deadline_type deadline = no_deadline);

// Moderately close primes: a baby-step giant-step search, 2^baby_log baby steps (8 bytes each)
// and up to 2^giant_log giant steps, for p + q - 2 ceil(sqrt n) below 2^(baby_log + giant_log),
// which is about (p - q)^2 / (4 sqrt n): |p - q| up to 2^280 for a 1024-bit n with the defaults,
// where Fermat's method would need 2^46 steps.
// When 2 has a small order modulo n (below 2^baby_log, as for 2^256 + 1), the powers of 2 cannot
// tell the sums apart: the search then tries only the gcds that order offers.
inline constexpr unsigned close_primes_baby_log = 23;
inline constexpr unsigned close_primes_giant_log = 23;
std::optional<number> close_primes(const number& n, deadline_type deadline = no_deadline,
    unsigned baby_log = close_primes_baby_log, unsigned giant_log = close_primes_giant_log);

// What a close-primes search did: its steps, and the candidate sums it tested in full.
struct close_primes_work {
    std::uint64_t baby_steps = 0;
    std::uint64_t giant_steps = 0;
    std::uint64_t checks = 0;
};
std::optional<number> close_primes(
    const number& n, deadline_type deadline, unsigned baby_log, unsigned giant_log, close_primes_work& work);
// The same search over only the sums p + q that n allows modulo 4, 8 and 3: steps of 4, 8, 12 or
// 24 (by n modulo 24), which reach that many times further for the same steps.
std::optional<number> close_primes_by_residues(
    const number& n, deadline_type deadline, unsigned baby_log, unsigned giant_log, close_primes_work& work);

// A sparse p - q: p - q = 2^a + 2^b + 2^c + 2^d (a > b > c > d >= 1, or fewer set bits) for
// primes of half the bits of n, by meeting in the middle: the top pair of bits gives p + q from
// above, the bottom pair gives it modulo a power of 2. It misses a difference whose outer gaps
// (a - b) + (c - d) come near half the size of n, and signed differences; it costs
// sparse_difference_seconds(bits) of one core when it fails (measured: 2.3 s at 2048 bits, 0.4 s
// at 1024, with 180 MB at 2048). Nothing for n below 100 bits.
std::optional<number> sparse_difference(const number& n, deadline_type deadline = no_deadline);
double sparse_difference_seconds(unsigned bits);

// Fermat's steps in an audit of many keys: they find p and q less than about 45 n^(1/4) apart.
inline constexpr unsigned long audit_fermat_steps = 1ul << 8;
