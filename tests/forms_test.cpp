// Key recovery for primes of special forms, sparse primes and primes of a near ratio: each attack
// on the keys of tests/data/formkeys.vec made for it, failing on the other kinds, and the
// complete factorisation through factorise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "factor/attacks.h"
#include "factor/factorise.h"
#include "factor/known_forms.h"
#include "factor/williams_pp1.h"
#include "stage_names.h"
#include "vectors.h"

namespace {

using factor_list = std::vector<std::pair<number, unsigned>>;

struct modulus_case {
    std::string name, attack;
    number n, e;
    factor_list factors;
};

std::vector<modulus_case> keys_of(const std::string& file)
{
    std::vector<modulus_case> cases;
    for (const auto& [section, fields] : load_vectors(file)) {
        if (section != "Keys")
            continue;
        const auto groups = split_groups(fields);
        const auto& head = groups.at(0);
        factor_list factors;
        const auto& listed = groups.at(1);
        for (std::size_t i = 0; i + 1 < listed.size(); i += 2)
            factors.emplace_back(number(listed[i]), static_cast<unsigned>(std::stoul(listed[i + 1])));
        cases.push_back({head.at(0), head.at(1), number(head.at(2)), number(head.at(3)), factors});
    }
    return cases;
}

const std::vector<modulus_case>& special_keys()
{
    static const std::vector<modulus_case> cases = keys_of("formkeys.vec");
    return cases;
}

using attack_function = std::function<std::optional<number>(const number&, const number&, deadline_type)>;

const std::map<std::string, attack_function> attacks{
    {"special", [](const number& n, const number&, deadline_type at) { return special_forms(n, at); }},
    {"sparse", [](const number& n, const number&, deadline_type at) { return sparse_primes(n, at); }},
    {"lehman", [](const number& n, const number&, deadline_type at) { return hart(n, at); }},
    {"pp1", [](const number& n, const number&, deadline_type at) { return williams_pp1(n, at); }},
    // A search of 2^32, for the test's key of 512 bits.
    {"close", [](const number& n, const number&, deadline_type at) { return close_primes(n, at, 16, 16); }},
};

const std::map<std::string, std::string> stage_names{
    {"special", "special forms"},
    {"sparse", "sparse primes"},
    {"lehman", "Hart"},
    {"pp1", "Williams p+1"},
    {"close", "close primes"},
};

bool proper_factor(const std::optional<number>& f, const number& n)
{
    return f && *f > 1 && *f < n && n % *f == 0;
}

number from_hex(const char* hex)
{
    return number(std::string("0x") + hex);
}

} // namespace

TEST(SpecialAttacks, EachFindsItsKey)
{
    for (const auto& key : special_keys()) {
        if (attacks.contains(key.attack)) {
            EXPECT_TRUE(proper_factor(attacks.at(key.attack)(key.n, key.e, no_deadline), key.n)) << key.name;
        }
    }
}

// Each attack fails on a balanced key and on keys made for the others (Hart's method generalises
// Fermat's, and Williams' p+1 finds p - 1 smooth as well, so those keys are left out).
TEST(SpecialAttacks, EachFailsOnOtherKinds)
{
    std::map<std::string, modulus_case> keys;
    for (const auto& key : special_keys())
        keys[key.name] = key;
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"special", {"balanced1024", "sparse3", "ratio997_1001", "pp1_hard"}},
        {"sparse", {"balanced1024", "fermat_number", "primorial_minus", "ratio2pn", "pp1_hard"}},
        {"lehman", {"balanced1024", "sparse3", "frp256v1_order", "pp1_hard"}},
        {"pp1", {"secp256k1_prime"}},
        {"close", {"balanced1024", "sparse3", "ratio2pn", "pp1_hard"}},
    };
    for (const auto& [attack, names] : cases) {
        for (const std::string& name : names) {
            const modulus_case& key = keys.at(name);
            EXPECT_FALSE(attacks.at(attack)(key.n, key.e, no_deadline)) << attack << " on " << name;
        }
    }
}

// Williams' p+1 runs its whole search even on a small n: it gets a few of them.
// The close primes lie beyond Fermat's method, and beyond the search when it is too short.
TEST(SpecialAttacks, ClosePrimesBeyondFermat)
{
    for (const auto& key : special_keys()) {
        if (key.name != "close512")
            continue;
        EXPECT_FALSE(fermat(key.n));
        EXPECT_FALSE(close_primes(key.n, no_deadline, 10, 10));
        EXPECT_TRUE(proper_factor(close_primes(key.n, no_deadline, 16, 16), key.n));
    }
}

TEST(SpecialAttacks, SmallInputsGiveProperFactorsOrNothing)
{
    for (int n = 0; n < 400; ++n) {
        for (const auto& [name, attack] : attacks) {
            if (name == "pp1" && n % 37 != 0)
                continue;
            const std::optional<number> f = attack(n, 65537, no_deadline);
            EXPECT_TRUE(!f || proper_factor(f, n)) << name << " " << n;
        }
    }
}

TEST(SpecialAttacks, PassedDeadlineStopsThem)
{
    const deadline_type passed_already = factor_clock::now();
    for (const auto& key : special_keys()) {
        if (attacks.contains(key.attack)) {
            EXPECT_FALSE(attacks.at(key.attack)(key.n, key.e, passed_already)) << key.name;
        }
    }
}

// A deadline that passes during the giant steps stops them: with a table of 2^10 baby steps and
// 2^22 giant steps on a 1024-bit n without close primes, the search ends long before its last
// step; a deadline already passed stops it before the first.
TEST(ClosePrimes, DeadlineStopsTheSteps)
{
    std::map<std::string, modulus_case> keys;
    for (const auto& key : special_keys())
        keys[key.name] = key;
    const number& n = keys.at("balanced1024").n;
    const std::tuple<const char*, deadline_type, std::uint64_t> cases[] = {
        {"passed", factor_clock::now(), 0},
        {"50 ms", factor_clock::now() + std::chrono::milliseconds(50), 1024},
    };
    for (const auto& [name, deadline, baby_steps] : cases) {
        close_primes_work work;
        EXPECT_FALSE(close_primes(n, deadline, 10, 22, work)) << name;
        EXPECT_EQ(work.baby_steps, baby_steps) << name;
        EXPECT_LT(work.giant_steps, std::uint64_t{1} << 22) << name;
    }
}

// When 2 has a small order modulo n, every power of 2 repeats in the table and the search cannot
// tell sums apart: it takes the gcds the order gives and stops, without a giant step. 2 has order
// 512 modulo 2^256 + 1, and 61 and 89 modulo the Mersenne primes 2^61 - 1 and 2^89 - 1, whose
// orders differ, so a gcd splits their product.
TEST(ClosePrimes, SmallOrderOfTwoEndsTheSearch)
{
    const number one = 1;
    const std::tuple<number, std::optional<number>, std::uint64_t> cases[] = {
        {(one << 256) + 1, std::nullopt, 513},
        {((one << 61) - 1) * ((one << 89) - 1), (one << 89) - 1, 61 * 89 + 1},
    };
    for (const auto& [n, factor, baby_steps] : cases) {
        close_primes_work work;
        EXPECT_EQ(close_primes(n, no_deadline, 16, 16, work), factor) << n;
        EXPECT_EQ(work.baby_steps, baby_steps) << n;
        EXPECT_EQ(work.giant_steps, 0u) << n;
        EXPECT_EQ(work.checks, 0u) << n;
    }
}

TEST(SpecialAttacks, FactoriseFindsThem)
{
    for (const auto& key : special_keys()) {
        if (!attacks.contains(key.attack))
            continue;
        const factor_result result = factorise(key.n, key.e, deadline_after(60));
        EXPECT_EQ(result.outcome, factor_outcome::found) << key.name;
        EXPECT_EQ(result.factors, key.factors) << key.name;
        // (2^1279 - 1)(2^2281 - 1) is sparse in base 2 as well, and that stage comes first.
        const std::string stage = key.name == "two_mersennes" ? "sparse primes" : stage_names.at(key.attack);
        const std::vector<std::string> names = names_of(result.stages);
        EXPECT_NE(std::find(names.begin(), names.end(), stage), names.end()) << key.name;
    }
}

// Two primes that divide different candidates of one batch: the product of the batch holds all
// of n, and the candidates are then taken one by one.
TEST(SpecialForms, BatchHoldingBothPrimesFallsBackToEachCandidate)
{
    const number p = (number(1) << 89) - 1, q = (number(1) << 127) - 1;
    const std::optional<number> f = special_forms(p * q);
    ASSERT_TRUE(proper_factor(f, p * q));
    EXPECT_TRUE(*f == p || *f == q);
}

// The table holds each number once, in hexadecimal, and a few of them are what their formula says.
TEST(SpecialForms, PublishedNumbersAreWellFormed)
{
    std::set<std::string> names;
    std::set<number> values;
    std::map<std::string, number> by_name;
    for (const published_number& entry : published_numbers()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        const number value = from_hex(entry.hex);
        EXPECT_TRUE(values.insert(value).second) << entry.name;
        EXPECT_GT(msb(value), 100u) << entry.name;
        EXPECT_EQ(value % 2, 1) << entry.name;
        by_name[entry.name] = value;
    }
    const number two = 2;
    EXPECT_EQ(by_name.at("secp256k1 field prime"), pow(two, 256) - pow(two, 32) - 977);
    EXPECT_EQ(by_name.at("Curve25519 field prime"), pow(two, 255) - 19);
    EXPECT_EQ(by_name.at("Curve448 field prime"), pow(two, 448) - pow(two, 224) - 1);
    EXPECT_EQ(by_name.at("secp521r1 field prime"), pow(two, 521) - 1);
    // The MODP primes start and end with 64 one bits.
    const number group14 = by_name.at("RFC 3526 group 14 prime");
    EXPECT_EQ(msb(group14), 2047u);
    EXPECT_EQ(group14 % pow(two, 64), pow(two, 64) - 1);
    EXPECT_EQ(group14 >> 1984, pow(two, 64) - 1);
}
