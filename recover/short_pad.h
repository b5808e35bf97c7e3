// Coppersmith's short-pad attack: two ciphertexts under one n and e of one message with two short
// random pads, m 2^k + r1 and m 2^k + r2. The pads' difference y = r2 - r1 is a small root of a
// polynomial of degree e^2 modulo n; with it, Franklin and Reiter's gcd gives the message.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "factor/budget.h"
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

// A small_root_finder by PARI's zncoppersmith in a child killed at the deadline.
std::vector<number> pari_small_roots(
    const std::vector<number>& coefficients, const number& N, unsigned x_bits, deadline_type deadline);

// The first padded plaintext m 2^k + r1, when both pads are below 2^pad_bits: the polynomial, its
// small roots by the finder, then Franklin and Reiter with (a, b) = (1, y) for each root. Checked:
// it and it + y re-encrypt to c1 and c2. Nothing otherwise.
std::optional<number> short_pad(const number& n, const number& e, const number& c1, const number& c2, unsigned pad_bits,
    const small_root_finder& small_roots, deadline_type deadline);
