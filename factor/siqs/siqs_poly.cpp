// The polynomials of one A: the tables that start them (B parts, roots and Gray-code steps, from
// the base's table of 1 / q) and the step that takes the roots from one polynomial to the next.
#include <algorithm>
#include <vector>

#include "factor/siqs/siqs_internal.h"

namespace {

// a^-1 modulo p, for a in [1, p): 32-bit divisions are the cheap ones.
std::uint32_t inverse_mod(std::uint32_t a, std::uint32_t p)
{
    std::int64_t t = 0, new_t = 1;
    std::uint32_t r = p, new_r = a % p;
    while (new_r) {
        const std::uint32_t quotient = r / new_r;
        t -= std::int64_t{quotient} * new_t;
        std::swap(t, new_t);
        r -= quotient * new_r;
        std::swap(r, new_r);
    }
    return static_cast<std::uint32_t>(t < 0 ? t + p : t);
}

// Montgomery's product x y / 2^32 mod p, for odd p below 2^31, x below p and y below 2^32, with
// p_inverse = p^-1 mod 2^32: no division.
inline std::uint32_t mont_mul(std::uint32_t x, std::uint32_t y, std::uint32_t p, std::uint32_t p_inverse)
{
    const std::uint64_t t = std::uint64_t{x} * y;
    const std::uint32_t m = static_cast<std::uint32_t>(t) * (0u - p_inverse);
    const auto u = static_cast<std::uint32_t>((t + std::uint64_t{m} * p) >> 32);
    return u >= p ? u - p : u;
}

// The row of 1 / q (Montgomery's form) over the base, as base.q_inverse holds it.
void inverse_row(const siqs_base& base, std::uint32_t q, std::uint32_t* row)
{
    const std::uint32_t value = base.prime[q];
    for (std::size_t i = base.first_sieved; i < base.prime.size(); ++i) {
        const std::uint32_t p = base.prime[i], residue = value % p;
        row[i] = residue ? mont_mul(inverse_mod(residue, p), base.r_squared[i], p, base.inverse[i]) : 0;
    }
}

// 1 / q_0 ... q_{s-1}, the steps 2 r_l / q_l and the sums of r_l / q_l over the primes [first, end),
// from the rows of the 1 / q_l: products and sums a prime, which vectorise.
__attribute__((target_clones("avx2", "default"))) void a_steps(std::size_t first, std::size_t end,
    const std::uint32_t* __restrict prime, const std::uint32_t* __restrict p_inverse, const std::uint32_t* row,
    std::uint32_t twice_r, bool first_row, std::uint32_t* __restrict a_inverse, std::uint32_t* __restrict delta,
    std::uint32_t* __restrict sum)
{
    for (std::size_t i = first; i < end; ++i) {
        const std::uint32_t p = prime[i];
        const std::uint32_t step = mont_mul(row[i], twice_r, p, p_inverse[i]);
        delta[i] = step;
        const std::uint32_t half = (step + (step & 1) * p) >> 1; // r_l / q_l
        const std::uint32_t total = (first_row ? 0 : sum[i]) + half;
        sum[i] = total >= p ? total - p : total;
        a_inverse[i] = first_row ? row[i] : mont_mul(a_inverse[i], row[i], p, p_inverse[i]);
    }
}

} // namespace

void siqs_add_q_inverses(siqs_base& base, std::size_t first, std::size_t end)
{
    const std::size_t size = base.prime.size(), rows = end > first ? end - first : 0;
    base.q_inverse_first = first;
    base.q_inverse_end = first + rows;
    base.q_inverse.assign(rows * size, 0);
    // Montgomery's trick a prime: the products of the q before each, one inversion of them all,
    // and the way back gives each 1 / q from the products.
    std::vector<std::uint32_t> q_form(rows), before(rows);
    for (std::size_t i = base.first_sieved; i < size; ++i) {
        const std::uint32_t p = base.prime[i], p_inverse = base.inverse[i], r_squared = base.r_squared[i];
        const std::uint32_t one = mont_mul(1, r_squared, p, p_inverse); // in Montgomery's form
        std::uint32_t product = one;
        for (std::size_t k = 0; k < rows; ++k) {
            // p itself among the q: left out of the products, and its row's entry stays 0
            q_form[k] = first + k == i ? one : mont_mul(base.prime[first + k] % p, r_squared, p, p_inverse);
            before[k] = product;
            product = mont_mul(product, q_form[k], p, p_inverse);
        }
        // the inverse of the product, in Montgomery's form
        std::uint32_t inverse = inverse_mod(mont_mul(product, 1, p, p_inverse), p);
        inverse = mont_mul(inverse, r_squared, p, p_inverse);
        for (std::size_t k = rows; k-- > 0;) {
            if (first + k != i)
                base.q_inverse[k * size + i] = mont_mul(inverse, before[k], p, p_inverse);
            inverse = mont_mul(inverse, q_form[k], p, p_inverse);
        }
    }
}

void siqs_prepare_a(const siqs_base& base, const siqs_a_choice& choice, siqs_scratch& scratch)
{
    const std::size_t size = base.prime.size(), s = choice.size();
    scratch.a = 1;
    for (const std::uint32_t q : choice)
        scratch.a *= base.prime[q];
    // B_l = (A / q_l) r_l with r_l^2 = kn mod q_l, the smaller of the two roots.
    std::vector<std::uint32_t> twice_r(s);
    scratch.b_parts.assign(s, 0);
    for (std::size_t l = 0; l < s; ++l) {
        const std::uint32_t q = base.prime[choice[l]];
        const mpz_class rest = scratch.a / q;
        const std::uint32_t rest_mod = static_cast<std::uint32_t>(mpz_fdiv_ui(rest.get_mpz_t(), q));
        std::uint64_t r = std::uint64_t{base.root[choice[l]]} * inverse_mod(rest_mod, q) % q;
        if (r > q / 2)
            r = q - r;
        scratch.b_parts[l] = rest * static_cast<unsigned long>(r);
        twice_r[l] = static_cast<std::uint32_t>(2 * r);
    }
    // The step 2 B_l / A mod p is 2 r_l / q_l mod p, and B_0 / A, for the polynomial of Gray code 0
    // (B_0 the sum of the B_l), is the sum of the r_l / q_l.
    scratch.first_root1.assign(size, 0);
    scratch.first_root2.assign(size, 0);
    scratch.delta.assign(s, std::vector<std::uint32_t>(size, 0));
    std::vector<std::uint32_t> a_inverse(size), b_over_a(size);
    std::vector<std::uint32_t> own_row;
    for (std::size_t l = 0; l < s; ++l) {
        const std::uint32_t q = choice[l];
        const std::uint32_t* row = nullptr;
        if (q >= base.q_inverse_first && q < base.q_inverse_end) {
            row = base.q_inverse.data() + (q - base.q_inverse_first) * size;
        } else {
            own_row.resize(size);
            inverse_row(base, q, own_row.data());
            row = own_row.data();
        }
        a_steps(base.first_sieved, size, base.prime.data(), base.inverse.data(), row, twice_r[l], l == 0,
            a_inverse.data(), scratch.delta[l].data(), b_over_a.data());
    }
    // The roots (+-t - B_0) / A, moved by M so that positions start at 0.
    for (std::size_t i = base.first_sieved; i < size; ++i) {
        const std::uint32_t p = base.prime[i];
        const std::uint32_t t_over_a = mont_mul(a_inverse[i], base.root[i], p, base.inverse[i]);
        const auto position = [&](std::uint32_t root) {
            const std::uint32_t moved = root >= b_over_a[i] ? root - b_over_a[i] : root + p - b_over_a[i];
            const std::uint32_t shifted = moved + base.middle[i];
            return shifted >= p ? shifted - p : shifted;
        };
        scratch.first_root1[i] = position(t_over_a);
        scratch.first_root2[i] = position(t_over_a ? p - t_over_a : 0);
    }
    // A prime of A is not sieved: its roots stay where the steps leave them.
    for (const std::uint32_t q : choice) {
        scratch.first_root1[q] = scratch.first_root2[q] = base.middle[q];
        for (std::size_t l = 0; l < s; ++l)
            scratch.delta[l][q] = 0;
    }
    scratch.logp = base.logp;
    for (const std::uint32_t q : choice)
        scratch.logp[q] = 0;
    scratch.last_a = choice;
}

namespace {

// The unsigned minimum takes the root back into [0, p) without a branch, so the loops vectorise
// (for AVX2 too, chosen at run time). Kept in this file: clang resolves the clones only for
// callers that see the definition.
__attribute__((target_clones("avx2", "default"))) void move_roots(std::size_t first, std::size_t end,
    const std::uint32_t* __restrict prime, const std::uint32_t* __restrict delta, bool down,
    std::uint32_t* __restrict root1, std::uint32_t* __restrict root2)
{
    if (down) {
        for (std::size_t i = first; i < end; ++i) {
            const std::uint32_t a = root1[i] + delta[i], b = root2[i] + delta[i];
            root1[i] = std::min(a, a - prime[i]);
            root2[i] = std::min(b, b - prime[i]);
        }
    } else {
        for (std::size_t i = first; i < end; ++i) {
            const std::uint32_t a = root1[i] - delta[i], b = root2[i] - delta[i];
            root1[i] = std::min(a, a + prime[i]);
            root2[i] = std::min(b, b + prime[i]);
        }
    }
}

} // namespace

void siqs_move_roots(std::size_t first, std::size_t end, const std::uint32_t* __restrict prime,
    const std::uint32_t* __restrict delta, bool down, std::uint32_t* __restrict root1, std::uint32_t* __restrict root2)
{
    move_roots(first, end, prime, delta, down, root1, root2);
}
