// Coppersmith's short-pad attack: two ciphertexts under one n and e of one message with two short
// random pads, m 2^k + r1 and m 2^k + r2. The pads' difference y = r2 - r1 is a small root of a
// polynomial of degree e^2 modulo n; with it, Franklin and Reiter's gcd gives the message.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "factor/budget.h"
#include "factor/lattice/small_roots.h"
#include "numtheory/number.h"

// The roots y of the polynomial (coefficients lowest first) modulo N with |y| < 2^x_bits, as
// signed numbers, found by Coppersmith's small-root method; empty when none is found in time.
using small_root_finder = std::function<std::vector<number>(
    const std::vector<number>& coefficients, const number& N, unsigned x_bits, deadline_type deadline)>;

// Exponents above this give a polynomial of degree e^2 whose small roots are below n^(1/e^2):
// at 7 that is 41 bits of a 2048-bit n, with a lattice far too large to reduce.
inline constexpr unsigned largest_short_pad_exponent = 5;

// The resultant in x of x^e - c1 and (x + y)^e - c2 over Z/n, a polynomial in y of degree e^2
// (coefficients lowest first, from 0 to n - 1) with r2 - r1 as a root, by PARI in a child killed
// at the deadline. Nothing when e is below 2 or above largest_short_pad_exponent, at the deadline,
// or when the child fails.
std::optional<std::vector<number>> short_pad_polynomial(
    const number& n, const number& e, const number& c1, const number& c2, deadline_type deadline);

// A small_root_finder by small_signed_root (Coppersmith's method in the lattice child).
std::vector<number> lattice_small_roots(
    const std::vector<number>& coefficients, const number& N, unsigned x_bits, deadline_type deadline);

// The lattice of lattice_small_roots for pads below 2^pad_bits under e, at n_bits: nothing when
// none reaches that far (small_root_plan_for on the degree e^2).
std::optional<small_root_plan> short_pad_plan(unsigned n_bits, unsigned long e, unsigned pad_bits);

// The most bits of pads that lattice_small_roots reaches under e at n_bits with no guessing.
unsigned short_pad_reach_bits(unsigned n_bits, unsigned long e);

// The two padded plaintexts m 2^k + r1 and m 2^k + r2 of c1 and c2.
struct padded_pair {
    number first;
    number second;
    bool operator==(const padded_pair&) const = default;
};

// The padded plaintexts, when both pads are below 2^pad_bits: the polynomial, its small roots y
// by the finder, then Franklin and Reiter with (a, b) = (1, y) for each root. Checked: both
// re-encrypt, to c1 and c2. Nothing otherwise.
std::optional<padded_pair> short_pad(const number& n, const number& e, const number& c1, const number& c2,
    unsigned pad_bits, const small_root_finder& small_roots, deadline_type deadline);
