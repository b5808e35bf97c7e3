// Coppersmith's method (Howgrave-Graham's lattice) for the small roots of a polynomial modulo N:
// the roots of stereotyped messages and of broadcasts with linear padding. The lattice is reduced
// by fplll in the lattice child.
#pragma once

#include <optional>
#include <vector>

#include "factor/budget.h"
#include "numtheory/number.h"

// The lattice of a monic f of degree d modulo N, for a root below X: the shifts
// N^(m-i) x^j f^i (0 <= i < m, 0 <= j < d) and x^j f^m (0 <= j < t), of dimension d m + t,
// each for each of the 2^guessed values of the root's top bits.
struct small_root_plan {
    unsigned m;         // the power of N
    unsigned t;         // the shifts x^j f^m
    unsigned guessed;   // top bits of the root tried one value at a time, each with its own lattice
    unsigned dimension; // d m + t
    double seconds;     // for all the guesses, one core
};

// The largest lattice we run takes about this long to reduce (one core): at 2048 bits, dimension
// 40 for d = 3, below the sizes where fplll's reduction slows down threefold.
inline constexpr double small_root_longest_seconds = 30;

// No plan takes longer than this in all (one core): beyond it a budget could not hold it.
inline constexpr double small_root_longest_plan_seconds = 3600;

// Guessing more top bits than this is never cheaper than a larger lattice at the sizes we meet.
inline constexpr unsigned small_root_most_guessed_bits = 16;

// log2 of the largest X the lattice (m, t) reaches for a degree-d polynomial modulo an N of
// n_bits bits, by the lattice bound with LLL's practical loss; below 0 when it reaches nothing.
double small_root_lattice_bits(unsigned n_bits, unsigned degree, unsigned m, unsigned t);

// Seconds fplll takes to reduce the lattice of that dimension (measured, one core).
double small_root_seconds(unsigned n_bits, unsigned degree, unsigned dimension);

// The cheapest plan for a root below 2^x_bits (centred on the middle of its range, which gains a
// bit): the smallest lattice that reaches the bits left after guessing, with the guesses' count.
// Nothing when no lattice up to small_root_longest_seconds with a count of guessed bits up to
// small_root_most_guessed_bits reaches within small_root_longest_plan_seconds, or when the degree
// is 0.
std::optional<small_root_plan> small_root_plan_for(unsigned n_bits, unsigned degree, unsigned x_bits);

// The most bits of a root the largest lattice we run reaches with no guessing (for degree 3: 327
// bits at 1024 bits, 648 at 2048, 1276 at 4096), and the bound n_bits / degree that lattices
// approach as they grow (Coppersmith's bound).
unsigned small_root_reach_bits(unsigned n_bits, unsigned degree);
unsigned small_root_bound_bits(unsigned n_bits, unsigned degree);

// An x with 0 <= x < 2^x_bits and f(x) = 0 mod N, f = sum coefficients[i] x^i (taken modulo N;
// the leading one must be invertible modulo N, f is made monic with its inverse). The planned
// lattices are reduced in the lattice child, killed at the deadline, and the x it answers is
// checked before it is returned; the smallest of the roots the first successful lattice shows.
// Nothing when not found, no plan reaches x_bits, the plan's estimate is more than twice the time
// left, or the deadline passes.
std::optional<number> small_root(
    const std::vector<number>& coefficients, const number& N, unsigned x_bits, deadline_type deadline);

// A y with |y| < 2^bits and f(y) = 0 mod N, for roots of either sign: small_root on f(x - 2^bits)
// for x below 2^(bits + 1), whose centre is then y = 0. Nothing as small_root gives nothing.
std::optional<number> small_signed_root(
    const std::vector<number>& coefficients, const number& N, unsigned bits, deadline_type deadline);
