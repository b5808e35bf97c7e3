// Franklin and Reiter's related messages: the message from two ciphertexts whose plaintexts an
// affine map relates, nothing from unrelated ones, and a factor of n when the gcd meets one; and
// Coppersmith's short pads, whose difference is a small root of a resultant.
#include <gtest/gtest.h>

#include <cmath>

#include "recover/franklin_reiter.h"
#include "recover/short_pad.h"

namespace {

const number p("95097065754048712493019462230827768523616324208853691743435754128633565197411"),
    q("82756395837922100221912995381274835605028981364556470710313671298509184143621"), n = p * q;
const number message("31415926535897932384626433832795028841971693993751058209749445923078164062862");

number reduced(const number& value)
{
    return (value % n + n) % n;
}

related_ciphertext encrypted(const number& m, unsigned e, const number& a, const number& b)
{
    return {e, a, b, powm(reduced(a * m + b), number(e), n)};
}

struct relation_case {
    unsigned e1;
    number a1, b1;
    unsigned e2;
    number a2, b2;
};

} // namespace

// The plain case (m and m + 1), an affine pair on both sides with a negative b, and exponents
// that differ: each gives the message.
TEST(FranklinReiter, FindsTheMessageOfTwoRelatedCiphertexts)
{
    const relation_case cases[] = {
        {3, 1, 0, 3, 1, 1},
        {17, 1, 0, 17, 1, 1},
        {3, 5, 7, 3, number("123456789012345678901234567890"), -42},
        {17, 1, 0, 17, 65537, number("271828182845904523536028747135266249775724709369995")},
        {3, 1, 0, 5, 2, 3},
        {257, 1, 0, 257, 1, 1},
    };
    for (const relation_case& c : cases) {
        const related_ciphertext first = encrypted(message, c.e1, c.a1, c.b1),
                                 second = encrypted(message, c.e2, c.a2, c.b2);
        EXPECT_EQ(franklin_reiter(n, first, second, no_deadline), message) << c.e1 << " " << c.a2 << " " << c.b2;
    }
}

// Ciphertexts of two unrelated messages, or one relation twice, give nothing, never a wrong
// message; so do exponents out of reach and a degenerate modulus.
TEST(FranklinReiter, GivesNothingWhenTheMessagesAreNotRelatedSo)
{
    const related_ciphertext first = encrypted(message, 3, 1, 0);
    EXPECT_EQ(franklin_reiter(n, first, encrypted(message + 2, 3, 1, 1), no_deadline), std::nullopt);
    EXPECT_EQ(franklin_reiter(n, first, first, no_deadline), std::nullopt);
    EXPECT_EQ(
        franklin_reiter(n, encrypted(message, 17, 1, 0), encrypted(message + 5, 17, 3, 4), no_deadline), std::nullopt);
    related_ciphertext beyond = first;
    beyond.e = largest_related_exponent + 1;
    EXPECT_EQ(franklin_reiter(n, beyond, first, no_deadline), std::nullopt);
    beyond.e = 0;
    EXPECT_EQ(franklin_reiter(n, first, beyond, no_deadline), std::nullopt);
    EXPECT_EQ(franklin_reiter(1, first, first, no_deadline), std::nullopt);
}

// An offset that is a multiple of p makes the polynomials agree modulo p: the gcd meets a
// leading coefficient with no inverse, and that gives p, in the plain gcd (e = 3) and the
// half-gcd (e = 257). A multiplier sharing q gives q at once.
TEST(FranklinReiter, GivesTheFactorThatALeadingCoefficientShares)
{
    for (const unsigned e : {3, 257}) {
        const related_answer offset =
            franklin_reiter_answer(n, encrypted(message, e, 1, 0), encrypted(message, e, 1, p), no_deadline);
        EXPECT_EQ(offset.message, std::nullopt) << e;
        EXPECT_EQ(offset.factor, p) << e;
    }
    const related_answer multiplier =
        franklin_reiter_answer(n, encrypted(message, 3, 1, 0), encrypted(message, 3, 2 * q, 1), no_deadline);
    EXPECT_EQ(multiplier.message, std::nullopt);
    EXPECT_EQ(multiplier.factor, q);
}

// A deadline that has passed gives nothing before any work; one that passes while the child
// works (degree 65537 takes seconds) gives nothing too, the child killed.
TEST(FranklinReiter, GivesNothingAtTheDeadline)
{
    const related_ciphertext first = encrypted(message, 257, 1, 0), second = encrypted(message, 257, 1, 1);
    EXPECT_EQ(franklin_reiter(n, first, second, factor_clock::now() - std::chrono::seconds(1)), std::nullopt);
    EXPECT_EQ(franklin_reiter(n, encrypted(message, 65537, 1, 0), encrypted(message, 65537, 1, 1),
                  factor_clock::now() + std::chrono::milliseconds(50)),
        std::nullopt);
}

// The cost grows with the degree and with n, and is infinite out of reach.
TEST(FranklinReiter, CostGrowsWithTheDegreeAndTheModulus)
{
    EXPECT_LT(franklin_reiter_seconds(2048, 3, 3), franklin_reiter_seconds(2048, 257, 3));
    EXPECT_LT(franklin_reiter_seconds(2048, 257, 257), franklin_reiter_seconds(2048, 65537, 65537));
    EXPECT_LT(franklin_reiter_seconds(1024, 65537, 65537), franklin_reiter_seconds(2048, 65537, 65537));
    EXPECT_TRUE(std::isinf(franklin_reiter_seconds(2048, largest_related_exponent + 1, 3)));
}

// Two 40-bit pads on one message under e = 3: the resultant has degree 9 and vanishes at their
// difference, the lattice's small root gives it (negative, then positive), and the gcd then gives
// both padded messages.
TEST(ShortPad, FindsThePaddedMessageFromTheResultantsSmallRoot)
{
    const number r1("1034567890123"), r2("98765432101"), m1 = message * (number(1) << 40) + r1,
                                                         m2 = message * (number(1) << 40) + r2;
    const number c1 = powm(m1, number(3), n), c2 = powm(m2, number(3), n);
    const std::optional<std::vector<number>> polynomial = short_pad_polynomial(n, 3, c1, c2, no_deadline);
    ASSERT_TRUE(polynomial);
    ASSERT_EQ(polynomial->size(), 10u);
    number value = 0;
    for (auto i = polynomial->size(); i-- > 0;)
        value = (value * (r2 - r1) + (*polynomial)[i]) % n;
    EXPECT_EQ(value, 0);
    EXPECT_EQ(short_pad(n, 3, c1, c2, 40, lattice_small_roots, no_deadline), (padded_pair{m1, m2}));
    EXPECT_EQ(short_pad(n, 3, c2, c1, 40, lattice_small_roots, no_deadline), (padded_pair{m2, m1}));
}

// A finder that answers a wrong root, an exponent out of reach and a passed deadline give nothing.
TEST(ShortPad, GivesNothingForAWrongRootOrOutOfReach)
{
    const number m1 = message * 1024 + 5, c1 = powm(m1, number(3), n), c2 = powm(m1 + 7, number(3), n);
    const small_root_finder wrong = [](const std::vector<number>&, const number&, unsigned, deadline_type) {
        return std::vector<number>{6, -7};
    };
    EXPECT_EQ(short_pad(n, 3, c1, c2, 10, wrong, no_deadline), std::nullopt);
    EXPECT_EQ(short_pad(n, 3, c1, c2, 10, lattice_small_roots, no_deadline), (padded_pair{m1, m1 + 7}));
    EXPECT_EQ(short_pad_polynomial(n, largest_short_pad_exponent + 2, c1, c2, no_deadline), std::nullopt);
    EXPECT_EQ(
        short_pad(n, 3, c1, c2, 10, lattice_small_roots, factor_clock::now() - std::chrono::seconds(1)), std::nullopt);
}

// The pads' reach grows with n and shrinks with e; an exponent out of reach has none, and the
// plan for pads within the reach exists where one beyond it does not.
TEST(ShortPad, ReachGrowsWithTheModulus)
{
    EXPECT_LT(short_pad_reach_bits(1024, 3), short_pad_reach_bits(2048, 3));
    EXPECT_LT(short_pad_reach_bits(2048, 5), short_pad_reach_bits(2048, 3));
    EXPECT_LT(short_pad_reach_bits(2048, 3), 2048u / 9);
    EXPECT_EQ(short_pad_reach_bits(2048, largest_short_pad_exponent + 1), 0u);
    EXPECT_TRUE(short_pad_plan(2048, 3, short_pad_reach_bits(2048, 3)));
    EXPECT_FALSE(short_pad_plan(2048, 3, 2048 / 9));
}
