// Key generation: the primality predicate on external vectors, key invariants, determinism
// from the seed, and a broken random source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <boost/multiprecision/miller_rabin.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "keygen/keygen.h"
#include "scoped_threads.h"

namespace {

// The state words are seed, seed + 1, ... times a large odd constant; from the word at
// `changed` on (if any) they are scrambled by another constant.
key_engine seeded_engine(std::uint32_t seed, std::size_t changed = key_engine::state_size)
{
    key_engine engine;
    std::uint32_t counter = seed;
    std::size_t word = 0;
    seed_engine(engine, [&] { return (counter++ * 2654435761u) ^ (word++ >= changed ? 0x5bd1e995u : 0u); });
    return engine;
}

} // namespace

TEST(Wishprime, SmallValues)
{
    for (int n = 0; n < 200; ++n) {
        bool prime = n >= 2;
        for (int f = 2; f * f <= n; ++f)
            prime = prime && n % f != 0;
        EXPECT_EQ(wishprime(n), prime) << n;
    }
}

// External vectors: Carmichael numbers and composites built to fool Miller-Rabin with few bases.
TEST(Wishprime, PrimalityVectors)
{
    const std::filesystem::path path = std::filesystem::path(MODEX_SHARED_DATA) / "primality_test.json";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not here";
    std::ifstream file(path);
    std::stringstream json;
    json << file.rdbuf();
    const std::string text = json.str();
    int checked = 0;
    // Each case holds "value": "<hex>" followed by "result": "<verdict>".
    auto string_after = [&text](const std::string& key, std::size_t& at) {
        at = text.find("\"" + key + "\"", at);
        if (at == std::string::npos)
            return std::string();
        const std::size_t open = text.find('"', text.find(':', at) + 1);
        const std::size_t close = text.find('"', open + 1);
        at = close + 1;
        return text.substr(open + 1, close - open - 1);
    };
    for (std::size_t at = 0;;) {
        const std::string hex = string_after("value", at);
        if (at == std::string::npos)
            break;
        const std::string result = string_after("result", at);
        // Big-endian two's complement: a leading digit of 8 or more is negative, outside the domain.
        if (result == "acceptable" || hex.empty() || std::stoi(hex.substr(0, 1), nullptr, 16) >= 8)
            continue;
        const number value("0x" + hex);
        if (MODEX_SLOW_BUILD && value.str().size() > 40)
            continue;
        EXPECT_EQ(wishprime(value), result == "valid") << value;
        ++checked;
    }
    if (!MODEX_SLOW_BUILD) {
        EXPECT_EQ(checked, 303);
    }
}

TEST(Makekey, FinishedKeysHoldTheirInvariants)
{
    for (const unsigned bits : {2u, 3u, 4u, 8u, 17u, 64u, 256u}) {
        for (const bool fixed : {true, false}) {
            if (bits == 2 && !fixed)
                continue;
            key_engine engine = seeded_engine(bits * 2 + fixed);
            number n, e, d;
            makekey(bits, fixed, engine, n, e, d);
            // Recover p and q by trial division for small keys, else check through the listing's laws.
            const number low = number(1) << (bits - 1);
            const number high = (number(1) << bits) - 1;
            ASSERT_GE(msb(n) + 1, 2 * bits - 1);
            ASSERT_LE(msb(n) + 1, 2 * bits);
            if (fixed) {
                EXPECT_EQ(e, 65537);
            }
            if (bits > 17)
                continue;
            number p = low;
            while (n % p != 0)
                ++p;
            const number q = n / p;
            const number phi = (p - 1) * (q - 1);
            EXPECT_TRUE(p != q && p <= high && q >= low && q <= high) << p << " " << q;
            EXPECT_TRUE(wishprime(p) && wishprime(q)) << p << " " << q;
            if (!fixed) {
                EXPECT_TRUE(e >= 2 && e <= phi - 1) << e;
            }
            EXPECT_EQ(gcd(e, phi), 1);
            EXPECT_TRUE(d >= 1 && d <= phi - 1) << d;
            EXPECT_EQ((e * d) % phi, 1 % phi);
        }
    }
}

TEST(Makekey, LargeKeysInvertTheExponent)
{
    key_engine engine = seeded_engine(99);
    number n, e, d;
    makekey(128, false, engine, n, e, d);
    // Without the primes: every message below n comes back (e*d = 1 mod phi).
    for (const number& m : {number(2), number(12345), number(n - 2)}) {
        const number c = powm(m, e, n);
        EXPECT_EQ(powm(c, d, n), m);
    }
}

TEST(Makekey, SameSeedSameKey)
{
    for (const bool fixed : {true, false}) {
        key_engine first = seeded_engine(5);
        key_engine second = seeded_engine(5);
        key_engine other = seeded_engine(6);
        // The same first word as seed 5, the others changed: an engine seeded from its first
        // word alone would make the same key.
        key_engine late = seeded_engine(5, 1);
        number n1, e1, d1, n2, e2, d2, n3, e3, d3, n4, e4, d4;
        makekey(64, fixed, first, n1, e1, d1);
        makekey(64, fixed, second, n2, e2, d2);
        makekey(64, fixed, other, n3, e3, d3);
        makekey(64, fixed, late, n4, e4, d4);
        EXPECT_EQ(n1, n2);
        EXPECT_EQ(e1, e2);
        EXPECT_EQ(d1, d2);
        EXPECT_NE(n1, n3);
        EXPECT_NE(n1, n4);
    }
}

// Candidates are screened in batches on several threads; the engine still ends where the
// accepted candidate left it, so the key is the same for every thread count.
TEST(Makekey, SameSeedSameKeyOnEveryThreadCount)
{
    for (const bool fixed : {true, false}) {
        std::vector<number> keys;
        for (const int threads : {1, 2, 3}) {
            const scoped_threads use(threads);
            key_engine engine = seeded_engine(11);
            number n, e, d;
            makekey(256, fixed, engine, n, e, d);
            // What the engine gives next shows it stopped at the same place.
            keys.insert(keys.end(), {n, e, d, number(engine())});
        }
        for (std::size_t i = 4; i < keys.size(); ++i)
            EXPECT_EQ(keys[i], keys[i % 4]) << fixed << " " << i;
    }
}

TEST(Makekey, SmallFixedKeysAreKnown)
{
    const std::tuple<unsigned, int, int> cases[] = {{2, 6, 1}, {3, 35, 17}, {4, 143, 113}};
    for (const auto& [bits, modulus, inverse] : cases) {
        key_engine engine = seeded_engine(bits);
        number n, e, d;
        makekey(bits, true, engine, n, e, d);
        EXPECT_EQ(n, modulus);
        EXPECT_EQ(e, 65537);
        EXPECT_EQ(d, inverse);
    }
}

// With this seed the first two 20-bit primes are 973801 and 917519 = 14 * 65537 + 1, so 65537
// has no inverse modulo phi: new primes are drawn and a working key still comes out.
TEST(Makekey, FixedExponentWithoutInverseDrawsNewPrimes)
{
    key_engine premise = seeded_engine(329557);
    boost::random::uniform_int_distribution<number> candidates(number(1) << 19, (number(1) << 20) - 1);
    const auto next_prime = [&] {
        number candidate;
        do
            candidate = candidates(premise);
        while (!wishprime(candidate));
        return candidate;
    };
    ASSERT_EQ(next_prime(), 973801);
    ASSERT_EQ(next_prime(), 917519);

    key_engine engine = seeded_engine(329557);
    number n, e, d;
    makekey(20, true, engine, n, e, d);
    EXPECT_NE(n, number(973801) * 917519);
    EXPECT_EQ(e, 65537);
    ASSERT_GE(d, 1);
    for (const number& m : {number(2), number(65536), number(n - 1)})
        EXPECT_EQ(powm(powm(m, e, n), d, n), m);
}

TEST(SeedEngine, BrokenSourceFailsWithAClearMessage)
{
    key_engine engine;
    int calls = 0;
    try {
        seed_engine(engine, [&calls]() -> std::uint32_t {
            if (++calls > 10)
                throw std::runtime_error("device gone");
            return 1;
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cannot read the system random source: device gone");
    }
}
