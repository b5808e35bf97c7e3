// The sieve of one work unit: the polynomials of one A in Gray-code order, each sieved over
// [-M, M) block by block, the large primes by buckets; the candidates go to trial division.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "factor/siqs/siqs_internal.h"

bool siqs_has_avx2()
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

namespace {

#if defined(__x86_64__)
// For each 8-bit mask, the positions of its set bits, one a byte from the lowest: the permutation
// that packs the chosen lanes of a vector to its front.
constexpr std::array<std::uint64_t, 256> packing = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned next = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (mask >> lane & 1)
                table[mask] |= std::uint64_t{lane} << (8 * next++);
    }
    return table;
}();

// The roots below `limit` to the ends of the lists, with their indices, or as bucket entries;
// `count` moves past them.
template <bool entries>
__attribute__((target("avx2"), always_inline)) inline void pack_hits(__m256i roots, __m256i indices, __m256i limit,
    std::uint32_t* hit_root, std::uint32_t* hit_index, std::size_t& count)
{
    const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, roots))));
    const __m256i order = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(packing[mask])));
    if constexpr (entries) {
        const __m256i offsets = _mm256_and_si256(roots, _mm256_set1_epi32(siqs_block_bytes - 1));
        const __m256i entry = _mm256_or_si256(_mm256_slli_epi32(indices, siqs_block_shift), offsets);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hit_root + count), _mm256_permutevar8x32_epi32(entry, order));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hit_root + count), _mm256_permutevar8x32_epi32(roots, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hit_index + count), _mm256_permutevar8x32_epi32(indices, order));
    }
    count += static_cast<unsigned>(std::popcount(mask));
}

#endif

template <bool entries>
std::size_t collect_large(std::size_t first, std::size_t end, const std::uint32_t* prime, const std::uint32_t* delta,
    bool down, std::uint32_t length, std::uint32_t* root1, std::uint32_t* root2, std::uint32_t* hit_root,
    std::uint32_t* hit_index)
{
    if (delta)
        siqs_move_roots(first, end, prime, delta, down, root1, root2);
    std::size_t count = 0;
    const auto list = [&](std::uint32_t root, std::size_t i) {
        if constexpr (entries) {
            hit_root[count] = static_cast<std::uint32_t>(i) << siqs_block_shift | (root & (siqs_block_bytes - 1));
        } else {
            hit_root[count] = root;
            hit_index[count] = static_cast<std::uint32_t>(i);
        }
        count += root < length;
    };
    for (std::size_t i = first; i < end; ++i) {
        list(root1[i], i);
        list(root2[i], i);
    }
    return count;
}

#if defined(__x86_64__)
// The same with AVX2: eight primes a step, their roots moved, paired in prime order and the
// ones inside the interval packed to the front; no branch on a hit.
template <bool entries>
__attribute__((target("avx2"))) std::size_t collect_large_avx2(std::size_t first, std::size_t end,
    const std::uint32_t* prime, const std::uint32_t* delta, bool down, std::uint32_t length, std::uint32_t* root1,
    std::uint32_t* root2, std::uint32_t* hit_root, std::uint32_t* hit_index)
{
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(length)); // roots are below 2^31
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    std::size_t count = 0, i = first;
    for (; i + 8 <= end; i += 8) {
        __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(root1 + i));
        __m256i r2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(root2 + i));
        if (delta) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prime + i));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(delta + i));
            if (down) {
                r1 = _mm256_add_epi32(r1, d);
                r2 = _mm256_add_epi32(r2, d);
                r1 = _mm256_min_epu32(r1, _mm256_sub_epi32(r1, p));
                r2 = _mm256_min_epu32(r2, _mm256_sub_epi32(r2, p));
            } else {
                r1 = _mm256_sub_epi32(r1, d);
                r2 = _mm256_sub_epi32(r2, d);
                r1 = _mm256_min_epu32(r1, _mm256_add_epi32(r1, p));
                r2 = _mm256_min_epu32(r2, _mm256_add_epi32(r2, p));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(root1 + i), r1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(root2 + i), r2);
        }
        // (r1, r2) of primes i..i+3 and of i+4..i+7, each pair in prime order.
        const __m256i low = _mm256_unpacklo_epi32(r1, r2), high = _mm256_unpackhi_epi32(r1, r2);
        const __m256i base_index = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(i)), pairs);
        pack_hits<entries>(_mm256_permute2x128_si256(low, high, 0x20), base_index, limit, hit_root, hit_index, count);
        pack_hits<entries>(_mm256_permute2x128_si256(low, high, 0x31),
            _mm256_add_epi32(base_index, _mm256_set1_epi32(4)), limit, hit_root, hit_index, count);
    }
    return count +
        collect_large<entries>(
            i, end, prime, delta, down, length, root1, root2, hit_root + count, entries ? nullptr : hit_index + count);
}
#endif

} // namespace

std::size_t siqs_collect_large_hits(bool vector, std::size_t first, std::size_t end, const std::uint32_t* prime,
    const std::uint32_t* delta, bool down, std::uint32_t length, std::uint32_t* root1, std::uint32_t* root2,
    std::uint32_t* hit_root, std::uint32_t* hit_index)
{
#if defined(__x86_64__)
    if (vector && siqs_has_avx2())
        return collect_large_avx2<false>(first, end, prime, delta, down, length, root1, root2, hit_root, hit_index);
#endif
    return collect_large<false>(first, end, prime, delta, down, length, root1, root2, hit_root, hit_index);
}

std::size_t siqs_collect_large_entries(bool vector, std::size_t first, std::size_t end, const std::uint32_t* prime,
    const std::uint32_t* delta, bool down, std::uint32_t length, std::uint32_t* root1, std::uint32_t* root2,
    std::uint32_t* entries)
{
#if defined(__x86_64__)
    if (vector && siqs_has_avx2())
        return collect_large_avx2<true>(first, end, prime, delta, down, length, root1, root2, entries, nullptr);
#endif
    return collect_large<true>(first, end, prime, delta, down, length, root1, root2, entries, nullptr);
}

namespace {

// The hits of the primes above a block, filed by block: such a prime hits a block at most
// once for each root, which bounds a block's bucket. With a step, the roots move first.
void fill_buckets(const siqs_base& base, siqs_scratch& scratch, const std::uint32_t* delta, bool down)
{
    const std::uint32_t length = base.blocks * siqs_block_bytes;
    const std::size_t size = base.prime.size();
    const std::uint32_t* prime = base.prime.data();
    std::uint32_t* root1 = scratch.root1.data();
    std::uint32_t* root2 = scratch.root2.data();
    if (delta)
        siqs_move_roots(base.first_bucket, base.first_large, prime, delta, down, root1, root2);
    // A root hits a block at most once, so a bucket holds at most two entries a prime, and one
    // slot more takes the writes of the roots that miss.
    const std::size_t capacity = 2 * (size - base.first_bucket) + 2;
    constexpr unsigned lanes = 4;
    scratch.bucket_capacity = capacity;
    scratch.bucket_size.assign(base.blocks, 0);
    if (base.blocks == 1) {
        // One block: every bucket prime lies above the interval, and its hits are the bucket
        // (with room for the vector form's last store).
        scratch.buckets.resize(capacity + 8);
        scratch.bucket_size[0] = static_cast<std::uint32_t>(siqs_collect_large_entries(
            true, base.first_bucket, size, prime, delta, down, length, root1, root2, scratch.buckets.data()));
        return;
    }
    scratch.buckets.resize(capacity * std::max(2 * lanes, base.blocks));
    std::uint32_t* buckets = scratch.buckets.data();
    // Whether a root hits the interval once more is a coin toss for the branch predictor: every
    // root of a prime is written a fixed number of times (as often as the smallest root can hit,
    // the same for long runs of primes), and only a hit moves the end of its bucket.
    // Above the interval a root hits at most once and mostly not at all: only the hits, found
    // by chunks that stay in the level-1 cache, are written.
    constexpr std::size_t chunk = 1024;
    scratch.hit_root.resize(2 * chunk + 8);
    scratch.hit_index.resize(2 * chunk + 8);
    const auto each_root = [&](auto&& write) {
        std::uint32_t trips = base.blocks + 1;
        for (std::size_t i = base.first_bucket; i < base.first_large; ++i) {
            const std::uint32_t p = prime[i];
            while (trips > 1 && std::uint64_t{p} * (trips - 1) >= length)
                --trips;
            const std::uint32_t tag = static_cast<std::uint32_t>(i) << siqs_block_shift;
            std::uint32_t r1 = root1[i], r2 = root2[i];
            for (std::uint32_t t = 0; t < trips; ++t) {
                write(r1, tag);
                write(r2, tag);
                r1 += p;
                r2 += p;
            }
        }
        for (std::size_t from = base.first_large; from < size; from += chunk) {
            const std::size_t count = siqs_collect_large_hits(true, from, std::min(size, from + chunk), prime, delta,
                down, length, root1, root2, scratch.hit_root.data(), scratch.hit_index.data());
            for (std::size_t k = 0; k < count; ++k)
                write(scratch.hit_root[k], scratch.hit_index[k] << siqs_block_shift);
        }
    };
    if (base.blocks <= lanes && capacity < 0xffff) {
        // Up to four blocks, the ends of the buckets are four 16-bit fields of one register: no
        // store waits on the one before.
        std::uint64_t ends = 0;
        each_root([&](std::uint32_t r, std::uint32_t tag) {
            const std::uint32_t shift = ((r >> siqs_block_shift) & (lanes - 1)) * 16;
            buckets[(shift / 16) * capacity + ((ends >> shift) & 0xffff)] = tag | (r & (siqs_block_bytes - 1));
            ends += std::uint64_t{r < length} << shift;
        });
        for (unsigned block = 0; block < base.blocks; ++block)
            scratch.bucket_size[block] = static_cast<std::uint32_t>((ends >> (16 * block)) & 0xffff);
        return;
    }
    if (base.blocks <= 2 * lanes && capacity < 0xffff) {
        // Up to eight blocks, two such registers, the one of the block chosen without a branch.
        std::uint64_t low = 0, high = 0;
        each_root([&](std::uint32_t r, std::uint32_t tag) {
            const std::uint32_t block = (r >> siqs_block_shift) & (2 * lanes - 1);
            const std::uint32_t shift = (block & (lanes - 1)) * 16;
            const bool upper = block >= lanes;
            const std::uint64_t ends = upper ? high : low;
            buckets[block * capacity + ((ends >> shift) & 0xffff)] = tag | (r & (siqs_block_bytes - 1));
            const std::uint64_t step = std::uint64_t{r < length} << shift;
            low += upper ? 0 : step;
            high += upper ? step : 0;
        });
        for (unsigned block = 0; block < base.blocks; ++block)
            scratch.bucket_size[block] =
                static_cast<std::uint32_t>(((block < lanes ? low : high) >> (16 * (block % lanes))) & 0xffff);
        return;
    }
    // More blocks: every root to a list whose end moves only on a hit, then the list filed by block.
    scratch.hits.resize(2 * (base.blocks + 1) * (size - base.first_bucket) + 2);
    std::uint64_t* hits = scratch.hits.data();
    std::size_t count = 0;
    each_root([&](std::uint32_t r, std::uint32_t tag) {
        hits[count] = std::uint64_t{tag} << 32 | r;
        count += r < length;
    });
    std::uint32_t* fill = scratch.bucket_size.data();
    for (std::size_t h = 0; h < count; ++h) {
        const auto r = static_cast<std::uint32_t>(hits[h]);
        const std::uint32_t block = r >> siqs_block_shift;
        buckets[block * capacity + fill[block]++] =
            static_cast<std::uint32_t>(hits[h] >> 32) | (r & (siqs_block_bytes - 1));
    }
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
        const std::uint32_t low = std::min(next1[i], next2[i]), gap = std::max(next1[i], next2[i]) - low;
        // Both roots while the larger one is inside the block, two steps at a time, then the
        // smaller alone: one position moves, the other root is a fixed gap after it.
        std::uint32_t r = low;
        const std::uint32_t both_end = block - gap;
        while (r + p < both_end) {
            sieve[r] += l;
            sieve[r + gap] += l;
            sieve[r + p] += l;
            sieve[r + p + gap] += l;
            r += 2 * p;
        }
        if (r < both_end) {
            sieve[r] += l;
            sieve[r + gap] += l;
            r += p;
        }
        if (r < block) {
            sieve[r] += l;
            r += p;
        }
        // r is past the block now, and the larger root is gap after r or after r - p: which one
        // is past it.
        const std::uint32_t other = r - p + gap >= block ? r - p + gap : r + gap;
        next1[i] = r - block;
        next2[i] = other - block;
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

// A block's bucket added to the sieve. Its entries are in prime order and the logarithm changes
// only a few times over the bucket primes, so each run of one logarithm is found by a search
// and then added without a lookup an entry.
void apply_bucket(const siqs_base& base, const siqs_a_choice& choice, const std::uint32_t* begin,
    const std::uint32_t* end, std::uint8_t* sieve)
{
    const auto start_of = [&](std::uint32_t prime_index) {
        return std::lower_bound(begin, end, prime_index << siqs_block_shift);
    };
    const std::uint32_t* entry = begin;
    for (std::size_t run = 0; run < base.log_runs.size(); ++run) {
        const std::uint8_t l = base.logp[base.log_runs[run]];
        const std::uint32_t* run_end = run + 1 < base.log_runs.size() ? start_of(base.log_runs[run + 1]) : end;
        for (; entry < run_end; ++entry)
            sieve[*entry & (siqs_block_bytes - 1)] += l;
    }
    // A prime of A has no roots: what its entries added is taken back.
    for (const std::uint32_t q : choice)
        if (q >= base.first_bucket)
            for (const std::uint32_t* e = start_of(q); e < end && *e >> siqs_block_shift == q; ++e)
                sieve[*e & (siqs_block_bytes - 1)] -= base.logp[q];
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
        apply_bucket(base, choice, bucket, bucket + bucket_size, sieve);

        std::vector<std::uint32_t>& candidates = scratch.candidates;
        candidates.clear();
        // 64 bytes at a time: most hold no candidate, and one test on their union skips them.
        const std::uint64_t* words = reinterpret_cast<const std::uint64_t*>(sieve);
        constexpr std::uint64_t tops = 0x8080808080808080u;
        for (std::uint32_t line = 0; line < siqs_block_bytes / 8; line += 8) {
            std::uint64_t any = 0;
            for (std::uint32_t k = 0; k < 8; ++k)
                any |= words[line + k];
            if (!(any & tops))
                continue;
            for (std::uint32_t w = line; w < line + 8; ++w) {
                std::uint64_t high = words[w] & tops;
                while (high) {
                    const unsigned bit = static_cast<unsigned>(std::countr_zero(high));
                    candidates.push_back(w * 8 + bit / 8);
                    high &= high - 1;
                }
            }
        }
        if (candidates.empty())
            continue;
        siqs_find_large_hits(bucket, bucket_size, sieve, candidates, scratch.large_hits);
        for (std::uint32_t c = 0; c < candidates.size(); ++c) {
            auto relation = siqs_try_candidate(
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
        siqs_prepare_a(base, unit.a, scratch);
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
            // From B_0, each bit of the Gray code subtracts 2 B_l and moves the roots up by its step.
            b = scratch.b_parts[last];
            for (std::size_t l = 0; l < last; ++l)
                b += (gray >> l & 1) ? -scratch.b_parts[l] : scratch.b_parts[l];
            scratch.root1 = scratch.first_root1;
            scratch.root2 = scratch.first_root2;
            for (std::size_t l = 0; l < last; ++l)
                if (gray >> l & 1)
                    siqs_move_roots(base.first_sieved, base.prime.size(), base.prime.data(), scratch.delta[l].data(),
                        true, scratch.root1.data(), scratch.root2.data());
        } else {
            const unsigned v = static_cast<unsigned>(std::countr_zero(j));
            down = gray >> v & 1;
            delta = scratch.delta[v].data();
            if (down)
                b -= 2 * scratch.b_parts[v];
            else
                b += 2 * scratch.b_parts[v];
            siqs_move_roots(base.first_sieved, base.first_bucket, base.prime.data(), delta, down, scratch.root1.data(),
                scratch.root2.data());
        }
        sieve_polynomial(base, scratch, unit.a, b, delta, down, out);
    }
    return out;
}
