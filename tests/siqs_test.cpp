// The quadratic sieve: known factorisations, the same factor on any thread count, relations
// that do not verify kept out of the matrix, the deadline, and the linear algebra alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "factor/gmp_bridge.h"
#include "factor/siqs/gf2_solve.h"
#include "factor/siqs/siqs.h"
#include "factor/siqs/siqs_internal.h"
#include "vectors.h"

namespace {

struct semiprime {
    std::string name;
    number n, p, q;
};

std::vector<semiprime> semiprimes(const std::vector<std::string>& sections)
{
    std::vector<semiprime> cases;
    for (const auto& [section, fields] : load_vectors("siqs.vec")) {
        if (std::find(sections.begin(), sections.end(), section) != sections.end())
            cases.push_back(
                {fields.at(0) + " digits", number(fields.at(1)), number(fields.at(2)), number(fields.at(3))});
    }
    return cases;
}

// The slower builds factor only the smaller moduli.
std::vector<semiprime> semiprimes()
{
    return MODEX_SLOW_BUILD ? semiprimes({"Small"}) : semiprimes({"Small", "Large"});
}

// 52 digits (48 in the slower builds): some hundred polynomials and thousands of relations.
const semiprime& medium_case()
{
    static const std::vector<semiprime> cases = semiprimes({"Small"});
    return cases.at(MODEX_SLOW_BUILD ? 2 : 3);
}

void expect_factored(const std::vector<semiprime>& cases)
{
    for (const semiprime& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> percent{0};
        const auto factor = siqs_factor(c.n, 2, deadline_after(60), &percent);
        ASSERT_TRUE(factor.has_value());
        EXPECT_TRUE(*factor == c.p || *factor == c.q);
        EXPECT_EQ(percent.load(), 100);
    }
}

TEST(Siqs, FactorsKnownSemiprimes)
{
    expect_factored(semiprimes());
}

// 64 and 70 digits take tens of seconds: run with --gtest_also_run_disabled_tests.
TEST(Siqs, DISABLED_FactorsLargerSemiprimes)
{
    expect_factored(semiprimes({"Larger"}));
}

TEST(Siqs, SameRunOnOneTwoAndThreeThreads)
{
    const semiprime& c = medium_case();
    const siqs_outcome one = siqs_run(c.n, 1, deadline_after(60));
    ASSERT_TRUE(one.factor.has_value());
    for (const int threads : {2, 3}) {
        SCOPED_TRACE(threads);
        const siqs_outcome many = siqs_run(c.n, threads, deadline_after(60));
        ASSERT_TRUE(many.factor.has_value());
        EXPECT_EQ(*many.factor, *one.factor);
        EXPECT_EQ(many.relations_kept, one.relations_kept);
        EXPECT_EQ(many.polynomials, one.polynomials);
    }
}

TEST(Siqs, SmallFactorsAndTinyInputs)
{
    // A prime of the factor base dividing n, an even n, and one below the sieve's sizes.
    const number big("1000000000000000000000000000000000000000000000000000000000007");
    for (const number& n : {number(big * 101), number(big * 2), number(number(1000003) * 999983)}) {
        SCOPED_TRACE(n.str());
        const auto factor = siqs_factor(n, 2, deadline_after(30));
        ASSERT_TRUE(factor.has_value());
        EXPECT_GT(*factor, 1);
        EXPECT_LT(*factor, n);
        EXPECT_EQ(n % *factor, 0);
    }
}

TEST(Siqs, PrimesAndPowersGiveNothingAtOnce)
{
    const number prime("84555348386373772059100723739257313");
    for (const number& n : {prime, number(prime * prime), number(prime * prime * prime)}) {
        SCOPED_TRACE(n.str());
        EXPECT_FALSE(siqs_factor(n, 2, deadline_after(600)).has_value());
    }
}

TEST(Siqs, DeadlinePassedGivesNothing)
{
    const semiprime c = semiprimes().back();
    EXPECT_FALSE(siqs_factor(c.n, 2, deadline_after(0)).has_value());
    EXPECT_FALSE(siqs_factor(c.n, 2, deadline_after(0.05)).has_value());
}

// Relations that a worker got wrong: one changed in each work unit, in a different way each time.
TEST(Siqs, RelationsThatDoNotVerifyAreRejected)
{
    const semiprime& c = medium_case();
    std::size_t spoiled = 0;
    const siqs_tamper spoil = [&](std::size_t unit, std::vector<siqs_relation>& relations) {
        if (relations.empty())
            return;
        siqs_relation& r = relations.front();
        switch (unit % 5) {
        case 0: r.primes.back() = r.primes.back() == 1 ? 2 : 1; break; // a wrong prime
        case 1: r.primes.push_back(1); break;                          // a prime too many
        case 2: r.y.back() ^= 1; break;                                // a wrong y
        case 3: r.large1 = r.large1 == 1 ? 3 : r.large1 + 2; break;    // a wrong large prime
        default: r.primes.push_back(1u << 30); break;                  // outside the base
        }
        ++spoiled;
    };
    const siqs_outcome outcome = siqs_run(c.n, 2, deadline_after(60), nullptr, spoil);
    ASSERT_TRUE(outcome.factor.has_value());
    EXPECT_TRUE(*outcome.factor == c.p || *outcome.factor == c.q);
    EXPECT_GT(spoiled, 0u);
    EXPECT_EQ(outcome.relations_rejected, spoiled);

    const siqs_outcome clean = siqs_run(c.n, 2, deadline_after(60));
    EXPECT_EQ(clean.relations_rejected, 0u);
}

TEST(Siqs, RelationCheckCatchesEachKindOfError)
{
    const semiprime c = semiprimes().front();
    std::vector<siqs_relation> sample;
    siqs_run(c.n, 1, deadline_after(60), nullptr, [&](std::size_t, std::vector<siqs_relation>& relations) {
        if (sample.empty() && !relations.empty())
            sample.push_back(relations.front());
    });
    ASSERT_EQ(sample.size(), 1u);
    // The base of the run itself, rebuilt the same way, checks the relation it made.
    const unsigned bits = static_cast<unsigned>(mpz_sizeinbase(to_mpz(c.n).get_mpz_t(), 2));
    const siqs_base base = siqs_make_base(to_mpz(c.n), siqs_params_for(bits)).base;
    const siqs_relation good = sample.front();
    EXPECT_TRUE(siqs_relation_verifies(base, good));
    auto bad = good;
    bad.primes.clear();
    EXPECT_FALSE(siqs_relation_verifies(base, bad));
    bad = good;
    bad.primes.push_back(0); // the sign flipped
    EXPECT_FALSE(siqs_relation_verifies(base, bad));
    bad = good;
    bad.large2 = base.large_bound; // a large prime out of bounds, even if the product held
    EXPECT_FALSE(siqs_relation_verifies(base, bad));
    bad = good;
    bad.y.clear();
    EXPECT_FALSE(siqs_relation_verifies(base, bad));
}

// The positions (A, polynomial, x) of the relations found over the first polynomials of the A
// values given, one polynomial at a time: y = |A x + B|.
std::set<std::tuple<std::size_t, std::uint32_t, long>> positions_found(
    const siqs_base& base, const std::vector<siqs_a_choice>& choices, std::uint32_t polys)
{
    std::set<std::tuple<std::size_t, std::uint32_t, long>> found;
    siqs_scratch scratch;
    const std::atomic<bool> stop{false};
    for (std::size_t a = 0; a < choices.size(); ++a) {
        for (std::uint32_t j = 0; j < std::min(polys, siqs_polys_per_a(choices[a])); ++j) {
            const auto relations = siqs_sieve_unit(base, {choices[a], j, 1}, scratch, deadline_after(30), stop);
            const std::size_t last = choices[a].size() - 1;
            const std::uint32_t gray = j ^ (j >> 1);
            mpz_class b = scratch.b_parts[last];
            for (std::size_t l = 0; l < last; ++l)
                b += (gray >> l & 1) ? -scratch.b_parts[l] : scratch.b_parts[l];
            for (const siqs_relation& relation : relations) {
                EXPECT_TRUE(siqs_relation_verifies(base, relation));
                mpz_class y;
                mpz_import(y.get_mpz_t(), relation.y.size(), 1, 1, 1, 0, relation.y.data());
                mpz_class ax = y - b;
                if (!mpz_divisible_p(ax.get_mpz_t(), scratch.a.get_mpz_t()))
                    ax = -y - b;
                EXPECT_TRUE(mpz_divisible_p(ax.get_mpz_t(), scratch.a.get_mpz_t()));
                const mpz_class x = ax / scratch.a;
                found.emplace(a, j, x.get_si());
            }
        }
    }
    return found;
}

TEST(Siqs, BucketsOfFewAndOfManyBlocks)
{
    // The bucket ends are kept in one register up to 4 blocks, in two up to 8, in a list beyond.
    // With the same polynomials and threshold, the positions that two intervals share give the
    // same relations: the wider one finds exactly the narrower one's there, and more beyond.
    const semiprime& c = medium_case();
    const mpz_class n = to_mpz(c.n);
    siqs_params params = siqs_params_for(static_cast<unsigned>(mpz_sizeinbase(n.get_mpz_t(), 2)));
    params.primes = 6000; // primes up to about 130,000: most are bucket primes
    params.blocks = 4;
    const siqs_setup narrowest = siqs_make_base(n, params);
    ASSERT_FALSE(narrowest.factor.has_value());
    siqs_a_source source = siqs_make_a_source(narrowest.base);
    const std::vector<siqs_a_choice> choices{
        siqs_a_at(source, narrowest.base, 0), siqs_a_at(source, narrowest.base, 1)};
    std::set<std::tuple<std::size_t, std::uint32_t, long>> previous;
    long previous_half = 0;
    for (const unsigned blocks : {4u, 6u, 9u}) {
        SCOPED_TRACE(blocks);
        params.blocks = blocks;
        siqs_setup setup = siqs_make_base(n, params);
        setup.base.threshold = narrowest.base.threshold;
        const auto found = positions_found(setup.base, choices, 16);
        std::set<std::tuple<std::size_t, std::uint32_t, long>> shared;
        for (const auto& position : found)
            if (-previous_half <= std::get<2>(position) && std::get<2>(position) < previous_half)
                shared.insert(position);
        if (blocks > 4) {
            EXPECT_EQ(shared, previous);
            EXPECT_GT(found.size(), previous.size() + previous.size() / 4);
        }
        previous = found;
        previous_half = static_cast<long>(blocks) * siqs_block_bytes / 2;
    }
    EXPECT_GT(previous.size(), 100u);
}

TEST(Siqs, RootsSameFromTheInverseTableAndWithout)
{
    // The inverses of the primes of A come from the base's table, or are worked out for a prime
    // outside it: the polynomials' roots, and so the relations, are the same either way.
    const semiprime& c = medium_case();
    const mpz_class n = to_mpz(c.n);
    const siqs_setup setup =
        siqs_make_base(n, siqs_params_for(static_cast<unsigned>(mpz_sizeinbase(n.get_mpz_t(), 2))));
    ASSERT_FALSE(setup.factor.has_value());
    const siqs_base& with_table = setup.base;
    ASSERT_LT(with_table.q_inverse_first, with_table.q_inverse_end);
    siqs_a_source source = siqs_make_a_source(with_table);
    std::vector<siqs_a_choice> choices{siqs_a_at(source, with_table, 0), siqs_a_at(source, with_table, 1)};
    siqs_a_choice outside = choices[0]; // its largest prime replaced by one past the table
    auto q = static_cast<std::uint32_t>(with_table.q_inverse_end);
    while (with_table.root[q] == 0)
        ++q;
    outside.back() = q;
    choices.push_back(outside);
    siqs_base without_table = with_table;
    without_table.q_inverse.clear();
    without_table.q_inverse_first = without_table.q_inverse_end = 0;
    const auto found = positions_found(with_table, choices, 8);
    EXPECT_EQ(positions_found(without_table, choices, 8), found);
    EXPECT_GT(found.size(), 20u);
}

TEST(Siqs, LargePrimeHitsSameWithAndWithoutVectors)
{
    // Primes above the interval, their roots moved by a step (both ways) or not at all: the AVX2
    // form moves the same roots and lists the same hits in the same order, with any tail.
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("avx2")) {
        GTEST_SKIP() << "no AVX2";
    }
    constexpr std::uint32_t length = 4 * siqs_block_bytes;
    std::mt19937 random(7);
    for (const std::size_t count : {0u, 5u, 8u, 61u, 400u}) {
        std::vector<std::uint32_t> prime(count), delta(count), root1(count), root2(count);
        for (std::size_t i = 0; i < count; ++i) {
            prime[i] = length + 1 + 2 * (random() % (4 * length)); // near the interval: many hits
            delta[i] = random() % prime[i];
            root1[i] = random() % prime[i];
            root2[i] = random() % prime[i];
        }
        for (const int step : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << count << " primes, step " << step);
            const std::uint32_t* moved_by = step ? delta.data() : nullptr;
            std::vector<std::uint32_t> scalar1 = root1, scalar2 = root2, vector1 = root1, vector2 = root2;
            std::vector<std::uint32_t> scalar_root(2 * count + 8), scalar_index(2 * count + 8);
            std::vector<std::uint32_t> vector_root(2 * count + 8), vector_index(2 * count + 8);
            const std::size_t first = count > 3 ? 3 : 0; // an odd start, as a chunk of the base may have
            const std::size_t hits = siqs_collect_large_hits(false, first, count, prime.data(), moved_by, step == 2,
                length, scalar1.data(), scalar2.data(), scalar_root.data(), scalar_index.data());
            ASSERT_EQ(siqs_collect_large_hits(true, first, count, prime.data(), moved_by, step == 2, length,
                          vector1.data(), vector2.data(), vector_root.data(), vector_index.data()),
                hits);
            EXPECT_EQ(vector1, scalar1);
            EXPECT_EQ(vector2, scalar2);
            scalar_root.resize(hits);
            vector_root.resize(hits);
            scalar_index.resize(hits);
            vector_index.resize(hits);
            EXPECT_EQ(vector_root, scalar_root);
            EXPECT_EQ(vector_index, scalar_index);
            for (std::size_t h = 0; h < hits; ++h)
                ASSERT_LT(scalar_root[h], length);
            // As the bucket entries of one block, the same hits from the same starting roots.
            std::vector<std::uint32_t> wanted(hits);
            for (std::size_t h = 0; h < hits; ++h)
                wanted[h] = scalar_index[h] << siqs_block_shift | (scalar_root[h] & (siqs_block_bytes - 1));
            for (const bool vector : {false, true}) {
                std::vector<std::uint32_t> again1 = root1, again2 = root2, entries(2 * count + 8);
                ASSERT_EQ(siqs_collect_large_entries(vector, first, count, prime.data(), moved_by, step == 2, length,
                              again1.data(), again2.data(), entries.data()),
                    hits);
                entries.resize(hits);
                EXPECT_EQ(entries, wanted) << vector;
                EXPECT_EQ(again1, scalar1);
            }
            EXPECT_GE(hits, count / 4); // the primes are at most five times the interval
        }
    }
#else
    GTEST_SKIP() << "x86-64 only";
#endif
}

TEST(Siqs, CofactorsSplitIntoTheirTwoPrimes)
{
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> products{
        {1000003, 1000033}, {65537, 4294967291}, {16777213, 16777213}, {2147483629, 2147483647}, {3, 5}};
    for (const auto& [p, q] : products) {
        SCOPED_TRACE(p);
        const auto split = siqs_split_cofactor(p * q);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(split->first, p);
        EXPECT_EQ(split->second, q);
    }
    // Primes, even numbers, the tiny and those past 62 bits are never split.
    for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{1000003} * 2,
             std::uint64_t{4294967291}, (std::uint64_t{1} << 61) - 1, (std::uint64_t{1} << 62) + 1})
        EXPECT_FALSE(siqs_split_cofactor(n).has_value()) << n;
}

// With two large primes allowed, the sieve keeps values whose cofactor splits; the cycles of the
// graph of large primes give combinations in which every large prime is squared, and enough of
// them give the factor.
TEST(Siqs, DoubleLargePrimeRelationsCombineIntoTheFactor)
{
    const semiprime& c = medium_case();
    const mpz_class n = to_mpz(c.n);
    siqs_params params = siqs_params_for(static_cast<unsigned>(mpz_sizeinbase(n.get_mpz_t(), 2)));
    params.double_large = true;
    const siqs_setup setup = siqs_make_base(n, params);
    ASSERT_FALSE(setup.factor.has_value());
    const siqs_base& base = setup.base;
    siqs_a_source source = siqs_make_a_source(base);
    siqs_scratch scratch;
    siqs_collection collection;
    std::size_t doubles = 0;
    for (std::size_t a = 0; a < 5000 && collection.fulls + collection.cycles < base.prime.size() + 64; ++a) {
        const siqs_a_choice& choice = siqs_a_at(source, base, a);
        const std::atomic<bool> stop{false};
        for (siqs_relation& relation :
            siqs_sieve_unit(base, {choice, 0, siqs_polys_per_a(choice)}, scratch, deadline_after(30), stop)) {
            ASSERT_TRUE(siqs_relation_verifies(base, relation));
            doubles += relation.large2 != 1;
            siqs_add(collection, std::move(relation));
        }
    }
    EXPECT_GT(doubles, 0u);
    const auto combinations = siqs_combinations(collection);
    EXPECT_EQ(combinations.size(), collection.fulls + collection.cycles);
    std::size_t with_doubles = 0;
    for (const auto& combination : combinations) {
        std::map<std::uint64_t, unsigned> count;
        bool has_double = false;
        for (const std::size_t r : combination) {
            const siqs_relation& relation = collection.relations.at(r);
            ++count[relation.large1];
            ++count[relation.large2];
            has_double = has_double || relation.large2 != 1;
        }
        with_doubles += has_double;
        for (const auto& [prime, times] : count)
            EXPECT_TRUE(prime == 1 || times % 2 == 0) << prime;
    }
    EXPECT_GT(with_doubles, 0u);
    const auto factor = siqs_finish(base, collection, deadline_after(60));
    ASSERT_TRUE(factor.has_value());
    EXPECT_TRUE(from_mpz(*factor) == c.p || from_mpz(*factor) == c.q);
}

// The rows of each set sum to zero over GF(2).
bool sums_to_zero(const std::vector<std::vector<std::uint32_t>>& rows, const std::vector<std::size_t>& set)
{
    std::multiset<std::uint32_t> columns;
    for (const std::size_t r : set)
        columns.insert(rows.at(r).begin(), rows.at(r).end());
    for (const std::uint32_t c : columns)
        if (columns.count(c) % 2 != 0)
            return false;
    return !set.empty();
}

TEST(Gf2, SmallMatrixWithKnownDependencies)
{
    // Rows 0+1+2 and 3+4+5 cancel; row 6 holds a column no other has; row 7 repeats a column.
    const std::vector<std::vector<std::uint32_t>> rows{{0, 1}, {1, 2}, {0, 2}, {3}, {3, 4, 5, 5}, {4}, {6, 0}, {7, 7}};
    const auto sets = gf2_dependencies(rows, 8, 64, no_deadline);
    // Row 7 is zero by itself; with the two triples, three independent sets span all others.
    ASSERT_EQ(sets.size(), 3u);
    std::set<std::vector<std::size_t>> spanned;
    for (unsigned mask = 1; mask < 8; ++mask) {
        std::set<std::size_t> sum;
        for (unsigned k = 0; k < 3; ++k)
            if (mask >> k & 1)
                for (const std::size_t r : sets[k])
                    if (!sum.erase(r))
                        sum.insert(r);
        spanned.insert(std::vector<std::size_t>(sum.begin(), sum.end()));
    }
    for (const std::vector<std::size_t>& expected : {std::vector<std::size_t>{7}, {0, 1, 2}, {3, 4, 5}})
        EXPECT_TRUE(spanned.contains(expected));
    for (const auto& set : sets) {
        EXPECT_TRUE(sums_to_zero(rows, set));
        EXPECT_FALSE(std::find(set.begin(), set.end(), 6) != set.end());
    }
}

TEST(Gf2, NoDependencyInIndependentRows)
{
    const std::vector<std::vector<std::uint32_t>> rows{{0}, {0, 1}, {0, 1, 2}, {2, 3}, {3}};
    // Five rows of rank four: the one dependency is rows 1 to 4.
    const auto sets = gf2_dependencies(rows, 4, 64, no_deadline);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets.front(), (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_TRUE(gf2_dependencies({{0}, {1}, {0, 1, 2}}, 3, 64, no_deadline).empty());
}

// The rank of the rows over GF(2), by plain elimination on bit rows.
std::size_t rank_of(const std::vector<std::vector<std::uint32_t>>& rows, std::size_t columns)
{
    const std::size_t words = (columns + 63) / 64;
    std::vector<std::vector<std::uint64_t>> bits;
    for (const auto& row : rows) {
        std::vector<std::uint64_t> b(words, 0);
        for (const std::uint32_t c : row)
            b[c / 64] ^= std::uint64_t{1} << (c % 64);
        bits.push_back(std::move(b));
    }
    std::size_t rank = 0;
    for (std::size_t c = 0; c < columns && rank < bits.size(); ++c) {
        const std::uint64_t bit = std::uint64_t{1} << (c % 64);
        std::size_t pivot = rank;
        while (pivot < bits.size() && !(bits[pivot][c / 64] & bit))
            ++pivot;
        if (pivot == bits.size())
            continue;
        std::swap(bits[rank], bits[pivot]);
        for (std::size_t r = 0; r < bits.size(); ++r)
            if (r != rank && (bits[r][c / 64] & bit))
                for (std::size_t w = 0; w < words; ++w)
                    bits[r][w] ^= bits[rank][w];
        ++rank;
    }
    return rank;
}

// Shaped like the sieve's matrices: a few heavy columns (the small primes) in every row and
// light ones that the elimination before the dense step takes away, two, three or more rows at
// a time. Every dependency survives it: as many independent sets as the nullity, each summing to zero.
TEST(Gf2, EliminationOfLightColumnsKeepsEveryDependency)
{
    std::mt19937_64 random(11);
    for (const std::size_t columns : {60u, 400u, 1500u}) {
        SCOPED_TRACE(columns);
        std::vector<std::vector<std::uint32_t>> rows(columns + 10);
        for (auto& row : rows) {
            for (int k = 0; k < 4; ++k)
                row.push_back(static_cast<std::uint32_t>(random() % 12));
            for (int k = 0; k < 3; ++k)
                row.push_back(static_cast<std::uint32_t>(12 + random() % (columns - 12)));
        }
        const std::size_t nullity = rows.size() - rank_of(rows, columns);
        const auto sets = gf2_dependencies(rows, columns, 500, no_deadline);
        EXPECT_EQ(sets.size(), nullity);
        std::vector<std::vector<std::uint32_t>> as_rows;
        for (const auto& set : sets) {
            EXPECT_TRUE(sums_to_zero(rows, set));
            as_rows.emplace_back(set.begin(), set.end());
        }
        EXPECT_EQ(rank_of(as_rows, rows.size()), sets.size());
    }
}

TEST(Gf2, RandomSparseMatricesGiveTheNullity)
{
    std::mt19937_64 random(7);
    for (const std::size_t columns : {10u, 70u, 200u}) {
        SCOPED_TRACE(columns);
        std::vector<std::vector<std::uint32_t>> rows(columns + 20);
        for (auto& row : rows)
            for (int k = 0; k < 6; ++k)
                row.push_back(static_cast<std::uint32_t>(random() % columns));
        const auto sets = gf2_dependencies(rows, columns, 200, no_deadline);
        EXPECT_GE(sets.size(), 20u);
        std::set<std::vector<std::size_t>> distinct(sets.begin(), sets.end());
        EXPECT_EQ(distinct.size(), sets.size());
        for (const auto& set : sets)
            EXPECT_TRUE(sums_to_zero(rows, set));
    }
    EXPECT_TRUE(gf2_dependencies({{0, 1}}, 2, 8, deadline_after(0)).empty());
}

} // namespace
