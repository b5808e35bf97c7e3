// The parts of the self-initialising quadratic sieve, shared by its files: the parameters and the
// factor base, the polynomials, the sieve of one work unit with its trial division, and the algebra
// that ends a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <gmpxx.h>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "factor/budget.h"
#include "factor/siqs/siqs.h"

inline constexpr std::uint32_t siqs_block_bytes = 32768; // one level-1 data cache
inline constexpr unsigned siqs_block_shift = 15;
inline constexpr std::size_t siqs_most_primes = std::size_t{1} << (32 - siqs_block_shift);

// Sizes by the bits of n.
struct siqs_params {
    std::size_t primes;      // factor base size
    unsigned blocks;         // sieve interval [-M, M) in blocks
    unsigned large_mult;     // large primes below large_mult times the largest prime of the base
    bool double_large;       // take cofactors with two large primes
    double double_exponent;  // such a cofactor is below the large bound to this power
    double double_threshold; // the threshold lets through this many times the large bound's bits
};

siqs_params siqs_params_for(unsigned bits);

struct siqs_base {
    mpz_class n, kn;
    unsigned multiplier = 1;
    std::vector<std::uint32_t> prime;    // prime[0] = 1 stands for -1; prime[1] = 2
    std::vector<std::uint32_t> root;     // root^2 = kn mod prime
    std::vector<std::uint8_t> logp;      // scaled logarithm used in the sieve
    std::vector<std::uint32_t> log_runs; // from first_bucket on, the indices where logp changes
    // d divisible by odd prime p exactly when d * inverse (mod 2^32) <= limit: a test without a division.
    std::vector<std::uint32_t> inverse, limit;
    std::vector<std::uint32_t> r_squared; // 2^64 mod p, into Montgomery's form
    std::vector<std::uint32_t> middle;    // M mod p: the interval's positions start at x = -M
    std::size_t first_sieved = 0;         // the primes below are found by division only
    std::size_t first_quarter = 0;        // from here on, primes above a quarter block: at most four hits a root
    std::size_t first_half = 0;           // from here on, primes above half a block: at most two hits a root
    std::size_t first_bucket = 0;         // from here on, primes above a block, sieved by buckets
    std::size_t first_large = 0;          // from here on, primes above the interval: at most one hit a root
    // 2^32 / q mod p, Montgomery's form of 1 / q, for the primes q that A is drawn from (base
    // indices [q_inverse_first, q_inverse_end)): a row of the whole base each, 0 where p = q.
    std::size_t q_inverse_first = 0, q_inverse_end = 0;
    std::vector<std::uint32_t> q_inverse;
    std::uint64_t large_bound = 0; // large primes are below
    bool double_large = false;
    std::uint64_t double_bound = 0; // a cofactor below it, not prime, may split into two large primes
    unsigned blocks = 0;
    std::uint8_t threshold = 0; // a sieve entry that reaches it is tried
    double log_scale = 1;
};

// Fills base.q_inverse for the indices [first, end): one inversion a prime, the rest products.
void siqs_add_q_inverses(siqs_base& base, std::size_t first, std::size_t end);

// Knuth and Schroeppel's multiplier for n: the small odd squarefree k for which kn has the most
// small primes as quadratic residues, weighed against the growth of the values.
unsigned siqs_multiplier(const mpz_class& n);

// The factor base of n with its multiplier, or a prime of the base that divides n.
struct siqs_setup {
    siqs_base base;
    std::optional<mpz_class> factor;
};
siqs_setup siqs_make_base(const mpz_class& n, const siqs_params& params);

// The primes of the polynomial coefficient A, as factor-base indices; A near sqrt(2kn)/M.
using siqs_a_choice = std::vector<std::uint32_t>;

// The A values in order: the next one from a seeded generator, never one already drawn.
struct siqs_a_source {
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    std::vector<siqs_a_choice> drawn;
    std::size_t q_low = 0, q_high = 0; // indices the primes are drawn from
    unsigned q_count = 0;
    double log_target = 0;
};
siqs_a_source siqs_make_a_source(const siqs_base& base);
const siqs_a_choice& siqs_a_at(siqs_a_source& source, const siqs_base& base, std::size_t index);

// A work unit: the polynomials with Gray-code numbers [first, first + count) of one A.
struct siqs_unit {
    siqs_a_choice a;
    std::uint32_t first = 0, count = 0;
};

inline unsigned siqs_polys_per_a(const siqs_a_choice& a)
{
    return 1u << (a.size() - 1);
}

// Per-thread scratch that outlives a unit.
struct siqs_scratch {
    siqs_a_choice last_a; // the A whose tables below are ready
    mpz_class a;
    std::vector<mpz_class> b_parts;
    std::vector<std::uint32_t> root1, root2, next1, next2;
    std::vector<std::uint32_t> first_root1, first_root2; // the roots of Gray code 0
    std::vector<std::vector<std::uint32_t>> delta;       // 2 B_l / A mod p, by l
    std::vector<std::uint8_t> logp;                      // the base's, zero for the primes of A
    std::vector<std::uint8_t> sieve;
    std::vector<std::uint32_t> buckets;             // the hits of each block in a slice of its own
    std::vector<std::uint64_t> hits;                // bucket entries with their positions, before filing by block
    std::vector<std::uint32_t> hit_root, hit_index; // the hits of the primes above the interval
    std::vector<std::uint32_t> bucket_size;
    std::size_t bucket_capacity = 0;
    std::vector<std::uint32_t> candidates;                           // offsets in the block
    std::vector<std::pair<std::uint32_t, std::uint32_t>> large_hits; // (candidate, base index)
};

// Whether the AVX2 forms of the sieve's kernels may run, asked of the processor once.
bool siqs_has_avx2();

// The tables of one A in `scratch`: its B parts and the roots and Gray-code steps of its polynomials.
void siqs_prepare_a(const siqs_base& base, const siqs_a_choice& choice, siqs_scratch& scratch);

// Roots after B moves by 2 B_l (down when `down`): they move by the opposite, for the primes
// [first, end). Compiled also for AVX2, chosen at run time.
void siqs_move_roots(std::size_t first, std::size_t end, const std::uint32_t* __restrict prime,
    const std::uint32_t* __restrict delta, bool down, std::uint32_t* __restrict root1, std::uint32_t* __restrict root2);

// The roots of the primes [first, end), each at least the interval's length, moved by the step
// first when there is one; those that fall inside the interval go with their base indices to
// `hit_root` and `hit_index`, in prime order and the first root before the second. Returns how
// many. With `vector`, eight primes a step by AVX2 where the processor has it: the same result,
// with room needed for 8 entries past the last hit.
std::size_t siqs_collect_large_hits(bool vector, std::size_t first, std::size_t end, const std::uint32_t* prime,
    const std::uint32_t* delta, bool down, std::uint32_t length, std::uint32_t* root1, std::uint32_t* root2,
    std::uint32_t* hit_root, std::uint32_t* hit_index);
// The same, the hits written as the bucket entries of a one-block interval (base index above
// the offset in the block) to `entries`.
std::size_t siqs_collect_large_entries(bool vector, std::size_t first, std::size_t end, const std::uint32_t* prime,
    const std::uint32_t* delta, bool down, std::uint32_t length, std::uint32_t* root1, std::uint32_t* root2,
    std::uint32_t* entries);

// The large primes of a block's candidates (offsets in the block) from its bucket, as (candidate,
// base index) pairs in bucket order: the sieve still marks the candidates.
void siqs_find_large_hits(const std::uint32_t* bucket, std::uint32_t size, const std::uint8_t* sieve,
    const std::vector<std::uint32_t>& candidates, std::vector<std::pair<std::uint32_t, std::uint32_t>>& hits);

// The relation at interval position `position`, candidate number `candidate` of its block, if its
// value factors well enough; `large_hits` lists the block's large primes by candidate.
std::optional<siqs_relation> siqs_try_candidate(const siqs_base& base, const siqs_scratch& scratch,
    const siqs_a_choice& choice, const mpz_class& b, std::uint32_t position,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& large_hits, std::uint32_t candidate);

// The relations of the unit's polynomials; `polys` counts those sieved. Stops early at the
// deadline or when `stop` is set.
std::vector<siqs_relation> siqs_sieve_unit(const siqs_base& base, const siqs_unit& unit, siqs_scratch& scratch,
    deadline_type deadline, const std::atomic<bool>& stop);

// The two primes of a composite cofactor of up to 62 bits, smaller first; nothing when the
// cofactor is even, below 9, past 62 bits, (probably) prime, or does not split quickly.
std::optional<std::pair<std::uint64_t, std::uint64_t>> siqs_split_cofactor(std::uint64_t cofactor);

// True when y^2 - kn is the product the relation lists, every listed prime in the base and the
// large primes within their bound.
bool siqs_relation_verifies(const siqs_base& base, const siqs_relation& relation);

// The relations merged so far, full ones and those with large primes, and how many
// independent combinations they give.
struct siqs_collection {
    std::vector<siqs_relation> relations;
    std::vector<std::uint32_t> parent;                       // union-find over the large primes; 0 is 1
    std::unordered_map<std::uint64_t, std::uint32_t> vertex; // large prime -> its vertex
    std::size_t fulls = 0, cycles = 0;
};
void siqs_add(siqs_collection& collection, siqs_relation relation);

// The combinations of relations whose large primes all appear an even number of times: each
// full relation alone and one per independent cycle of the large-prime graph.
std::vector<std::vector<std::size_t>> siqs_combinations(const siqs_collection& collection);

// A proper factor of n from the collection, through the dependencies of its combinations.
std::optional<mpz_class> siqs_finish(const siqs_base& base, const siqs_collection& collection, deadline_type deadline);
