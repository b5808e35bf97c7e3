// Small roots modulo N by Howgrave-Graham's lattice, reduced by fplll in the lattice child.
#include "factor/lattice/small_roots.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <flint/fmpz.h>
#include <flint/fmpz_mod.h>
#include <flint/fmpz_mod_poly.h>
#include <flint/fmpz_mod_poly_factor.h>
#include <fplll.h>
#include <gmpxx.h>

#include "factor/child.h"
#include "factor/gmp_bridge.h"

namespace {

using polynomial = std::vector<mpz_class>; // coefficients, lowest first

// A root is taken only when the lattice's bound clears it by this many bits: at the bound
// itself LLL sometimes falls a little short.
constexpr double reach_margin_bits = 1;

// Lattices above this dimension would hold too much for the child's memory cap at 4096 bits.
constexpr unsigned largest_dimension = 120;

polynomial product(const polynomial& a, const polynomial& b)
{
    polynomial result(a.size() + b.size() - 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j)
            result[i + j] += a[i] * b[j];
    }
    return result;
}

mpz_class reduced(const mpz_class& value, const mpz_class& n)
{
    mpz_class r;
    mpz_mod(r.get_mpz_t(), value.get_mpz_t(), n.get_mpz_t());
    return r;
}

// f(c + y) modulo n, by Horner's rule on the linear polynomial c + y.
polynomial shifted(const polynomial& f, const mpz_class& c, const mpz_class& n)
{
    polynomial result{f.back()};
    for (std::size_t i = f.size() - 1; i-- > 0;) {
        result.push_back(0);
        for (std::size_t k = result.size() - 1; k > 0; --k)
            result[k] = reduced(result[k - 1] + c * result[k], n);
        result[0] = reduced(c * result[0] + f[i], n);
    }
    return result;
}

mpz_class value_mod(const polynomial& f, const mpz_class& x, const mpz_class& n)
{
    mpz_class value = 0;
    for (std::size_t i = f.size(); i-- > 0;)
        value = reduced(value * x + f[i], n);
    return value;
}

// The integers y with |y| <= X and g(y) = 0, among others: the roots of g modulo a prime above
// 2 X + 1, where distinct such y stay distinct. The caller checks each.
std::vector<mpz_class> roots_within(const polynomial& g, const mpz_class& X)
{
    mpz_class prime = 4 * X + 3;
    mpz_nextprime(prime.get_mpz_t(), prime.get_mpz_t());
    fmpz_t modulus, coefficient;
    fmpz_init(modulus);
    fmpz_init(coefficient);
    fmpz_set_mpz(modulus, prime.get_mpz_t());
    fmpz_mod_ctx_t context;
    fmpz_mod_ctx_init(context, modulus);
    fmpz_mod_poly_t h;
    fmpz_mod_poly_init(h, context);
    for (std::size_t k = 0; k < g.size(); ++k) {
        const mpz_class c = reduced(g[k], prime);
        fmpz_set_mpz(coefficient, c.get_mpz_t());
        fmpz_mod_poly_set_coeff_fmpz(h, static_cast<slong>(k), coefficient, context);
    }
    std::vector<mpz_class> roots;
    if (fmpz_mod_poly_degree(h, context) >= 1) {
        fmpz_mod_poly_factor_t linear;
        fmpz_mod_poly_factor_init(linear, context);
        fmpz_mod_poly_roots(linear, h, 0, context);
        for (slong i = 0; i < linear->num; ++i) {
            // Each factor is monic: y + c, with the root -c.
            fmpz_mod_poly_get_coeff_fmpz(coefficient, linear->poly + i, 0, context);
            mpz_class root;
            fmpz_get_mpz(root.get_mpz_t(), coefficient);
            root = reduced(-root, prime);
            if (root > prime / 2)
                root -= prime;
            if (abs(root) <= X)
                roots.push_back(root);
        }
        fmpz_mod_poly_factor_clear(linear, context);
    }
    fmpz_mod_poly_clear(h, context);
    fmpz_mod_ctx_clear(context);
    fmpz_clear(coefficient);
    fmpz_clear(modulus);
    return roots;
}

// The roots y with |y| <= X of the monic f modulo N that the reduced lattice (m, t) shows: the
// polynomials of its first vectors have them as roots over the integers (Howgrave-Graham).
std::vector<mpz_class> lattice_roots(
    const polynomial& f, const mpz_class& N, const mpz_class& X, unsigned m, unsigned t)
{
    const unsigned degree = static_cast<unsigned>(f.size() - 1), dimension = degree * m + t;
    std::vector<polynomial> powers{polynomial{1}};
    for (unsigned i = 1; i <= m; ++i)
        powers.push_back(product(powers.back(), f));
    std::vector<mpz_class> scale{1}; // X^k
    for (unsigned k = 1; k < dimension; ++k)
        scale.push_back(scale.back() * X);
    fplll::ZZ_mat<mpz_t> basis(dimension, dimension);
    unsigned row = 0;
    const auto add_row = [&](unsigned shift, const polynomial& p, const mpz_class& factor) {
        for (std::size_t k = 0; k < p.size(); ++k) {
            const mpz_class entry = p[k] * factor * scale[k + shift];
            mpz_set(basis[row][static_cast<int>(k + shift)].get_data(), entry.get_mpz_t());
        }
        ++row;
    };
    for (unsigned i = 0; i < m; ++i) {
        mpz_class power_of_n;
        mpz_pow_ui(power_of_n.get_mpz_t(), N.get_mpz_t(), m - i);
        for (unsigned j = 0; j < degree; ++j)
            add_row(j, powers[i], power_of_n);
    }
    for (unsigned j = 0; j < t; ++j)
        add_row(j, powers[m], 1);
    // A status other than success still leaves a basis of the lattice: its rows are checked.
    fplll::lll_reduction(basis);
    std::vector<mpz_class> roots;
    for (unsigned r = 0; r < std::min(dimension, 3u); ++r) {
        polynomial g(dimension);
        for (unsigned k = 0; k < dimension; ++k) {
            mpz_class entry;
            basis[r][static_cast<int>(k)].get_mpz(entry.get_mpz_t());
            mpz_divexact(g[k].get_mpz_t(), entry.get_mpz_t(), scale[k].get_mpz_t());
        }
        for (const mpz_class& y : roots_within(g, X)) {
            if (value_mod(f, y, N) == 0)
                roots.push_back(y);
        }
        if (!roots.empty())
            break;
    }
    return roots;
}

// In the child: each guess of the top bits in turn, then its lattice; the smallest root of the
// first guess that has one, as decimal text, or "none".
std::string search(
    const polynomial& f, const mpz_class& N, unsigned x_bits, const small_root_plan& plan, deadline_type deadline)
{
    const unsigned rest = x_bits - plan.guessed;
    const mpz_class stride = mpz_class(1) << rest;
    const mpz_class half = rest == 0 ? mpz_class(0) : mpz_class(mpz_class(1) << (rest - 1));
    for (std::uint64_t i = 0; i < (std::uint64_t(1) << plan.guessed); ++i) {
        if (passed(deadline))
            break;
        const mpz_class centre = mpz_class(static_cast<unsigned long>(i)) * stride + half;
        if (rest == 0) {
            if (value_mod(f, centre, N) == 0)
                return centre.get_str();
            continue;
        }
        // Each guess covers centre - half up to, not including, centre + half: the next one's start.
        std::vector<mpz_class> roots = lattice_roots(shifted(f, centre, N), N, half, plan.m, plan.t);
        std::erase_if(roots, [&](const mpz_class& y) { return y >= half; });
        if (!roots.empty())
            return mpz_class(*std::min_element(roots.begin(), roots.end()) + centre).get_str();
    }
    return "none";
}

// The lattice of the smallest dimension that reaches x_bits bits (a root within 2^x_bits of its
// centre), as a plan with no guesses; nothing when none within our longest does.
std::optional<small_root_plan> smallest_lattice(unsigned n_bits, unsigned degree, double x_bits)
{
    for (unsigned dimension = degree + 1; dimension <= largest_dimension; ++dimension) {
        const double seconds = small_root_seconds(n_bits, degree, dimension);
        if (seconds > small_root_longest_seconds)
            break;
        for (unsigned m = 1; m * degree <= dimension; ++m) {
            const unsigned t = dimension - m * degree;
            if (t <= degree && small_root_lattice_bits(n_bits, degree, m, t) >= x_bits + reach_margin_bits)
                return small_root_plan{m, t, 0, dimension, seconds};
        }
    }
    return std::nullopt;
}

} // namespace

double small_root_lattice_bits(unsigned n_bits, unsigned degree, unsigned m, unsigned t)
{
    // det = X^(d (d-1) / 2) N^(degree m (m+1) / 2) for d = degree m + t; the first vector of the
    // reduced basis, about det^(1/d) 1.02^d in practice, must stay below N^m / sqrt(d).
    const double d = degree * m + t, size = n_bits;
    if (d < 2)
        return -1;
    const double target = m * (size - 1) - d * std::log2(1.02) - std::log2(d) / 2;
    return (target * d - size * degree * m * (m + 1) / 2) / (d * (d - 1) / 2);
}

double small_root_seconds(unsigned n_bits, unsigned degree, unsigned dimension)
{
    // Fitted to fplll 5.4 on one core, dimension 14 to 57 at 1024 to 4096 bits and degrees 3, 5
    // and 17, within a factor 2 on most lattices (3 at worst): dimension 30 in 1.5 s at 1024 bits
    // and 5.8 s at 2048 bits for degree 3, 2.4 s at 2048 bits for degree 17. Past about 46
    // dimensions at 2048 bits (58 at 1024) fplll's floating-point reduction needs more precision
    // and takes 3 to 5 times as long: small_root_longest_seconds keeps below that.
    const double d = dimension, size = n_bits;
    return 1e-4 + 5e-14 * std::pow(d, 5.2) * size * size / std::sqrt(std::max(degree, 1u));
}

std::optional<small_root_plan> small_root_plan_for(unsigned n_bits, unsigned degree, unsigned x_bits)
{
    if (degree == 0)
        return std::nullopt;
    std::optional<small_root_plan> best;
    for (unsigned guessed = 0; guessed <= std::min(x_bits, small_root_most_guessed_bits); ++guessed) {
        const unsigned rest = x_bits - guessed;
        // Centred on the middle of its range, the rest is at most 2^(rest - 1) away.
        std::optional<small_root_plan> plan =
            rest == 0 || degree == 1 ? small_root_plan{0, 0, 0, 0, 1e-6} : smallest_lattice(n_bits, degree, rest - 1.0);
        if (!plan)
            continue;
        plan->guessed = guessed;
        plan->seconds = std::ldexp(plan->seconds, static_cast<int>(guessed));
        if (plan->seconds <= small_root_longest_plan_seconds && (!best || plan->seconds < best->seconds))
            best = plan;
    }
    return best;
}

unsigned small_root_reach_bits(unsigned n_bits, unsigned degree)
{
    if (degree <= 1)
        return n_bits;
    double most = 0;
    for (unsigned dimension = degree + 1; dimension <= largest_dimension; ++dimension) {
        if (small_root_seconds(n_bits, degree, dimension) > small_root_longest_seconds)
            break;
        for (unsigned m = 1; m * degree <= dimension; ++m) {
            const unsigned t = dimension - m * degree;
            if (t <= degree)
                most = std::max(most, small_root_lattice_bits(n_bits, degree, m, t));
        }
    }
    // The centre gains a bit and the margin costs one.
    return static_cast<unsigned>(std::max(0.0, std::floor(most + 1 - reach_margin_bits)));
}

unsigned small_root_bound_bits(unsigned n_bits, unsigned degree)
{
    return degree == 0 ? 0 : n_bits / degree;
}

std::optional<number> small_root(
    const std::vector<number>& coefficients, const number& N, unsigned x_bits, deadline_type deadline)
{
    if (N < 2 || passed(deadline))
        return std::nullopt;
    const mpz_class n = to_mpz(N);
    polynomial f;
    for (const number& c : coefficients)
        f.push_back(reduced(to_mpz(c), n));
    while (!f.empty() && f.back() == 0)
        f.pop_back();
    if (f.size() < 2)
        return std::nullopt;
    mpz_class inverse;
    if (mpz_invert(inverse.get_mpz_t(), f.back().get_mpz_t(), n.get_mpz_t()) == 0)
        return std::nullopt;
    for (mpz_class& c : f)
        c = reduced(c * inverse, n);
    const unsigned degree = static_cast<unsigned>(f.size() - 1);
    const auto plan = small_root_plan_for(bit_size(N), degree, x_bits);
    if (!plan || plan->seconds > 2 * seconds_left(deadline))
        return std::nullopt;
    const auto is_root = [&](const mpz_class& x) {
        return x >= 0 && x < (mpz_class(1) << x_bits) && value_mod(f, x, n) == 0;
    };
    if (degree == 1) {
        const mpz_class x = reduced(-f[0], n);
        return is_root(x) ? std::optional<number>(from_mpz(x)) : std::nullopt;
    }
    std::optional<std::string> answer;
    try {
        answer = forked_answer({"modex-lattice", "lattice worker", child_library::none,
                                   [&] { return search(f, n, x_bits, *plan, deadline); }},
            deadline);
    } catch (const std::runtime_error&) {
        // A child that fails most likely met its memory cap: the lattice is too large here.
        return std::nullopt;
    }
    if (!answer || !decimal_word(*answer))
        return std::nullopt;
    const mpz_class x(*answer);
    if (!is_root(x))
        return std::nullopt;
    return from_mpz(x);
}

std::optional<number> small_signed_root(
    const std::vector<number>& coefficients, const number& N, unsigned bits, deadline_type deadline)
{
    if (N < 2 || coefficients.empty())
        return std::nullopt;
    const mpz_class n = to_mpz(N), offset = mpz_class(1) << bits;
    polynomial f;
    for (const number& c : coefficients)
        f.push_back(reduced(to_mpz(c), n));
    std::vector<number> moved;
    for (const mpz_class& c : shifted(f, -offset, n))
        moved.push_back(from_mpz(c));
    const std::optional<number> x = small_root(moved, N, bits + 1, deadline);
    if (!x)
        return std::nullopt;
    return number(*x - from_mpz(offset));
}
