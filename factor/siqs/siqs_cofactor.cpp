// The split of a sieve value's cofactor into two large primes: a strong probable-prime test to
// base 2, then Pollard and Brent's rho, both in Montgomery arithmetic on one 64-bit word.
#include <algorithm>
#include <numeric>

#include "factor/siqs/siqs_internal.h"

namespace {

__extension__ typedef unsigned __int128 wide;

// Arithmetic modulo odd n < 2^62, on numbers kept as x * 2^64 mod n.
struct montgomery {
    std::uint64_t n, minus_inverse;

    explicit montgomery(std::uint64_t modulus) : n(modulus), minus_inverse(0)
    {
        std::uint64_t inverse = n; // Newton's iteration doubles the correct low bits each step
        for (int step = 0; step < 5; ++step)
            inverse *= 2 - n * inverse;
        minus_inverse = ~inverse + 1;
    }
    std::uint64_t reduce(wide t) const
    {
        const std::uint64_t m = static_cast<std::uint64_t>(t) * minus_inverse;
        const std::uint64_t u = static_cast<std::uint64_t>((t + wide{m} * n) >> 64);
        return u >= n ? u - n : u;
    }
    std::uint64_t multiply(std::uint64_t a, std::uint64_t b) const
    {
        return reduce(wide{a} * b);
    }
    std::uint64_t from(std::uint64_t x) const
    {
        return static_cast<std::uint64_t>((wide{x % n} << 64) % n);
    }
};

// True when n passes the strong test to base 2. A composite that passes only costs a relation.
bool probably_prime(const montgomery& m)
{
    std::uint64_t odd = m.n - 1;
    unsigned twos = 0;
    while (odd % 2 == 0) {
        odd /= 2;
        ++twos;
    }
    const std::uint64_t one = m.from(1), minus_one = m.n - one;
    std::uint64_t x = one, power = m.from(2);
    for (std::uint64_t e = odd; e; e >>= 1) {
        if (e & 1)
            x = m.multiply(x, power);
        power = m.multiply(power, power);
    }
    if (x == one || x == minus_one)
        return true;
    for (unsigned i = 1; i < twos; ++i) {
        x = m.multiply(x, x);
        if (x == minus_one)
            return true;
    }
    return false;
}

// A proper factor of odd composite n, or 0 when none turns up within the step limit.
std::uint64_t rho(const montgomery& m, std::uint64_t increment)
{
    constexpr std::uint64_t most_steps = std::uint64_t{1} << 18;
    constexpr std::uint64_t batch = 64;
    const auto step = [&](std::uint64_t x) {
        const std::uint64_t y = m.multiply(x, x) + increment;
        return y >= m.n ? y - m.n : y;
    };
    const auto distance = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; };
    std::uint64_t y = m.from(2), x = y, saved = y, product = m.from(1), g = 1;
    for (std::uint64_t r = 1; g == 1 && r < most_steps; r *= 2) {
        x = y;
        for (std::uint64_t i = 0; i < r; ++i)
            y = step(y);
        for (std::uint64_t k = 0; k < r && g == 1; k += batch) {
            saved = y;
            for (std::uint64_t i = 0; i < std::min(batch, r - k); ++i) {
                y = step(y);
                product = m.multiply(product, distance(x, y));
            }
            g = std::gcd(product, m.n);
        }
    }
    if (g == m.n) {
        // The batch overshot: step again one at a time from its start.
        do {
            saved = step(saved);
            g = std::gcd(distance(x, saved), m.n);
        } while (g == 1);
    }
    return g == 1 || g == m.n ? 0 : g;
}

} // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> siqs_split_cofactor(std::uint64_t cofactor)
{
    if (cofactor < 9 || cofactor % 2 == 0 || cofactor >> 62)
        return std::nullopt;
    const montgomery m(cofactor);
    if (probably_prime(m))
        return std::nullopt;
    for (std::uint64_t increment = 1; increment < 4; ++increment) {
        const std::uint64_t f = rho(m, m.from(increment));
        if (f)
            return std::pair{std::min(f, cofactor / f), std::max(f, cofactor / f)};
    }
    return std::nullopt;
}
