// A sparse difference: p - q = D = 2^a + 2^b + 2^c + 2^d with a > b > c > d >= 1 (or fewer
// bits). s = p + q = sqrt(D^2 + 4 n) is exact once D is known, but the C(k, 4) choices of the
// bits are too many to try one by one; the two halves of D meet in the middle instead. The top
// pair T = 2^a + 2^b gives s from above, as isqrt(T^2 + 4 n), right above bit a + c + 4 - h
// (h = (bits + 3) / 2: s grows by (D^2 - T^2) / (4 sqrt n)); the bottom pair L = 2^c + 2^d
// gives it as a 2-adic root of L^2 + 4 n, right up to sign below bit b + d - v (v = v_2(s)).
// 32 bits of s at a grid position between the two bounds must then agree.
// Windows that do not depend on their side's bits are left out: s is 2 sqrt(n) above bit
// 2 a + 4 - h whatever b is, and the 2-adic root of 4 n below bit 2 d - v whatever c is; where
// both hold for one key, every pair from above would meet every pair from below, but then s is
// known outright: the least value above 2 ceil(sqrt n) with the low bits of a root of 4 n.
// What is left out: a D whose outer gaps (a - b) + (c - d) nearly reach h, or with the windows
// of both kinds pressed into less than a grid step, and a difference with signs (2^a - 2^b).
#include <algorithm>
#include <vector>

#include "factor/attacks.h"
#include "factor/gmp_bridge.h"

namespace {

constexpr unsigned window_bits = 32;
constexpr std::uint64_t window_mask = (std::uint64_t{1} << window_bits) - 1;
constexpr std::uint64_t steps_between_clock_reads = 1u << 10;

// The grid: one position in every h / 32 bits (16 at 1024 bits, 32 at 2048), fine enough for the
// narrow room that the windows left out may leave; each top pair gives up to 32 windows.
unsigned grid_of(unsigned h)
{
    return std::max(16u, h / 32);
}

// The low 64 bits of x >> shift (x >= 0).
std::uint64_t word_at(const mpz_class& x, unsigned shift)
{
    const auto limb_bits = static_cast<unsigned>(GMP_NUMB_BITS);
    const mp_size_t size = mpz_size(x.get_mpz_t());
    const mp_size_t at = shift / limb_bits;
    const unsigned within = shift % limb_bits;
    const auto limb = [&](mp_size_t i) {
        return i < size ? static_cast<std::uint64_t>(mpz_getlimbn(x.get_mpz_t(), i)) : 0;
    };
    std::uint64_t word = limb(at) >> within;
    if (within > 0)
        word |= limb(at + 1) << (limb_bits - within);
    return word;
}

// A square root s of L^2 + 4 n over the 2-adic integers, modulo 2^precision, as v = v_2(s) and
// s / 2^v; -s is the other (the two also differ by 2^(precision - 1), which the windows never
// reach). Nothing when L^2 + 4 n is no square 2-adically, which rules L out as D mod 2^k.
struct two_adic_root {
    mpz_class s_odd; // s / 2^v
    unsigned v = 0;
};

std::optional<two_adic_root> root_of(const mpz_class& n, const mpz_class& l, unsigned precision, mpz_class& scratch)
{
    const unsigned wide = precision + 4;
    mpz_class t = l * l + 4 * n;
    mpz_fdiv_r_2exp(t.get_mpz_t(), t.get_mpz_t(), wide + 64);
    if (t == 0)
        return std::nullopt;
    const auto twice_v = static_cast<unsigned>(mpz_scan1(t.get_mpz_t(), 0));
    if (twice_v % 2 != 0 || twice_v >= 64)
        return std::nullopt;
    mpz_class u = t >> twice_v;
    if (mpz_fdiv_ui(u.get_mpz_t(), 8) != 1)
        return std::nullopt;
    // y -> y (3 - u y^2) / 2 takes u y^2 = 1 modulo 2^j to modulo 2^(2 j - 2); u y = sqrt(u).
    mpz_class y = 1;
    for (unsigned right = 3; right < wide + 2;) {
        const unsigned next = std::min(2 * right - 2, wide + 2);
        scratch = y * y;
        mpz_fdiv_r_2exp(scratch.get_mpz_t(), scratch.get_mpz_t(), next + 1);
        scratch *= u;
        mpz_fdiv_r_2exp(scratch.get_mpz_t(), scratch.get_mpz_t(), next + 1);
        scratch = 3 - scratch;
        scratch >>= 1;
        y *= scratch;
        mpz_fdiv_r_2exp(y.get_mpz_t(), y.get_mpz_t(), next);
        right = next;
    }
    two_adic_root root;
    root.v = twice_v / 2;
    root.s_odd = u * y;
    mpz_fdiv_r_2exp(root.s_odd.get_mpz_t(), root.s_odd.get_mpz_t(), wide);
    return root;
}

// p when D = p - q: D^2 + 4 n is the square of p + q.
std::optional<mpz_class> from_difference(const mpz_class& n, const mpz_class& d, mpz_class& scratch)
{
    mpz_class s, rest;
    scratch = d * d + 4 * n;
    mpz_sqrtrem(s.get_mpz_t(), rest.get_mpz_t(), scratch.get_mpz_t());
    if (rest != 0)
        return std::nullopt;
    const mpz_class p = (s + d) / 2;
    if (p > 1 && p < n && mpz_divisible_p(n.get_mpz_t(), p.get_mpz_t()))
        return p;
    return std::nullopt;
}

mpz_class power_of_two(unsigned k)
{
    mpz_class x;
    mpz_setbit(x.get_mpz_t(), k);
    return x;
}

// p when s = p + q agrees with a 2-adic root of 4 n in its low k bits for some k, and exceeds
// 2 ceil(sqrt n) by less than 2^k.
std::optional<mpz_class> from_root_of_4n(const mpz_class& n, unsigned precision, mpz_class& scratch)
{
    const std::optional<two_adic_root> root = root_of(n, 0, precision, scratch);
    if (!root)
        return std::nullopt;
    mpz_class base, sum, rest, d;
    mpz_sqrt(base.get_mpz_t(), n.get_mpz_t());
    base = 2 * (base + 1);
    for (const int sign : {1, -1}) {
        const mpz_class s0 = sign * (root->s_odd << root->v) - base;
        for (unsigned k = 8; k < precision; ++k) {
            mpz_fdiv_r_2exp(sum.get_mpz_t(), s0.get_mpz_t(), k);
            sum += base;
            scratch = sum * sum - 4 * n;
            if (!mpz_perfect_square_p(scratch.get_mpz_t()))
                continue;
            mpz_sqrt(d.get_mpz_t(), scratch.get_mpz_t());
            if (auto p = from_difference(n, d, rest))
                return p;
        }
    }
    return std::nullopt;
}

// The top pairs' windows, sorted, with an index by their top bits for the lookups from below:
// an entry is (grid point, window) << 22 | a << 11 | b.
struct top_windows {
    static constexpr unsigned pair_bits = 22;
    static constexpr unsigned index_bits = 22;
    std::vector<std::uint64_t> entries;
    std::vector<std::uint32_t> start; // first entry of each top-bits bucket
    static std::uint64_t key(unsigned point, std::uint64_t window)
    {
        return (std::uint64_t{point} << window_bits | (window & window_mask));
    }
    void add(unsigned point, std::uint64_t window, unsigned a, unsigned b)
    {
        entries.push_back(key(point, window) << pair_bits | (std::uint64_t{a} << (pair_bits / 2)) | b);
    }
    static std::uint64_t bucket(std::uint64_t k)
    {
        return k >> (window_bits + 7 - index_bits);
    }
    void finish()
    {
        std::sort(entries.begin(), entries.end());
        start.assign((std::size_t{1} << index_bits) + 1, 0);
        for (const std::uint64_t e : entries)
            ++start[bucket(e >> pair_bits) + 1];
        for (std::size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
    }
};

} // namespace

double sparse_difference_seconds(unsigned bits)
{
    // Measured on one core when nothing is found: 2.3 s at 2048 bits, 0.4 s at 1024; the pairs
    // grow as the square of the size and each root or square root as a little more than that.
    const double scale = bits / 2048.0;
    return 2.4 * scale * scale * scale + 0.1;
}

std::optional<number> sparse_difference(const number& n, deadline_type deadline)
{
    const mpz_class value = to_mpz(n);
    const auto bits = static_cast<unsigned>(mpz_sizeinbase(value.get_mpz_t(), 2));
    if (bits < 100 || bits > 4000 || mpz_even_p(value.get_mpz_t()))
        return std::nullopt;
    // p and q of about half the bits each, so D < 2^half.
    const unsigned half = (bits + 1) / 2;
    const auto h = static_cast<int>((bits + 3) / 2);
    const unsigned grid = grid_of(static_cast<unsigned>(h));
    const unsigned precision = half + 2 * window_bits;
    mpz_class scratch, s, rest, t;
    std::uint64_t step = 0;
    const auto late = [&] { return passed_at_step(++step, steps_between_clock_reads, deadline); };
    // Both windows left out at once: s - 2 ceil(sqrt n) is below 2^(2 a + 4 - h) and s is a root
    // of 4 n modulo 2^(2 d - v): where the second bound is the larger, s is the least value above
    // 2 ceil(sqrt n) with the root's low k bits, for one k of those tried.
    if (auto f = from_root_of_4n(value, precision, scratch))
        return from_mpz(*f);
    const auto first_point = [&](int w) { return w <= 0 ? 0u : (static_cast<unsigned>(w) + grid - 1) / grid; };
    // From above: T = 2^a + 2^b, or 2^a alone; a D of one or two bits is found here. s is right
    // above bit a + c + 4 - h for every c < b, and the bottom pair is right only below 2 b - 2.
    top_windows top;
    for (unsigned a = 1; a < half; ++a) {
        for (unsigned b = 0; b < a; ++b) {
            if (late())
                return std::nullopt;
            const mpz_class high = power_of_two(a) + (b == 0 ? mpz_class(0) : power_of_two(b));
            t = high * high + 4 * value;
            mpz_sqrtrem(s.get_mpz_t(), rest.get_mpz_t(), t.get_mpz_t());
            if (rest == 0)
                if (auto f = from_difference(value, high, scratch))
                    return from_mpz(*f);
            if (b == 0)
                continue;
            for (unsigned point = first_point(static_cast<int>(a) + 5 - h); point * grid + window_bits + 3 <= 2 * b &&
                 static_cast<int>(point * grid) + h + 4 < 2 * static_cast<int>(a);
                 ++point) {
                const std::uint64_t w = word_at(s, point * grid);
                top.add(point, w, a, b);
                top.add(point, w + 1, a, b);
            }
        }
    }
    top.finish();
    std::optional<mpz_class> found;
    const auto try_match = [&](unsigned point, std::uint64_t window, const mpz_class& l) {
        const std::uint64_t k = top_windows::key(point, window);
        const std::uint64_t bucket = top_windows::bucket(k);
        for (std::uint32_t i = top.start[bucket]; i < top.start[bucket + 1]; ++i) {
            const std::uint64_t e = top.entries[i];
            if ((e >> top_windows::pair_bits) != k)
                continue;
            const auto a = static_cast<unsigned>(e >> (top_windows::pair_bits / 2) & 0x7ff);
            const auto b = static_cast<unsigned>(e & 0x7ff);
            if (b < static_cast<unsigned>(mpz_sizeinbase(l.get_mpz_t(), 2)))
                continue;
            if ((found = from_difference(value, l + power_of_two(a) + power_of_two(b), scratch)))
                return true;
        }
        return false;
    };
    // From below: L = 2^c + 2^d, or 2^c alone for a D of three bits.
    for (unsigned c = 1; c + 2 < half; ++c) {
        for (unsigned d = 1; d <= c; ++d) {
            if (late())
                return std::nullopt;
            const mpz_class l = d == c ? power_of_two(c) : power_of_two(c) + power_of_two(d);
            const std::optional<two_adic_root> root = root_of(value, l, precision, scratch);
            if (!root)
                continue;
            mpz_class low = root->s_odd << root->v;
            mpz_fdiv_r_2exp(low.get_mpz_t(), low.get_mpz_t(), precision);
            mpz_class low_minus_one = low - 1;
            // Right below bit b + d - v for b up to half - 2; the top pair is right from a + c + 4 - h
            // with a > c + 1.
            for (unsigned point = first_point(2 * static_cast<int>(c) + 6 - h);
                 point * grid + window_bits + 3 + root->v <= half + d - 2; ++point) {
                const unsigned at = point * grid;
                if (at + window_bits < 2 * d + 4)
                    continue;
                if (try_match(point, word_at(low, at), l) || try_match(point, ~word_at(low_minus_one, at), l))
                    return from_mpz(*found);
            }
        }
    }
    return std::nullopt;
}
