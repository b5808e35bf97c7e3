// The sieve's setup: sizes by input, the multiplier, the factor base and the A coefficients.
#include <algorithm>
#include <array>
#include <cmath>

#include "factor/siqs/siqs_internal.h"

namespace {

struct size_row {
    unsigned bits;
    std::size_t primes;
    unsigned blocks;
    unsigned large_mult;
};

// Chosen by measuring on balanced moduli; sizes in between are interpolated. Since the setup of
// each A and the primes above the interval became cheap, short intervals pay from 190 bits: one
// block at 192 and 224 bits (with 16,400 primes, not 13,200: 224 bits 4.0 to 3.6 s on 2 threads),
// at 256 bits (28,400 primes, not 24,400: 28 to 27 s) and at 288 (318 s with 6 blocks, 244 s
// with one). Above 300 bits fewer blocks than before too, not yet measured as closely.
constexpr std::array<size_row, 14> sizes{{
    {100, 200, 2, 30}, {120, 300, 2, 30}, {140, 500, 2, 40}, {160, 1000, 2, 40}, {180, 2000, 2, 50}, {200, 4500, 1, 50},
    {220, 15000, 1, 50}, {240, 22000, 1, 50}, {260, 30000, 1, 60}, {280, 44000, 1, 60}, {300, 57000, 2, 80},
    {320, 73000, 2, 80}, {340, 73000, 4, 100}, {370, 73000, 4, 100}, // a dense matrix near 300 MB
}};

// Two large primes pay from about 240 bits (256 bits: 25 % faster, 224 bits: no gain beyond the
// noise). Measured at 256 bits: a cofactor up to large_bound^1.8, both primes below 50 times the
// base's largest, and a threshold that lets through values whose unsieved part reaches 1.5 times
// the large bound's bits. At 288 bits larger ones paid (1.9, 100 times and 1.6, with a factor
// base of 49,000 primes, not 38,000: 14 % less time); in between they are interpolated. At 320
// bits, with those, 73,000 primes took 2840 s and 64,000 took 3005 s; the earlier sizes (56,000
// primes, the bounds of 256 bits) were not done in an hour.
constexpr unsigned double_large_from_bits = 240;
struct double_large_row {
    unsigned bits;
    double mult, exponent, threshold;
};
constexpr double_large_row double_small{256, 50, 1.8, 1.5}, double_large{288, 100, 1.9, 1.6};

std::uint32_t power_mod(std::uint64_t base, std::uint64_t exponent, std::uint32_t p)
{
    std::uint64_t result = 1;
    base %= p;
    while (exponent) {
        if (exponent & 1)
            result = result * base % p;
        base = base * base % p;
        exponent >>= 1;
    }
    return static_cast<std::uint32_t>(result);
}

// A square root of residue a modulo odd prime p (Tonelli and Shanks).
std::uint32_t sqrt_mod(std::uint32_t a, std::uint32_t p)
{
    if (a == 0)
        return 0;
    std::uint32_t q = p - 1, s = 0;
    while (q % 2 == 0) {
        q /= 2;
        ++s;
    }
    std::uint32_t z = 2;
    while (power_mod(z, (p - 1) / 2, p) != p - 1)
        ++z;
    std::uint64_t c = power_mod(z, q, p), r = power_mod(a, (q + 1) / 2, p), t = power_mod(a, q, p);
    std::uint32_t m = s;
    while (t != 1) {
        std::uint32_t i = 0;
        std::uint64_t square = t;
        while (square != 1) {
            square = square * square % p;
            ++i;
        }
        std::uint64_t b = c;
        for (std::uint32_t j = 0; j + i + 1 < m; ++j)
            b = b * b % p;
        m = i;
        c = b * b % p;
        t = t * c % p;
        r = r * b % p;
    }
    return static_cast<std::uint32_t>(r);
}

bool is_small_prime(std::uint32_t p)
{
    if (p < 2)
        return false;
    for (std::uint32_t d = 2; d * d <= p; ++d)
        if (p % d == 0)
            return false;
    return true;
}

std::uint64_t next_random(std::uint64_t& state)
{
    // splitmix64: the A values depend on nothing but their order.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

} // namespace

siqs_params siqs_params_for(unsigned bits)
{
    const size_row* low = &sizes.front();
    const size_row* high = &sizes.front();
    for (const size_row& row : sizes) {
        high = &row;
        if (row.bits >= bits)
            break;
        low = &row;
    }
    double share = 0;
    if (high->bits > low->bits)
        share = std::clamp(double(bits) - low->bits, 0.0, double(high->bits - low->bits)) / (high->bits - low->bits);
    siqs_params params;
    params.primes = static_cast<std::size_t>(std::lround(low->primes + share * (double(high->primes) - low->primes)));
    params.primes = std::min(params.primes, siqs_most_primes - 1);
    params.blocks = share < 0.5 ? low->blocks : high->blocks;
    params.large_mult = share < 0.5 ? low->large_mult : high->large_mult;
    params.double_large = bits >= double_large_from_bits;
    const double towards =
        std::clamp((double(bits) - double_small.bits) / (double_large.bits - double_small.bits), 0.0, 1.0);
    const auto between = [&](double low_value, double high_value) {
        return low_value + towards * (high_value - low_value);
    };
    params.double_exponent = between(double_small.exponent, double_large.exponent);
    params.double_threshold = between(double_small.threshold, double_large.threshold);
    if (params.double_large)
        params.large_mult = static_cast<unsigned>(std::lround(between(double_small.mult, double_large.mult)));
    return params;
}

unsigned siqs_multiplier(const mpz_class& n)
{
    constexpr std::array<unsigned, 27> candidates{
        1, 3, 5, 7, 11, 13, 15, 17, 19, 21, 23, 29, 31, 33, 35, 37, 39, 41, 43, 47, 51, 53, 55, 57, 59, 61, 65};
    unsigned best = 1;
    double best_score = -1e300;
    for (const unsigned k : candidates) {
        const mpz_class kn = n * k;
        double score = -0.5 * std::log(double(k));
        switch (mpz_fdiv_ui(kn.get_mpz_t(), 8)) {
        case 1: score += 2 * std::log(2.0); break;
        case 5: score += std::log(2.0); break;
        default: score += 0.5 * std::log(2.0); break;
        }
        for (std::uint32_t p = 3; p < 1000; p += 2) {
            if (!is_small_prime(p))
                continue;
            const std::uint32_t residue = static_cast<std::uint32_t>(mpz_fdiv_ui(kn.get_mpz_t(), p));
            if (residue == 0)
                score += std::log(double(p)) / p;
            else if (power_mod(residue, (p - 1) / 2, p) == 1)
                score += 2 * std::log(double(p)) / (p - 1);
        }
        if (score > best_score) {
            best_score = score;
            best = k;
        }
    }
    return best;
}

siqs_setup siqs_make_base(const mpz_class& n, const siqs_params& params)
{
    siqs_setup setup;
    siqs_base& base = setup.base;
    base.n = n;
    base.multiplier = siqs_multiplier(n);
    base.kn = n * base.multiplier;
    base.prime = {1, 2};
    base.root = {1, static_cast<std::uint32_t>(mpz_fdiv_ui(base.kn.get_mpz_t(), 2))};
    for (std::uint32_t p = 3; base.prime.size() < params.primes; p += 2) {
        if (!is_small_prime(p))
            continue;
        const std::uint32_t residue = static_cast<std::uint32_t>(mpz_fdiv_ui(base.kn.get_mpz_t(), p));
        if (residue == 0 && base.multiplier % p != 0) {
            setup.factor = mpz_class(p);
            return setup;
        }
        if (residue != 0 && power_mod(residue, (p - 1) / 2, p) != 1)
            continue;
        base.prime.push_back(p);
        base.root.push_back(sqrt_mod(residue, p));
    }
    const std::size_t size = base.prime.size();
    const std::uint64_t largest = base.prime.back();
    base.large_bound = largest * params.large_mult;
    base.double_large = params.double_large;
    if (base.double_large)
        base.double_bound =
            static_cast<std::uint64_t>(std::min(std::pow(double(base.large_bound), params.double_exponent), 4e18));
    base.blocks = params.blocks;

    // The small primes are skipped by the sieve (the small-prime variation): they cost the most
    // memory traffic for the least information, and the threshold allows for them.
    base.first_sieved = 1;
    while (base.first_sieved < size && base.prime[base.first_sieved] < 30)
        ++base.first_sieved;
    const auto first_from = [&](std::size_t from, std::uint64_t bound) {
        while (from < size && base.prime[from] < bound)
            ++from;
        return from;
    };
    base.first_quarter = first_from(base.first_sieved, siqs_block_bytes / 4);
    base.first_half = first_from(base.first_quarter, siqs_block_bytes / 2);
    base.first_bucket = first_from(base.first_half, siqs_block_bytes);
    base.first_large = first_from(base.first_bucket, std::uint64_t{params.blocks} * siqs_block_bytes);

    // The values sieved are below M sqrt(kn / 2); a value whose sieved part comes near enough
    // to it may leave a cofactor below the large-prime bound. The allowance beyond the large
    // prime (20 bits, measured best at 192 and 224 bits) covers the primes not sieved and the
    // values well below the largest.
    const double m = double(params.blocks) * siqs_block_bytes / 2;
    const double log_largest = std::log2(m) + 0.5 * (double(mpz_sizeinbase(base.kn.get_mpz_t(), 2)) - 1);
    const double allowance =
        std::log2(double(base.large_bound)) * (base.double_large ? params.double_threshold : 1.0) + 20;
    const double threshold_bits = std::max(10.0, log_largest - allowance);
    // Entries start at 128 - threshold and a candidate has its top bit set: the scale keeps
    // the threshold below 100 so that no entry overflows a byte.
    base.log_scale = std::min(1.0, 100.0 / threshold_bits);
    base.threshold = static_cast<std::uint8_t>(std::lround(threshold_bits * base.log_scale));
    base.logp.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        base.logp[i] = static_cast<std::uint8_t>(std::lround(std::log2(double(base.prime[i])) * base.log_scale));
    base.logp[0] = 0;
    for (std::size_t i = base.first_bucket; i < size; ++i)
        if (i == base.first_bucket || base.logp[i] != base.logp[i - 1])
            base.log_runs.push_back(static_cast<std::uint32_t>(i));
    base.inverse.assign(size, 0);
    base.limit.assign(size, 0);
    base.r_squared.assign(size, 0);
    base.middle.assign(size, 0);
    for (std::size_t i = 2; i < size; ++i) {
        const std::uint32_t p = base.prime[i];
        std::uint32_t inverse = p; // Newton's iteration doubles the correct low bits each step
        for (int step = 0; step < 4; ++step)
            inverse *= 2 - p * inverse;
        base.inverse[i] = inverse;
        base.limit[i] = 0xffffffffu / p;
        const std::uint64_t r = (std::uint64_t{1} << 32) % p;
        base.r_squared[i] = static_cast<std::uint32_t>(r * r % p);
        base.middle[i] = static_cast<std::uint32_t>(std::uint64_t{params.blocks} * siqs_block_bytes / 2 % p);
    }
    const siqs_a_source source = siqs_make_a_source(base);
    siqs_add_q_inverses(base, source.q_low, source.q_high);
    return setup;
}

siqs_a_source siqs_make_a_source(const siqs_base& base)
{
    siqs_a_source source;
    const double m = double(base.blocks) * siqs_block_bytes / 2;
    source.log_target = 0.5 * std::log(2 * base.kn.get_d()) - std::log(m);
    // The primes of A are chosen near 2000 when the base reaches that far, fewer and larger
    // primes give too few A values, and small ones hurt the sieve the most.
    const std::size_t size = base.prime.size();
    const double largest = base.prime.back();
    double typical = std::min(2000.0, largest / 3);
    unsigned count = std::max(2u, static_cast<unsigned>(std::lround(source.log_target / std::log(typical))));
    typical = std::exp(source.log_target / count);
    source.q_count = count;
    auto index_of = [&](double value) {
        return static_cast<std::size_t>(
            std::lower_bound(base.prime.begin() + 1, base.prime.end(), static_cast<std::uint32_t>(value)) -
            base.prime.begin());
    };
    source.q_low = std::max(index_of(typical / 1.5), base.first_sieved + 2);
    source.q_high = std::min(index_of(typical * 1.5), size - 1);
    while (source.q_high - source.q_low < 2 * count + 8 &&
        (source.q_low > base.first_sieved + 2 || source.q_high < size - 1)) {
        if (source.q_low > base.first_sieved + 2)
            --source.q_low;
        if (source.q_high < size - 1)
            ++source.q_high;
    }
    return source;
}

const siqs_a_choice& siqs_a_at(siqs_a_source& source, const siqs_base& base, std::size_t index)
{
    const std::size_t span = source.q_high - source.q_low;
    while (source.drawn.size() <= index) {
        siqs_a_choice choice;
        for (unsigned attempt = 0;; ++attempt) {
            choice.clear();
            double log_product = 0;
            while (choice.size() + 1 < source.q_count) {
                const auto q = static_cast<std::uint32_t>(source.q_low + next_random(source.state) % span);
                if (base.root[q] == 0 || std::find(choice.begin(), choice.end(), q) != choice.end())
                    continue;
                choice.push_back(q);
                log_product += std::log(double(base.prime[q]));
            }
            // The last prime brings the product nearest the target.
            const double wanted = std::exp(source.log_target - log_product);
            std::size_t last = static_cast<std::size_t>(std::lower_bound(base.prime.begin() + 1, base.prime.end(),
                                                            static_cast<std::uint32_t>(std::min(wanted, 4e9))) -
                base.prime.begin());
            last = std::clamp(last, base.first_sieved + 1, base.prime.size() - 1);
            while (last + 1 < base.prime.size() &&
                (base.root[last] == 0 || std::find(choice.begin(), choice.end(), last) != choice.end()))
                ++last;
            while (base.root[last] == 0 || std::find(choice.begin(), choice.end(), last) != choice.end())
                --last;
            choice.push_back(static_cast<std::uint32_t>(last));
            std::sort(choice.begin(), choice.end());
            // The last prime from the same range as the others, where the inverses are ready.
            const bool in_range = last >= source.q_low && last < source.q_high;
            if (attempt > 1000 ||
                (in_range && std::find(source.drawn.begin(), source.drawn.end(), choice) == source.drawn.end()))
                break;
        }
        source.drawn.push_back(choice);
    }
    return source.drawn[index];
}
