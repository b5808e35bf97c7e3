// The sieve of one work unit: the polynomials of one A in Gray-code order, each sieved over
// [-M, M) block by block, and the candidates divided by the primes whose roots they lie on.
#include <algorithm>
#include <bit>
#include <cstring>

#include "factor/siqs_internal.h"

std::atomic<long> tune_candidates{0}, tune_fulls{0};
namespace {

std::uint32_t inverse_mod(std::uint32_t a, std::uint32_t p)
{
    std::int64_t t = 0, new_t = 1, r = p, new_r = a % p;
    while (new_r) {
        const std::int64_t quotient = r / new_r;
        t -= quotient * new_t;
        std::swap(t, new_t);
        r -= quotient * new_r;
        std::swap(r, new_r);
    }
    return static_cast<std::uint32_t>(t < 0 ? t + p : t);
}

// The tables of one A: its B parts, A^-1 mod p and the Gray-code steps of the roots.
void prepare_a(const siqs_base& base, const siqs_a_choice& choice, siqs_scratch& scratch)
{
    const std::size_t size = base.prime.size();
    scratch.a = 1;
    for (const std::uint32_t q : choice)
        scratch.a *= base.prime[q];
    scratch.b_parts.assign(choice.size(), 0);
    for (std::size_t l = 0; l < choice.size(); ++l) {
        const std::uint32_t q = base.prime[choice[l]];
        const mpz_class rest = scratch.a / q;
        const std::uint32_t rest_mod = static_cast<std::uint32_t>(mpz_fdiv_ui(rest.get_mpz_t(), q));
        std::uint64_t r = std::uint64_t{base.root[choice[l]]} * inverse_mod(rest_mod, q) % q;
        if (r > q / 2)
            r = q - r;
        scratch.b_parts[l] = rest * static_cast<unsigned long>(r);
    }
    scratch.ainv.assign(size, 0);
    scratch.delta.assign(choice.size(), std::vector<std::uint32_t>(size, 0));
    for (std::size_t i = base.first_sieved; i < size; ++i) {
        const std::uint32_t p = base.prime[i];
        const std::uint32_t a_mod = static_cast<std::uint32_t>(mpz_fdiv_ui(scratch.a.get_mpz_t(), p));
        scratch.ainv[i] = a_mod == 0 ? 0 : inverse_mod(a_mod, p);
        for (std::size_t l = 0; l < choice.size(); ++l) {
            const std::uint64_t b_mod = mpz_fdiv_ui(scratch.b_parts[l].get_mpz_t(), p);
            scratch.delta[l][i] = static_cast<std::uint32_t>(2 * b_mod % p * scratch.ainv[i] % p);
        }
    }
    scratch.logp = base.logp;
    for (const std::uint32_t q : choice)
        scratch.logp[q] = 0;
    scratch.last_a = choice;
}

// The roots of the polynomial with coefficient b, as positions in the interval.
void compute_roots(const siqs_base& base, const mpz_class& b, siqs_scratch& scratch)
{
    const std::size_t size = base.prime.size();
    const std::uint64_t m = std::uint64_t{base.blocks} * siqs_block_bytes / 2;
    scratch.root1.assign(size, 0);
    scratch.root2.assign(size, 0);
    for (std::size_t i = base.first_sieved; i < size; ++i) {
        const std::uint64_t p = base.prime[i], t = base.root[i], ainv = scratch.ainv[i];
        const std::uint64_t b_mod = mpz_fdiv_ui(b.get_mpz_t(), static_cast<unsigned long>(p));
        const std::uint64_t shift = m % p;
        scratch.root1[i] = static_cast<std::uint32_t>(((t + p - b_mod) % p * ainv + shift) % p);
        scratch.root2[i] = static_cast<std::uint32_t>(((2 * p - t - b_mod) % p * ainv + shift) % p);
    }
}

// Roots after B moves by 2 B_l (down when `down`): they move by the opposite.
void step_roots(const siqs_base& base, const std::vector<std::uint32_t>& delta, bool down, siqs_scratch& scratch)
{
    const std::size_t size = base.first_bucket; // the bucket primes move as their buckets fill
    std::uint32_t* r1 = scratch.root1.data();
    std::uint32_t* r2 = scratch.root2.data();
    const std::uint32_t* d = delta.data();
    const std::uint32_t* prime = base.prime.data();
    if (down) {
        for (std::size_t i = base.first_sieved; i < size; ++i) {
            const std::uint32_t p = prime[i];
            std::uint32_t a = r1[i] + d[i], b = r2[i] + d[i];
            r1[i] = a >= p ? a - p : a;
            r2[i] = b >= p ? b - p : b;
        }
    } else {
        for (std::size_t i = base.first_sieved; i < size; ++i) {
            const std::uint32_t p = prime[i];
            std::uint32_t a = r1[i] - d[i], b = r2[i] - d[i];
            r1[i] = r1[i] < d[i] ? a + p : a;
            r2[i] = r2[i] < d[i] ? b + p : b;
        }
    }
}

// The hits of the primes above a block, filed by block: such a prime hits a block at most
// once for each root, which bounds a block's bucket. With a step, the roots move first, in the
// same pass.
void fill_buckets(const siqs_base& base, siqs_scratch& scratch, const std::uint32_t* delta, bool down)
{
    const std::uint32_t length = base.blocks * siqs_block_bytes;
    const std::size_t size = base.prime.size();
    scratch.bucket_capacity = 2 * (size - base.first_bucket) + 1;
    scratch.buckets.resize(scratch.bucket_capacity * base.blocks);
    scratch.bucket_size.assign(base.blocks, 0);
    std::uint32_t* buckets = scratch.buckets.data();
    std::uint32_t* fill = scratch.bucket_size.data();
    const std::size_t capacity = scratch.bucket_capacity;
    const std::uint32_t* prime = base.prime.data();
    std::uint32_t* root1 = scratch.root1.data();
    std::uint32_t* root2 = scratch.root2.data();
    const auto file = [&](std::uint32_t r, std::uint32_t tag) {
        const std::uint32_t block = r >> siqs_block_shift;
        buckets[block * capacity + fill[block]++] = tag | (r & (siqs_block_bytes - 1));
    };
    const auto step = [&](std::size_t i) {
        const std::uint32_t p = prime[i];
        const std::uint32_t d = down ? delta[i] : p - delta[i];
        const std::uint32_t a = root1[i] + d, b = root2[i] + d;
        root1[i] = a >= p ? a - p : a;
        root2[i] = b >= p ? b - p : b;
    };
    for (std::size_t i = base.first_bucket; i < base.first_single; ++i) {
        if (delta)
            step(i);
        const std::uint32_t p = prime[i];
        const std::uint32_t tag = static_cast<std::uint32_t>(i) << siqs_block_shift;
        for (std::uint32_t r = root1[i]; r < length; r += p)
            file(r, tag);
        for (std::uint32_t r = root2[i]; r < length; r += p)
            file(r, tag);
    }
    // Above the interval a root hits it at most once, and whether it does is a coin toss for
    // the branch predictor: every root is written to a list whose end moves only on a hit.
    scratch.single_hits.resize(2 * (size - base.first_single) + 2);
    std::uint64_t* hits = scratch.single_hits.data();
    std::size_t count = 0;
    for (std::size_t i = base.first_single; i < size; ++i) {
        if (delta)
            step(i);
        const std::uint64_t index = std::uint64_t{i} << 32;
        hits[count] = index | root1[i];
        count += root1[i] < length;
        hits[count] = index | root2[i];
        count += root2[i] < length;
    }
    for (std::size_t h = 0; h < count; ++h)
        file(static_cast<std::uint32_t>(hits[h]), static_cast<std::uint32_t>(hits[h] >> 32) << siqs_block_shift);
}

void divide_out(mpz_class& value, std::uint32_t index, std::uint32_t p, std::vector<std::uint32_t>& primes)
{
    while (mpz_divisible_ui_p(value.get_mpz_t(), p)) {
        mpz_divexact_ui(value.get_mpz_t(), value.get_mpz_t(), p);
        primes.push_back(index);
    }
}

// The relation at interval position `position`, if its value factors well enough.
std::optional<siqs_relation> try_candidate(const siqs_base& base, const siqs_scratch& scratch,
    const siqs_a_choice& choice, const mpz_class& b, std::uint32_t position,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& large_hits, std::uint32_t candidate)
{
    const std::int64_t m = std::int64_t{base.blocks} * siqs_block_bytes / 2;
    const mpz_class x = static_cast<long>(std::int64_t{position} - m);
    const mpz_class y = scratch.a * x + b;
    mpz_class value = y * y - base.kn;
    siqs_relation relation;
    if (value < 0) {
        relation.primes.push_back(0);
        value = -value;
    }
    if (!mpz_divisible_p(value.get_mpz_t(), scratch.a.get_mpz_t()))
        return std::nullopt; // cannot happen for a sound B
    mpz_divexact(value.get_mpz_t(), value.get_mpz_t(), scratch.a.get_mpz_t());
    for (const std::uint32_t q : choice) {
        relation.primes.push_back(q);
        divide_out(value, q, base.prime[q], relation.primes);
    }
    for (std::size_t i = 1; i < base.first_sieved; ++i)
        divide_out(value, static_cast<std::uint32_t>(i), base.prime[i], relation.primes);
    const std::uint32_t* inverse = base.inverse.data();
    const std::uint32_t* limit = base.limit.data();
    const std::uint32_t* root1 = scratch.root1.data();
    const std::uint32_t* root2 = scratch.root2.data();
    // First the primes on whose roots the position lies (a difference by a multiple of p), without
    // branches, then the divisions.
    thread_local std::vector<std::uint32_t> hits;
    hits.resize(base.first_bucket - base.first_sieved + 1);
    std::size_t count = 0;
    for (std::size_t i = base.first_sieved; i < base.first_bucket; ++i) {
        const std::uint32_t d1 = position - root1[i], d2 = position - root2[i];
        const bool hit1 = position >= root1[i] && d1 * inverse[i] <= limit[i];
        const bool hit2 = position >= root2[i] && d2 * inverse[i] <= limit[i];
        hits[count] = static_cast<std::uint32_t>(i);
        count += hit1 | hit2;
    }
    for (std::size_t h = 0; h < count; ++h)
        divide_out(value, hits[h], base.prime[hits[h]], relation.primes);
    for (const auto& [c, i] : large_hits)
        if (c == candidate)
            divide_out(value, i, base.prime[i], relation.primes);
    if (value == 1) ++tune_fulls;
    if (value != 1) {
        if (!mpz_fits_ulong_p(value.get_mpz_t()))
            return std::nullopt;
        const std::uint64_t rest = mpz_get_ui(value.get_mpz_t());
        if (rest >= base.large_bound)
            return std::nullopt;
        relation.large1 = rest;
    }
    relation.y.resize((mpz_sizeinbase(y.get_mpz_t(), 2) + 7) / 8);
    std::size_t written = 0;
    mpz_export(relation.y.data(), &written, 1, 1, 1, 0, y.get_mpz_t());
    relation.y.resize(written);
    return relation;
}

// The primes below a block, on one block, from the roots in `next` on to the first ones past it.
// Above a quarter of a block a root hits a fixed number of times but for the last one or two,
// which go to a spare byte past the block when they fall beyond it: no branch on the roots.
void sieve_medium(const siqs_base& base, siqs_scratch& scratch, std::uint8_t* sieve)
{
    constexpr std::uint32_t block = siqs_block_bytes;
    const std::uint32_t* prime = base.prime.data();
    const std::uint8_t* logp = scratch.logp.data();
    std::uint32_t* next1 = scratch.next1.data();
    std::uint32_t* next2 = scratch.next2.data();
    for (std::size_t i = base.first_sieved; i < base.first_quarter; ++i) {
        const std::uint32_t p = prime[i];
        const std::uint8_t l = logp[i];
        std::uint32_t r1 = std::min(next1[i], next2[i]), r2 = std::max(next1[i], next2[i]);
        // Both roots while the larger one is inside the block, then the smaller alone.
        while (r2 < block) {
            sieve[r1] += l;
            sieve[r2] += l;
            r1 += p;
            r2 += p;
        }
        if (r1 < block) {
            sieve[r1] += l;
            r1 += p;
        }
        next1[i] = r1 - block;
        next2[i] = r2 - block;
    }
    const auto inside = [](std::uint32_t r) { return std::min(r, siqs_block_bytes); };
    for (std::size_t i = base.first_quarter; i < base.first_half; ++i) {
        const std::uint32_t p = prime[i];
        const std::uint8_t l = logp[i];
        std::uint32_t r1 = next1[i], r2 = next2[i];
        sieve[r1] += l;
        sieve[r2] += l;
        sieve[r1 + p] += l;
        sieve[r2 + p] += l;
        r1 += 2 * p;
        r2 += 2 * p;
        sieve[inside(r1)] += l;
        sieve[inside(r2)] += l;
        r1 += r1 < block ? p : 0;
        r2 += r2 < block ? p : 0;
        sieve[inside(r1)] += l;
        sieve[inside(r2)] += l;
        r1 += r1 < block ? p : 0;
        r2 += r2 < block ? p : 0;
        next1[i] = r1 - block;
        next2[i] = r2 - block;
    }
    for (std::size_t i = base.first_half; i < base.first_bucket; ++i) {
        const std::uint32_t p = prime[i];
        const std::uint8_t l = logp[i];
        std::uint32_t r1 = next1[i], r2 = next2[i];
        sieve[r1] += l;
        sieve[r2] += l;
        r1 += p;
        r2 += p;
        sieve[inside(r1)] += l;
        sieve[inside(r2)] += l;
        r1 += r1 < block ? p : 0;
        r2 += r2 < block ? p : 0;
        next1[i] = r1 - block;
        next2[i] = r2 - block;
    }
}

// Sieve one polynomial and append its relations.
void sieve_polynomial(const siqs_base& base, siqs_scratch& scratch, const siqs_a_choice& choice, const mpz_class& b,
    const std::uint32_t* delta, bool down, std::vector<siqs_relation>& out)
{
    fill_buckets(base, scratch, delta, down);
    const auto medium_end = static_cast<std::ptrdiff_t>(base.first_bucket);
    scratch.next1.assign(scratch.root1.begin(), scratch.root1.begin() + medium_end);
    scratch.next2.assign(scratch.root2.begin(), scratch.root2.begin() + medium_end);
    std::uint8_t* sieve = scratch.sieve.data();
    const std::uint8_t start = static_cast<std::uint8_t>(128 - base.threshold);
    for (unsigned block = 0; block < base.blocks; ++block) {
        std::memset(sieve, start, siqs_block_bytes);
        sieve_medium(base, scratch, sieve);
        const std::uint32_t* bucket = scratch.buckets.data() + block * scratch.bucket_capacity;
        const std::uint32_t bucket_size = scratch.bucket_size[block];
        for (std::uint32_t e = 0; e < bucket_size; ++e)
            sieve[bucket[e] & (siqs_block_bytes - 1)] += scratch.logp[bucket[e] >> siqs_block_shift];

        std::vector<std::uint32_t>& candidates = scratch.candidates;
        candidates.clear();
        const std::uint64_t* words = reinterpret_cast<const std::uint64_t*>(sieve);
        for (std::uint32_t w = 0; w < siqs_block_bytes / 8; ++w) {
            std::uint64_t high = words[w] & 0x8080808080808080u;
            while (high) {
                const unsigned bit = static_cast<unsigned>(std::countr_zero(high));
                candidates.push_back(w * 8 + bit / 8);
                high &= high - 1;
            }
        }
        tune_candidates += candidates.size();
        if (candidates.empty())
            continue;
        // The large primes of the candidates from the bucket: the sieve still marks them.
        scratch.large_hits.clear();
        for (std::uint32_t e = 0; e < bucket_size; ++e) {
            const std::uint32_t offset = bucket[e] & (siqs_block_bytes - 1);
            if (!(sieve[offset] & 0x80))
                continue;
            for (std::uint32_t c = 0; c < candidates.size(); ++c)
                if (candidates[c] == offset)
                    scratch.large_hits.emplace_back(c, bucket[e] >> siqs_block_shift);
        }
        for (std::uint32_t c = 0; c < candidates.size(); ++c) {
            auto relation = try_candidate(
                base, scratch, choice, b, block * siqs_block_bytes + candidates[c], scratch.large_hits, c);
            if (relation)
                out.push_back(std::move(*relation));
        }
    }
}

} // namespace

std::vector<siqs_relation> siqs_sieve_unit(const siqs_base& base, const siqs_unit& unit, siqs_scratch& scratch,
    deadline_type deadline, const std::atomic<bool>& stop)
{
    std::vector<siqs_relation> out;
    if (scratch.last_a != unit.a)
        prepare_a(base, unit.a, scratch);
    scratch.sieve.resize(siqs_block_bytes + 64); // the spare byte past the block
    const std::size_t last = unit.a.size() - 1;
    mpz_class b = scratch.b_parts[last];
    for (std::uint32_t j = unit.first; j < unit.first + unit.count; ++j) {
        if (stop.load(std::memory_order_relaxed) || passed(deadline))
            break;
        const std::uint32_t gray = j ^ (j >> 1);
        const std::uint32_t* delta = nullptr;
        bool down = false;
        if (j == unit.first) {
            b = scratch.b_parts[last];
            for (std::size_t l = 0; l < last; ++l)
                b += (gray >> l & 1) ? -scratch.b_parts[l] : scratch.b_parts[l];
            compute_roots(base, b, scratch);
        } else {
            const unsigned v = static_cast<unsigned>(std::countr_zero(j));
            down = gray >> v & 1;
            delta = scratch.delta[v].data();
            if (down)
                b -= 2 * scratch.b_parts[v];
            else
                b += 2 * scratch.b_parts[v];
            step_roots(base, scratch.delta[v], down, scratch);
        }
        sieve_polynomial(base, scratch, unit.a, b, delta, down, out);
    }
    return out;
}
