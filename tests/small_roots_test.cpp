// Small roots modulo N (Coppersmith's method): a stereotyped message, a broadcast with linear
// padding combined by the CRT, roots beyond the reach, and the deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "factor/lattice/small_roots.h"
#include "keygen/keygen.h"
#include "numtheory/numtheory.h"

namespace {

using polynomial = std::vector<number>;

number modulus(unsigned prime_bits, std::uint32_t seed)
{
    key_engine engine(seed);
    number n, e, d;
    makekey(prime_bits, true, engine, n, e, d);
    return n;
}

number binomial(unsigned n, unsigned k)
{
    number result = 1;
    for (unsigned i = 1; i <= k; ++i)
        result = result * (n - k + i) / i;
    return result;
}

number power_mod(const number& base, unsigned e, const number& n)
{
    number result = 1;
    for (unsigned i = 0; i < e; ++i)
        result = result * base % n;
    return result;
}

// (a x + b)^e - c modulo n, lowest coefficient first.
polynomial linear_power(const number& a, const number& b, unsigned e, const number& c, const number& n)
{
    polynomial f;
    for (unsigned i = 0; i <= e; ++i)
        f.push_back(binomial(e, i) * power_mod(a, i, n) % n * power_mod(b, e - i, n) % n);
    f[0] = ((f[0] - c) % n + n) % n;
    return f;
}

number value_mod(const polynomial& f, const number& x, const number& n)
{
    number value = 0;
    for (std::size_t i = f.size(); i-- > 0;)
        value = (value * x + f[i]) % n;
    return value;
}

// A message of known bytes around `unknown_bits` unknown ones, `shift` bits from its end, under
// e = 3: the polynomial (K + 2^shift x)^3 - c and the unknown x.
struct stereotyped {
    number n, x;
    polynomial f;
};

stereotyped stereotyped_message(unsigned prime_bits, unsigned unknown_bits, unsigned shift, std::uint32_t seed)
{
    const number n = modulus(prime_bits, seed);
    const number known = (number(1) << (2 * prime_bits - 8)) / 3; // 0101... below n's top byte
    const number run = ((number(1) << unknown_bits) - 1) << shift;
    const number x =
        (number(0x9e3779b97f4a7c15ULL) * (number(1) << (unknown_bits - 64)) + seed) % (number(1) << unknown_bits);
    const number message = (known & ~run) | (x << shift);
    const number c = power_mod(message, 3, n);
    return {n, x, linear_power(number(1) << shift, known & ~run, 3, c, n)};
}

deadline_type in_seconds(int seconds)
{
    return factor_clock::now() + std::chrono::seconds(seconds);
}

TEST(SmallRoots, StereotypedMessageNearTheReach)
{
    // One lattice reaches 327 bits at 1024 bits (of the bound 341); 300 take dimension 17.
    for (const unsigned shift : {0u, 96u}) {
        const stereotyped case_ = stereotyped_message(512, 300, shift, 7 + shift);
        const auto x = small_root(case_.f, case_.n, 300, in_seconds(60));
        ASSERT_TRUE(x) << "shift " << shift;
        EXPECT_EQ(*x, case_.x) << "shift " << shift;
    }
}

TEST(SmallRoots, BroadcastWithLinearPaddingAcrossThreeRecords)
{
    // Three records of one 400-bit secret x under e = 3, each padded as a_i x + b_i: each
    // polynomial made monic modulo its n_i, then combined by the CRT into one monic one modulo
    // the 1536-bit product, whose root x is below a third of its size.
    const number x = (number(1) << 399) + 0x5eed;
    number N = 1;
    std::vector<number> moduli;
    std::vector<polynomial> monic;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const number n = modulus(256, 100 + i);
        const number a = (number(1) << 440) + 17 * i + 1, b = number(0xabcdef) << (200 + 9 * i);
        const number c = power_mod(a * x + b, 3, n);
        polynomial f = linear_power(a, b, 3, c, n);
        number inverse;
        ASSERT_TRUE(getinv(f.back(), n, inverse));
        for (number& coefficient : f)
            coefficient = coefficient * inverse % n;
        moduli.push_back(n);
        monic.push_back(f);
        N *= n;
    }
    polynomial combined(4, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        const number rest = N / moduli[i];
        number inverse;
        ASSERT_TRUE(getinv(rest % moduli[i], moduli[i], inverse));
        const number unit = rest * inverse % N; // 1 modulo n_i, 0 modulo the others
        for (std::size_t k = 0; k < 4; ++k)
            combined[k] = (combined[k] + unit * monic[i][k]) % N;
    }
    ASSERT_EQ(combined[3], 1);
    const auto found = small_root(combined, N, 400, in_seconds(60));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, x);
}

TEST(SmallRoots, BeyondTheReachGivesNothingAndNeverAWrongRoot)
{
    const unsigned reach = small_root_reach_bits(1024, 3);
    EXPECT_LT(reach, small_root_bound_bits(1024, 3));
    EXPECT_FALSE(small_root_plan_for(1024, 3, small_root_bound_bits(1024, 3) + 1));
    // A plan that claims 290 bits for a root of 330: nothing, or a root that is one.
    const stereotyped beyond = stereotyped_message(512, 330, 40, 11);
    EXPECT_FALSE(small_root(beyond.f, beyond.n, small_root_bound_bits(1024, 3) + 1, in_seconds(60)));
    const auto x = small_root(beyond.f, beyond.n, 290, in_seconds(60));
    if (x) {
        EXPECT_LT(*x, number(1) << 290);
        EXPECT_EQ(value_mod(beyond.f, *x, beyond.n), 0);
    }
    // A polynomial with no small root at all.
    polynomial none = beyond.f;
    none[0] = (none[0] + 1) % beyond.n;
    EXPECT_FALSE(small_root(none, beyond.n, 250, in_seconds(60)));
}

TEST(SmallRoots, PlansGuessTopBitsOnlyBeyondOneLattice)
{
    for (const unsigned n_bits : {1024u, 2048u}) {
        for (const unsigned degree : {3u, 5u, 17u}) {
            const unsigned reach = small_root_reach_bits(n_bits, degree);
            const auto within = small_root_plan_for(n_bits, degree, reach);
            ASSERT_TRUE(within) << n_bits << " " << degree;
            EXPECT_EQ(within->guessed, 0u);
            EXPECT_EQ(within->dimension, degree * within->m + within->t);
            const auto above = small_root_plan_for(n_bits, degree, reach + 1);
            EXPECT_TRUE(!above || above->guessed > 0) << n_bits << " " << degree;
        }
    }
}

TEST(SmallRoots, FewBitsAreGuessedAlone)
{
    // Below a handful of bits trying every value is cheaper than any lattice; of several roots
    // the smallest is the answer.
    const number n = modulus(256, 3);
    ASSERT_EQ(small_root_plan_for(512, 3, 4)->dimension, 0u);
    const polynomial with_zero{0, 45, -14, 1}; // (x - 5) (x - 9) x
    EXPECT_EQ(small_root(with_zero, n, 4, in_seconds(60)), number(0));
    const polynomial three{-495, 199, -25, 1}; // (x - 5) (x - 9) (x - 11)
    EXPECT_EQ(small_root(three, n, 4, in_seconds(60)), number(5));
    EXPECT_FALSE(small_root(three, n, 2, in_seconds(60)));
}

TEST(SmallRoots, PassedDeadlineGivesNothingQuickly)
{
    // Passed, and one too short for the plan's estimate: neither starts the child.
    const stereotyped case_ = stereotyped_message(512, 300, 0, 7);
    EXPECT_FALSE(small_root(case_.f, case_.n, 300, factor_clock::now() - std::chrono::seconds(1)));
    EXPECT_FALSE(small_root(case_.f, case_.n, 300, factor_clock::now() + std::chrono::milliseconds(1)));
}

} // namespace
