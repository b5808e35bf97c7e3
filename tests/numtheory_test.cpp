// The digit-wise transform and the solver: known answers, then laws over random values.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "numtheory/numtheory.h"
#include "numtheory/solvedio.h"
#include "reference.h"
#include "scoped_threads.h"
#include "vectors.h"

namespace {

number random_bits(boost::random::mt19937& engine, unsigned bits)
{
    boost::random::uniform_int_distribution<number> draw(0, (number(1) << bits) - 1);
    return draw(engine);
}

} // namespace

TEST(Cryptcore, KnownAnswers)
{
    for (const auto& [section, fields] : load_vectors("cryptcore.vec")) {
        const number n(fields[0]), e(fields[1]), data(fields[2]);
        EXPECT_EQ(cryptcore(n, e, data), number(fields[3])) << n << " " << e << " " << data;
    }
}

TEST(Cryptcore, RejectsModuliBelowTwo)
{
    EXPECT_THROW(cryptcore(1, 3, 5), std::domain_error);
    EXPECT_THROW(cryptcore(0, 3, 5), std::domain_error);
}

// The divide-and-conquer transform equals the digit-by-digit loop for prime, composite,
// prime-power and RSA-like moduli from 2 to 4096 bits, data from one digit to many, and
// exponents 0, 1, small and large.
TEST(CryptcoreProperties, FastEqualsPlain)
{
    boost::random::mt19937 engine(42);
    const std::vector<number> fixed_moduli = {2, 3, 4, 8, 12, 33, 35, 243, 3233, 65536, number(1) << 64};
    std::vector<number> moduli = fixed_moduli;
    for (const unsigned bits : {5u, 17u, 64u, 65u, 200u, 1024u, 4096u})
        moduli.push_back(random_bits(engine, bits) | (number(1) << (bits - 1)));
    for (const number& n : moduli) {
        const unsigned n_bits = msb(n) + 1;
        for (const unsigned data_bits : {1u, n_bits - 1, n_bits, 3 * n_bits, 17 * n_bits + 5, 4100u}) {
            const number data = random_bits(engine, data_bits);
            for (const number& e : {number(0), number(1), number(3), number(65537), random_bits(engine, n_bits)})
                ASSERT_EQ(cryptcore(n, e, data), ref_cryptcore(n, e, data)) << n << " " << e << " " << data;
        }
    }
}

TEST(CryptcoreProperties, ZeroDigitsInsideAndOnTop)
{
    // Data with long runs of zero digits, including a top block that starts with zeros.
    const number n = 1000003;
    number data = 1;
    for (int i = 0; i < 40; ++i)
        data *= n;
    data += 5 * n * n + 1;
    for (const number& e : {number(0), number(1), number(7)})
        EXPECT_EQ(cryptcore(n, e, data), ref_cryptcore(n, e, data)) << e;
}

// The result never depends on the thread count. Data exactly n^(2^k) and just below it sit on
// the edge of the power table, where a wrong comparison would lose or invent a digit.
TEST(CryptcoreProperties, EveryThreadCountEqualsPlain)
{
    boost::random::mt19937 engine(7);
    std::vector<number> moduli = {2, 3233};
    for (const unsigned bits : {64u, 521u})
        moduli.push_back(random_bits(engine, bits) | (number(1) << (bits - 1)));
    for (const int threads : {1, 2, 3, 8}) {
        const scoped_threads use(threads);
        for (const number& n : moduli) {
            for (const unsigned k : {1u, 2u, 5u, 7u}) {
                const number edge = pow(n, 1u << k);
                const number random_data = random_bits(engine, msb(edge) + 1);
                for (const number& data : {number(edge - 1), edge, number(edge + 1), random_data}) {
                    for (const number& e : {number(0), number(1), number(65537), random_bits(engine, msb(n) + 1)})
                        ASSERT_EQ(cryptcore(n, e, data), ref_cryptcore(n, e, data))
                            << threads << " threads, " << n << " " << e << " " << data;
                }
            }
        }
    }
}

// The Chinese remainder path equals the plain transform, for digits divisible by p, by q and
// by both (zero), and for exponents that are 0 modulo p - 1; a composite argument or p = q
// takes the plain path.
TEST(CryptcoreCrt, EqualsPlainTransform)
{
    struct crt_case {
        number p, q, d;
        std::vector<number> digits; // least significant first
    };
    const number big_p("18446744073709551557"); // 2^64 - 59
    const number big_q("18446744073709551533"); // 2^64 - 83
    const crt_case cases[] = {
        {61, 53, 2753, {61, 53, 0, 122, 1, 3232, 61 * 52, 53 * 60}}, {53, 61, 2753, {61, 53, 0, 122, 1, 3232}},
        {61, 53, 60, {61, 53, 0, 5, 3232}},      // d = 0 mod (p - 1)
        {61, 53, 60 * 52, {61, 53, 0, 5, 3232}}, // d = 0 mod both
        {61, 53, 1, {61, 53, 0, 5, 3232}},       // d = 1: the identity
        {2, 3, 1, {1, 2, 3, 4, 5, 0, 5}},        // p - 1 = 1
        {2, 65537, 7, {2, 65537, 0, 131073, 3}},
        {big_p, big_q, 65537, {big_p, big_q, 0, big_p * 3, big_p * big_q - 1, 12345}},
        {15, 7, 11, {15, 7, 0, 3, 104, 50}}, // composite p: the plain path
        {61, 61, 2753, {61, 0, 5, 3720}},    // p = q: the plain path
        {4, 9, 5, {4, 9, 3, 6, 35}},         // both composite
    };
    for (const int threads : {1, 2}) {
        const scoped_threads use(threads);
        for (const crt_case& c : cases) {
            const number n = c.p * c.q;
            number data = 0;
            for (auto digit = c.digits.rbegin(); digit != c.digits.rend(); ++digit)
                data = data * n + *digit;
            // Enough digits that the halves run as tasks of their own.
            for (int copy = 0; copy < 5; ++copy)
                data = data * pow(n, static_cast<unsigned>(c.digits.size())) + data;
            EXPECT_EQ(cryptcore_crt(c.p, c.q, c.d, data), ref_cryptcore(n, c.d, data))
                << threads << " threads, " << c.p << " " << c.q << " " << c.d;
        }
    }
}

TEST(Solvedio, KnownAnswers)
{
    for (const auto& [section, fields] : load_vectors("solvedio.vec")) {
        const number a(fields[0]), b(fields[1]);
        number x = 99;
        number y = 99;
        const bool solved = fields[2] == "true";
        ASSERT_EQ(solvedio(a, b, x, y), solved) << a << " " << b;
        EXPECT_EQ(x, solved ? number(fields[3]) : number(99)) << a << " " << b;
        EXPECT_EQ(y, solved ? number(fields[4]) : number(99)) << a << " " << b;
    }
}

TEST(Getinv, KnownAnswers)
{
    for (const auto& [section, fields] : load_vectors("getinv.vec")) {
        const number a(fields[0]), m(fields[1]);
        number out = 99;
        const bool found = fields[2] == "true";
        ASSERT_EQ(getinv(a, m, out), found) << a << " " << m;
        EXPECT_EQ(out, found ? number(fields[3]) : number(99)) << a << " " << m;
    }
}

TEST(GetinvProperties, AgreesWithPlainInverse)
{
    boost::random::mt19937 engine(3);
    for (const unsigned bits : {2u, 8u, 64u, 521u, 2048u, 4096u}) {
        for (int round = 0; round < 40; ++round) {
            const number m = random_bits(engine, bits) + 1;
            number a = random_bits(engine, bits + 3);
            if (round % 2)
                a = -a;
            number out = -7;
            const number expected = ref_inverse(a, m);
            ASSERT_EQ(getinv(a, m, out), expected >= 0) << a << " " << m;
            if (expected < 0)
                continue;
            ASSERT_EQ(out, expected);
            ASSERT_TRUE(out >= 0 && out < m);
            ASSERT_EQ(((a * out - 1) % m), 0);
        }
    }
}

// The inverse of numbers of 200,000 bits in a child process whose address space may grow by
// 160 MiB: a solver that kept every remainder would need about 1.4 GB.
TEST(Getinv, MemoryStaysLinear)
{
    if (MODEX_SLOW_BUILD)
        GTEST_SKIP() << "the cap does not fit a sanitized build, and cpp_int takes minutes";
    boost::random::mt19937 engine(3);
    const number m = random_bits(engine, 200000) | (number(1) << 199999);
    const number a = random_bits(engine, 199990) | 1;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{160} << 20);
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
        number inverse;
        const bool found = getinv(a, m, inverse);
        _exit(found == (gcd(a, m) == 1) && (!found || (a * inverse) % m == 1) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
