// Roots modulo primes and prime powers, and "crack" on an e that shares a factor with lambda(n):
// known answers first, then laws over random primes, then the command as a user runs it.
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "codec/keyfile.h"
#include "numtheory/modular_roots.h"
#include "numtheory/numtheory.h"
#include "process.h"
#include "recover/roots.h"
#include "recover/unreduced.h"

namespace {

// The plain answer: every x below the modulus with x^e = c, tried one by one.
std::vector<number> roots_by_trial(const number& c, const number& e, const number& modulus)
{
    std::vector<number> roots;
    for (number x = 0; x < modulus; ++x) {
        const number power = powm(x, e, modulus);
        if (power == c % modulus)
            roots.push_back(x);
    }
    return roots;
}

number random_below(boost::random::mt19937& engine, const number& bound)
{
    boost::random::uniform_int_distribution<number> draw(0, bound - 1);
    return draw(engine);
}

// A prime of about `bits` bits that is 1 modulo `divisor`.
number prime_one_modulo(boost::random::mt19937& engine, unsigned bits, const number& divisor)
{
    for (;;) {
        const number p = (random_below(engine, number(1) << bits) | (number(1) << (bits - 1))) / divisor * divisor + 1;
        if (probable_prime(p))
            return p;
    }
}

std::vector<number> numbers(std::initializer_list<long> values)
{
    return std::vector<number>(values.begin(), values.end());
}

TEST(ModularRoots, KnownAnswers)
{
    struct known {
        long c, e, p;
        unsigned k;
        std::vector<number> roots;
    };
    const known cases[] = {
        {4, 2, 7, 1, numbers({2, 5})},
        {2, 2, 7, 1, numbers({3, 4})},
        {3, 2, 7, 1, {}}, // 3 is no square modulo 7
        {1, 3, 7, 1, numbers({1, 2, 4})},
        {0, 5, 11, 1, numbers({0})},
        {1, 4, 13, 1, numbers({1, 5, 8, 12})},
        {4, 2, 1000003, 1, numbers({2, 1000001})},
        {8, 3, 1000003, 1, numbers({2, 999, 999002})}, // 1000003 = 1 mod 3
        {4, 2, 7, 2, numbers({2, 47})},
        {1, 2, 2, 3, numbers({1, 3, 5, 7})},
        {0, 2, 3, 2, numbers({0, 3, 6})},
    };
    for (const known& test : cases) {
        SCOPED_TRACE(std::to_string(test.c) + "^(1/" + std::to_string(test.e) + ") mod " + std::to_string(test.p) +
            "^" + std::to_string(test.k));
        const auto roots = roots_modulo_prime_power(test.c, test.e, test.p, test.k, 1000);
        ASSERT_TRUE(roots);
        EXPECT_EQ(*roots, test.roots);
    }
}

TEST(ModularRoots, TooManyRootsOrAPrimeFactorOutOfReachGiveNothing)
{
    // 1 has gcd(e, p - 1) = 1000002 roots modulo p = 1000003 for e = p - 1.
    EXPECT_FALSE(roots_modulo_prime(1, 1000002, 1000003, 1000));
    // r = 2^41 + 477 and 2r + 1 are prime: the r-th roots of 1 are few enough to list, but a
    // logarithm in a group of prime order r is beyond reach.
    const number r = (number(1) << 41) + 477;
    EXPECT_FALSE(roots_modulo_prime(1, r, 2 * r + 1, std::size_t(1) << 42));
    EXPECT_EQ(roots_modulo_prime(1, 2, 2 * r + 1, 8), numbers({1, 2 * 2199023256029l}));
}

// Every root is one, the roots ascend, x itself is among them, and a prime gives gcd(e, p - 1).
TEST(ModularRoots, LawsOverRandomPrimes)
{
    boost::random::mt19937 engine(33);
    const number exponents[] = {2, 3, 4, 6, 8, 17, 30, 257, 4919, 65537};
    // Lifting every root of a large gcd(e, p - 1) costs seconds for nothing more.
    constexpr std::size_t lifted_at_most = 300;
    for (int trial = 0; trial < 60; ++trial) {
        const number e = exponents[trial % std::size(exponents)];
        const unsigned bits = 40 + 10 * static_cast<unsigned>(trial % 20);
        // Half the primes have e | p - 1, the rest whatever gcd they happen to have.
        const number p = trial % 2 ? prime_one_modulo(engine, bits, e) : prime_one_modulo(engine, bits, 2);
        const number x = 1 + random_below(engine, p - 1);
        const number c = powm(x, e, p);
        SCOPED_TRACE("p = " + p.str() + ", e = " + e.str() + ", x = " + x.str());
        const auto roots = roots_modulo_prime(c, e, p, 1 << 20);
        ASSERT_TRUE(roots);
        EXPECT_EQ(roots->size(), static_cast<std::size_t>(gcd(e, p - 1)));
        EXPECT_TRUE(std::is_sorted(roots->begin(), roots->end()));
        EXPECT_TRUE(std::adjacent_find(roots->begin(), roots->end()) == roots->end());
        EXPECT_TRUE(std::binary_search(roots->begin(), roots->end(), x));
        for (const number& root : *roots)
            ASSERT_EQ(powm(root, e, p), c);
        // Modulo p^2 by Hensel's lift: as many roots, each a root there.
        if (roots->size() > lifted_at_most)
            continue;
        const number square = p * p;
        const number c2 = powm(x, e, square);
        const auto lifted = roots_modulo_prime_power(c2, e, p, 2, 1 << 20);
        ASSERT_TRUE(lifted);
        EXPECT_EQ(lifted->size(), roots->size());
        EXPECT_TRUE(std::binary_search(lifted->begin(), lifted->end(), x));
        for (const number& root : *lifted)
            ASSERT_EQ(powm(root, e, square), c2);
    }
}

// Small primes and their powers, every residue: the same roots as trial.
TEST(ModularRoots, EqualTheRootsByTrialOnSmallModuli)
{
    const std::pair<long, unsigned> moduli[] = {{2, 1}, {2, 5}, {3, 3}, {5, 2}, {7, 2}, {13, 1}, {1031, 1}, {1033, 1}};
    for (const auto& [p, k] : moduli) {
        const number modulus = pow(number(p), k);
        for (const long e : {1, 2, 3, 4, 6, 8, 43}) {
            for (number c = 0; c < std::min(modulus, number(300)); ++c) {
                SCOPED_TRACE(
                    c.str() + "^(1/" + std::to_string(e) + ") mod " + std::to_string(p) + "^" + std::to_string(k));
                const auto roots = roots_modulo_prime_power(c, e, p, k, 100000);
                ASSERT_TRUE(roots);
                ASSERT_EQ(*roots, roots_by_trial(c, e, modulus));
            }
        }
    }
}

TEST(RootsModuloN, EveryPlausibleRootReEncrypts)
{
    boost::random::mt19937 engine(4919);
    const number e = 17;
    const number p = prime_one_modulo(engine, 96, e), q = prime_one_modulo(engine, 96, e);
    const number n = p * q;
    const number m = number("0x666c61677b31377d"); // "flag{17}"
    const number c = powm(m, e, n);
    const root_search_result found = plausible_roots({{std::min(p, q), 1}, {std::max(p, q), 1}}, e, c, 2, no_deadline);
    EXPECT_EQ(found.failure, "");
    EXPECT_EQ(found.count, 289);
    EXPECT_EQ(found.roots, std::vector<number>{m});
    // The same search on one thread and on two gives the same roots.
    EXPECT_EQ(plausible_roots({{std::min(p, q), 1}, {std::max(p, q), 1}}, e, c, 1, no_deadline).roots, found.roots);
}

TEST(RootsModuloN, PrintableTextAndPadding)
{
    EXPECT_TRUE(printable_text("flag{x}\n"));
    EXPECT_FALSE(printable_text(""));
    EXPECT_FALSE(printable_text(std::string("fl\0g", 4)));
    EXPECT_FALSE(printable_text("caf\xC3\xA9"));
}

TEST(Unreduced, ExactRootBelowNOnly)
{
    const number n = 3233; // 61 * 53
    EXPECT_EQ(unreduced_root(n, 3, number(200) * 200 * 200), number(200));
    EXPECT_FALSE(unreduced_root(n, 3, number(200) * 200 * 200 + 1)); // no exact cube
    EXPECT_FALSE(unreduced_root(n, 3, number(5000) * 5000 * 5000));  // its root is not below n
    EXPECT_FALSE(unreduced_root(n, 3, 27));                          // below n: reduced already
    EXPECT_FALSE(unreduced_root(n, 1, 5000));
}

// A ciphertext file not below n is taken only for a reading that is an exact power, the first
// such in the reader's order; otherwise it is refused with the same words as before.
TEST(Unreduced, CiphertextFileReadingsKeepTheirOrder)
{
    const number n = 100;
    const auto any = [](const number&) { return true; };
    const auto only_4096 = [](const number& c) { return c == 4096; };
    const auto none = [](const number&) { return false; };
    EXPECT_EQ(read_ciphertext_file("1000\n", n, "x.txt", any), number(1000)); // decimal, then hex
    EXPECT_EQ(read_ciphertext_file("1000\n", n, "x.txt", only_4096), number(4096));
    EXPECT_EQ(read_ciphertext_file("42", n, "x.txt", none), number(42)); // below n: as before
    EXPECT_EQ(read_ciphertext_file(std::string("\x01\x00\x00", 3), number(200), "x.bin", any), number(65536));
    try {
        read_ciphertext_file("1000\n", n, "x.txt", none);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "the ciphertext file x.txt, read as decimal or as hex, is not below n");
    }
}

// A key whose e = 30 leaves 900 roots, three of them text ("ab", "_}Zs^", "\r:$/nj"): each is
// written, in increasing order, and standard error says how many.
const char* const several_roots = "n = 19762257716491\ne = 30\np = 4311871\nq = 4583221\nc = 15973062686156\n";

TEST(CrackRoots, SeveralPlausibleRootsAreEachWrittenInIncreasingOrder)
{
    const std::string warning = "modex: crack: warning: key 1 (standard input): 3 e-th roots of the ciphertext "
                                "standard input are printable text or valid padding; each is written, in increasing "
                                "order\n";
    const run_result plain = run_modex({"crack", "-"}, several_roots);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "ab\n_}Zs^\n\r:$/nj\n");
    EXPECT_EQ(plain.err, warning);
    const run_result dump = run_modex({"crack", "-", "--dump"}, several_roots);
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out,
        "n = 19762257716491\ne = 30\np = 4311871\nq = 4583221\nm = 24930\nm = 410124972894\nm = 14543366352490\n"
        "method = given p and q; every e-th root modulo n\n");
    EXPECT_EQ(dump.err, warning);
}

TEST(CrackRoots, NoPrivateKeyFileWithoutAPrivateExponent)
{
    const run_result result = run_modex({"crack", "-", "--private"}, several_roots);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
        "modex: crack: key 1 (standard input): e has no inverse modulo phi(n), so there is no private exponent: they "
        "share a factor\n");
}

} // namespace
