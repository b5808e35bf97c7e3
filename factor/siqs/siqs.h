// The self-initialising quadratic sieve: a proper factor of a composite of about 40 to 110 digits
// with no small factor, on several threads inside the calling process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "factor/budget.h"
#include "numtheory/number.h"

// A proper factor of odd composite n (not a prime power), found by `threads` workers sharing the
// polynomials (fewer when the address-space cap holds fewer, at least one), or nothing once the
// deadline passes; std::bad_alloc when no worker can start or one runs out. The relations are merged in the order of
// their polynomials, so the factor is the same for every thread count. `percent`, when given,
// follows the relations gathered against those needed (0 to 100).
std::optional<number> siqs_factor(
    const number& n, int threads, deadline_type deadline, std::atomic<int>* percent = nullptr);

// Wall seconds the sieve takes on a balanced modulus of `bits` bits on `threads` threads of the
// development machine (measured, interpolated between the measured sizes).
double siqs_seconds(unsigned bits, int threads);

// One relation: y^2 - kn = sign * (the primes of the factor base listed) * large1 * large2, with
// k the multiplier. Primes are factor-base indices, a prime listed once per power; index 0 is -1.
struct siqs_relation {
    std::vector<std::uint8_t> y; // |y| as GMP's export, most significant byte first
    std::vector<std::uint32_t> primes;
    std::uint64_t large1 = 1, large2 = 1; // 1 when absent
};

// What a run did, for the tests and the benchmarks.
struct siqs_outcome {
    std::optional<number> factor;
    std::size_t factor_base = 0;
    std::size_t relations_kept = 0;     // verified relations merged (full and partial)
    std::size_t relations_rejected = 0; // relations that did not verify, never used
    std::size_t polynomials = 0;
    double sieve_seconds = 0, algebra_seconds = 0; // wall seconds of the two phases
};

// The test seam: called on each work unit's relations before they are merged, so a test can
// spoil some and see them rejected.
using siqs_tamper = std::function<void(std::size_t unit, std::vector<siqs_relation>& relations)>;

// siqs_factor with its account of the run and the seam.
siqs_outcome siqs_run(const number& n, int threads, deadline_type deadline, std::atomic<int>* percent = nullptr,
    const siqs_tamper& tamper = {});
