// Trial division of the sieve's candidates: the primes below a block found by the roots the
// position lies on, those above it from the block's bucket, and what is left judged.
#include <bit>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "factor/siqs/siqs_internal.h"

namespace {

// marks[i] = 1 when position = root1[i] or root2[i] modulo prime[i], for i in [first, end): the
// difference, made positive, times the inverse of p modulo 2^32 is at most (2^32 - 1) / p exactly
// when p divides it. Compiled also for AVX2 (chosen at run time), where it takes eight primes a step.
__attribute__((target_clones("avx2", "default"))) void mark_roots(std::uint32_t position, std::size_t first,
    std::size_t end, const std::uint32_t* __restrict prime, const std::uint32_t* __restrict root1,
    const std::uint32_t* __restrict root2, const std::uint32_t* __restrict inverse,
    const std::uint32_t* __restrict limit, std::uint8_t* __restrict marks)
{
    for (std::size_t i = first; i < end; ++i) {
        const std::uint32_t d1 = position + prime[i] - root1[i], d2 = position + prime[i] - root2[i];
        marks[i] = static_cast<std::uint8_t>((d1 * inverse[i] <= limit[i]) | (d2 * inverse[i] <= limit[i]));
    }
}

void divide_out(mpz_class& value, std::uint32_t index, std::uint32_t p, std::vector<std::uint32_t>& primes)
{
    while (mpz_divisible_ui_p(value.get_mpz_t(), p)) {
        mpz_divexact_ui(value.get_mpz_t(), value.get_mpz_t(), p);
        primes.push_back(index);
    }
}

// The bucket entries on the candidates, as (candidate, base index) pairs in bucket order.
void match_entries(const std::uint32_t* bucket, std::uint32_t first, std::uint32_t end,
    const std::vector<std::uint32_t>& candidates, std::vector<std::pair<std::uint32_t, std::uint32_t>>& hits)
{
    for (std::uint32_t e = first; e < end; ++e)
        for (std::uint32_t c = 0; c < candidates.size(); ++c)
            if (candidates[c] == (bucket[e] & (siqs_block_bytes - 1)))
                hits.emplace_back(c, bucket[e] >> siqs_block_shift);
}

#if defined(__x86_64__)
constexpr std::size_t most_vector_candidates = 8;

// With AVX2, eight entries at a time are compared with every candidate, and only a group that
// holds a match is looked at again.
__attribute__((target("avx2"))) void find_large_hits_avx2(const std::uint32_t* bucket, std::uint32_t size,
    const std::vector<std::uint32_t>& candidates, std::vector<std::pair<std::uint32_t, std::uint32_t>>& hits)
{
    __m256i wanted[most_vector_candidates];
    const std::size_t count = candidates.size();
    for (std::size_t c = 0; c < count; ++c)
        wanted[c] = _mm256_set1_epi32(static_cast<int>(candidates[c]));
    const __m256i mask = _mm256_set1_epi32(siqs_block_bytes - 1);
    std::uint32_t e = 0;
    for (; e + 8 <= size; e += 8) {
        const __m256i offsets =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bucket + e)), mask);
        __m256i any = _mm256_cmpeq_epi32(offsets, wanted[0]);
        for (std::size_t c = 1; c < count; ++c)
            any = _mm256_or_si256(any, _mm256_cmpeq_epi32(offsets, wanted[c]));
        if (!_mm256_testz_si256(any, any))
            match_entries(bucket, e, e + 8, candidates, hits);
    }
    match_entries(bucket, e, size, candidates, hits);
}
#endif

} // namespace

std::optional<siqs_relation> siqs_try_candidate(const siqs_base& base, const siqs_scratch& scratch,
    const siqs_a_choice& choice, const mpz_class& b, std::uint32_t position,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& large_hits, std::uint32_t candidate)
{
    const std::int64_t m = std::int64_t{base.blocks} * siqs_block_bytes / 2;
    // Most candidates give nothing: the numbers and the list of primes are reused, not allocated.
    thread_local mpz_class y, value;
    thread_local std::vector<std::uint32_t> primes;
    primes.clear();
    mpz_mul_si(y.get_mpz_t(), scratch.a.get_mpz_t(), static_cast<long>(std::int64_t{position} - m));
    y += b;
    mpz_mul(value.get_mpz_t(), y.get_mpz_t(), y.get_mpz_t());
    value -= base.kn;
    siqs_relation relation;
    if (value < 0) {
        primes.push_back(0);
        value = -value;
    }
    if (!mpz_divisible_p(value.get_mpz_t(), scratch.a.get_mpz_t()))
        return std::nullopt; // cannot happen for a sound B
    mpz_divexact(value.get_mpz_t(), value.get_mpz_t(), scratch.a.get_mpz_t());
    for (const std::uint32_t q : choice) {
        primes.push_back(q);
        divide_out(value, q, base.prime[q], primes);
    }
    for (std::size_t i = 1; i < base.first_sieved; ++i)
        divide_out(value, static_cast<std::uint32_t>(i), base.prime[i], primes);
    // The primes on whose roots the position lies, found by a loop the compiler can vectorise.
    thread_local std::vector<std::uint8_t> on_root;
    on_root.assign(base.first_bucket + 8, 0);
    mark_roots(position, base.first_sieved, base.first_bucket, base.prime.data(), scratch.root1.data(),
        scratch.root2.data(), base.inverse.data(), base.limit.data(), on_root.data());
    for (std::size_t word = base.first_sieved / 8; word * 8 < base.first_bucket; ++word) {
        std::uint64_t marks;
        std::memcpy(&marks, on_root.data() + word * 8, 8);
        for (; marks; marks &= marks - 1) {
            const auto i = static_cast<std::uint32_t>(word * 8 + static_cast<unsigned>(std::countr_zero(marks)) / 8);
            divide_out(value, i, base.prime[i], primes);
        }
    }
    for (const auto& [c, i] : large_hits)
        if (c == candidate)
            divide_out(value, i, base.prime[i], primes);
    if (value != 1) {
        if (!mpz_fits_ulong_p(value.get_mpz_t()))
            return std::nullopt;
        const std::uint64_t rest = mpz_get_ui(value.get_mpz_t());
        if (rest < base.large_bound) {
            relation.large1 = rest;
        } else {
            // Below the square of the base's largest prime, the rest is a prime too large.
            const std::uint64_t largest = base.prime.back();
            if (rest >= base.double_bound || rest < largest * largest)
                return std::nullopt;
            const auto split = siqs_split_cofactor(rest);
            if (!split || split->second >= base.large_bound)
                return std::nullopt;
            relation.large1 = split->first;
            relation.large2 = split->second;
        }
    }
    relation.primes.assign(primes.begin(), primes.end());
    relation.y.resize((mpz_sizeinbase(y.get_mpz_t(), 2) + 7) / 8);
    std::size_t written = 0;
    mpz_export(relation.y.data(), &written, 1, 1, 1, 0, y.get_mpz_t());
    relation.y.resize(written);
    return relation;
}

void siqs_find_large_hits(const std::uint32_t* bucket, std::uint32_t size, const std::uint8_t* sieve,
    const std::vector<std::uint32_t>& candidates, std::vector<std::pair<std::uint32_t, std::uint32_t>>& hits)
{
    hits.clear();
#if defined(__x86_64__)
    if (siqs_has_avx2() && candidates.size() <= most_vector_candidates) {
        find_large_hits_avx2(bucket, size, candidates, hits);
        return;
    }
#endif
    for (std::uint32_t e = 0; e < size; ++e)
        if (sieve[bucket[e] & (siqs_block_bytes - 1)] & 0x80)
            match_entries(bucket, e, e + 1, candidates, hits);
}
