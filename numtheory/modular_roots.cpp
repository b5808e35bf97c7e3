// Every e-th root of a residue modulo a prime or a prime power.
#include "numtheory/modular_roots.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "numtheory/numtheory.h"

namespace {

// Below this every residue of a prime is tried: cheaper than working out its group.
constexpr unsigned long small_prime = 1ul << 10;
// A discrete logarithm in a group of prime order r takes about sqrt(r) steps and as many entries.
constexpr unsigned long long largest_root_prime = 1ull << 40;
// A prime power whose roots Hensel's lift cannot carry is lifted one digit at a time.
constexpr unsigned long digit_lift_prime = 1ul << 16;

// Boost takes powm only as a whole expression, never inside a larger one.
number power_mod(const number& base, const number& exponent, const number& modulus)
{
    number result = powm(base, exponent, modulus);
    return result;
}

number reduced(const number& a, const number& m)
{
    number r = a % m;
    if (r < 0)
        r += m;
    return r;
}

std::uint64_t low_word(const number& value)
{
    return static_cast<std::uint64_t>(value & number(UINT64_MAX));
}

// The primes of g (below 2^64) with their multiplicity, ascending.
std::vector<unsigned long long> prime_factors(unsigned long long g)
{
    std::vector<unsigned long long> primes;
    for (unsigned long long r = 2; r <= g / r; ++r) {
        for (; g % r == 0; g /= r)
            primes.push_back(r);
    }
    if (g > 1)
        primes.push_back(g);
    return primes;
}

// j in [0, order) with base^j = target (mod p), by baby steps and giant steps.
std::optional<unsigned long long> discrete_log(
    const number& base, const number& target, unsigned long long order, const number& p)
{
    unsigned long long steps = 1;
    while (steps * steps < order)
        ++steps;
    std::unordered_multimap<std::uint64_t, unsigned long long> baby;
    number power = 1;
    for (unsigned long long j = 0; j < steps; ++j) {
        baby.emplace(low_word(power), j);
        power = power * base % p;
    }
    number giant;
    if (!getinv(power, p, giant))
        return std::nullopt;
    number value = target;
    for (unsigned long long i = 0; i < steps; ++i) {
        const auto [first, last] = baby.equal_range(low_word(value));
        for (auto entry = first; entry != last; ++entry) {
            const unsigned long long j = i * steps + entry->second;
            if (j < order && power_mod(base, number(j), p) == target)
                return j;
        }
        value = value * giant % p;
    }
    return std::nullopt;
}

// The Sylow r-subgroup of the units modulo p: p - 1 = r^t s with r not dividing s, a generator
// zeta of order r^t, and gamma of order r.
struct sylow_group {
    unsigned long long r;
    unsigned t;
    number s, zeta, gamma;
};

std::optional<sylow_group> sylow_of(const number& p, unsigned long long r)
{
    sylow_group group{r, 0, p - 1, 0, 0};
    for (; group.s % r == 0; group.s /= r)
        ++group.t;
    const number cofactor = (p - 1) / r;
    // One residue in r is an r-th power: a non-power turns up within a few tries.
    for (number z = 2; z < p && z < 100000; ++z) {
        if (power_mod(z, cofactor, p) == 1)
            continue;
        group.zeta = power_mod(z, group.s, p);
        group.gamma = power_mod(group.zeta, pow(number(r), group.t - 1), p);
        return group;
    }
    return std::nullopt;
}

// One r-th root of delta, a nonzero r-th power modulo p (Adleman, Manders and Miller): y =
// delta^(1/r mod s) is off by an element of the Sylow r-subgroup, whose logarithm to the base
// zeta, taken digit by digit in base r, gives the correction.
std::optional<number> one_root(const number& delta, const number& p, const sylow_group& group)
{
    const number r = group.r;
    number u = 0;
    if (group.s > 1 && !getinv(r % group.s, group.s, u))
        return std::nullopt;
    const number y = power_mod(delta, u, p);
    number inverse;
    if (!getinv(power_mod(y, r, p), p, inverse))
        return std::nullopt;
    const number w = delta * inverse % p;
    number zeta_inverse;
    if (!getinv(group.zeta, p, zeta_inverse))
        return std::nullopt;
    number k = 0, place = 1;
    for (unsigned i = 0; i < group.t; ++i) {
        const number undone = w * power_mod(zeta_inverse, k, p) % p;
        const number h = power_mod(undone, pow(r, group.t - 1 - i), p);
        const std::optional<unsigned long long> digit = discrete_log(group.gamma, h, group.r, p);
        if (!digit)
            return std::nullopt;
        k += *digit * place;
        place *= r;
    }
    if (k % r != 0)
        return std::nullopt;
    const number x = y * power_mod(group.zeta, k / r, p) % p;
    if (power_mod(x, r, p) != delta)
        return std::nullopt;
    return x;
}

std::vector<number> ascending(std::vector<number> values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::optional<std::vector<number>> roots_by_search(const number& c, const number& e, unsigned long p, std::size_t limit)
{
    std::vector<number> roots;
    for (unsigned long x = 0; x < p; ++x) {
        if (power_mod(number(x), e, number(p)) != c)
            continue;
        if (roots.size() == limit)
            return std::nullopt;
        roots.push_back(x);
    }
    return roots;
}

// Each root modulo p^k of a unit c, carried up from a root modulo p by Newton's step.
std::optional<std::vector<number>> hensel_lift(
    const std::vector<number>& roots, const number& c, const number& e, const number& modulus)
{
    std::vector<number> lifted;
    for (number x : roots) {
        for (int step = 0; step < 64 && power_mod(x, e, modulus) != c; ++step) {
            number inverse;
            const number slope = e % modulus * power_mod(x, e - 1, modulus) % modulus;
            if (!getinv(slope, modulus, inverse))
                return std::nullopt;
            const number value = power_mod(x, e, modulus);
            x = reduced(x - (value - c) * inverse, modulus);
        }
        if (power_mod(x, e, modulus) != c)
            return std::nullopt;
        lifted.push_back(x);
    }
    return ascending(std::move(lifted));
}

// Each root modulo p^j tried with every next digit, up to p^k.
std::optional<std::vector<number>> digit_lift(
    std::vector<number> roots, const number& c, const number& e, const number& p, unsigned k, std::size_t limit)
{
    number place = p;
    for (unsigned j = 1; j < k; ++j, place *= p) {
        const number modulus = place * p;
        const number target = c % modulus;
        std::vector<number> next;
        for (const number& x : roots) {
            for (number digit = 0; digit < p; ++digit) {
                const number y = x + digit * place;
                if (power_mod(y, e, modulus) != target)
                    continue;
                if (next.size() == limit)
                    return std::nullopt;
                next.push_back(y);
            }
        }
        roots = std::move(next);
    }
    return ascending(std::move(roots));
}

} // namespace

std::optional<std::vector<number>> roots_modulo_prime(
    const number& c, const number& e, const number& p, std::size_t limit)
{
    if (p < 2 || e < 1)
        return std::nullopt;
    const number residue = reduced(c, p);
    if (p < small_prime)
        return roots_by_search(residue, e, static_cast<unsigned long>(p), limit);
    if (residue == 0)
        return std::vector<number>{0};
    const number order = p - 1;
    const number g = gcd(e, order);
    // Only one residue in g is an e-th power.
    if (power_mod(residue, order / g, p) != 1)
        return std::vector<number>{};
    if (g > limit)
        return std::nullopt;
    // e u = g (mod p - 1): the e-th roots of c are the g-th roots of c^u.
    number u = 0;
    if (order / g > 1 && !getinv(e / g % (order / g), order / g, u))
        return std::nullopt;
    std::vector<number> roots{power_mod(residue, u, p)};
    std::vector<sylow_group> groups;
    for (const unsigned long long r : prime_factors(static_cast<unsigned long long>(g))) {
        if (r > largest_root_prime)
            return std::nullopt;
        if (groups.empty() || groups.back().r != r) {
            const std::optional<sylow_group> group = sylow_of(p, r);
            if (!group)
                return std::nullopt;
            groups.push_back(*group);
        }
        const sylow_group& group = groups.back();
        std::vector<number> next;
        for (const number& value : roots) {
            // A root of one step need not be an r-th power for the next: only g in all are.
            if (power_mod(value, order / r, p) != 1)
                continue;
            const std::optional<number> root = one_root(value, p, group);
            if (!root)
                return std::nullopt;
            number x = *root;
            for (unsigned long long i = 0; i < r; ++i, x = x * group.gamma % p)
                next.push_back(x);
        }
        roots = std::move(next);
    }
    return ascending(std::move(roots));
}

std::optional<std::vector<number>> roots_modulo_prime_power(
    const number& c, const number& e, const number& p, unsigned k, std::size_t limit)
{
    if (k < 1)
        return std::nullopt;
    const std::optional<std::vector<number>> roots = roots_modulo_prime(c, e, p, limit);
    if (!roots || k == 1 || roots->empty())
        return roots;
    const number modulus = pow(p, k);
    if (e % p != 0 && c % p != 0)
        return hensel_lift(*roots, reduced(c, modulus), e, modulus);
    if (p >= digit_lift_prime)
        return std::nullopt;
    return digit_lift(*roots, reduced(c, modulus), e, p, k, limit);
}
