// Key recovery on records: each answer goes to the record and the ciphertext it belongs to, and a
// record whose numbers cannot split n fails alone.
#include <gtest/gtest.h>

#include "numtheory/numtheory.h"
#include "recover/broadcast.h"
#include "recover/common_modulus.h"
#include "recover/recover.h"
#include "recover/relations.h"

namespace {

number inverse_of(const number& a, const number& m)
{
    number inverse;
    getinv(a, m, inverse);
    return inverse;
}

const number p("2305843009213694963"), q("4611686018427388247"), r("1152921504606847067");

crack_record record_of(const number& n, const number& e, const std::vector<number>& messages)
{
    crack_record record;
    record.key.n = n;
    record.key.e = e;
    for (const number& m : messages)
        record.key.ciphertexts.push_back(powm(m, e, n));
    record.messages.assign(messages.size(), std::nullopt);
    record.name = "key";
    return record;
}

const across_setting unhurried{no_deadline, 1, false};

} // namespace

// Two records on one n with their messages in opposite orders: each message lands on its own
// ciphertext in each record.
TEST(RecordsAcross, CommonModulusKeepsEachMessageInItsPlace)
{
    const number n = p * q, m1 = 123456789, m2 = 987654321;
    std::vector<crack_record> records = {record_of(n, 5, {m1, m2}), record_of(n, 7, {m2, m1})};
    common_modulus_records(records, unhurried);
    EXPECT_EQ(records[0].messages, (std::vector<std::optional<number>>{m1, m2}));
    EXPECT_EQ(records[1].messages, (std::vector<std::optional<number>>{m2, m1}));
}

// Three records under e = 3 share a message; a fourth encrypted another one and gets none.
TEST(RecordsAcross, BroadcastWritesOnlyTheRecordsThatHoldTheMessage)
{
    const number m = 31337, other = 4242;
    const number primes[] = {number("2305843009213695997"), number("2305843009213697011"),
        number("2305843009213698013"), number("2305843009213699031"), number("2305843009213700149"),
        number("2305843009213701157"), number("2305843009213702163"), p};
    std::vector<crack_record> records;
    for (std::size_t i = 0; i < 8; i += 2)
        records.push_back(record_of(primes[i] * primes[i + 1], 3, {i < 6 ? m : other}));
    broadcast_records(records, unhurried);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(records[i].messages[0], m) << i;
    EXPECT_FALSE(records[3].messages[0]);
}

// dp splits off p, but q r is left composite: the record fails instead of taking q r for a prime.
TEST(RecordRelations, CrtExponentMustSplitNIntoPrimes)
{
    const number n = p * q * r, e = 65537;
    number d;
    ASSERT_TRUE(getinv(e, number((p - 1) * (q - 1) * (r - 1)), d));
    crack_record record = record_of(n, e, {});
    record.key.dp = number(d % (p - 1));
    recover_from_given(record, {no_deadline, no_deadline, 300});
    EXPECT_EQ(record.failure, "the key relations do not hold: dp does not split n with e");
    EXPECT_TRUE(record.factors.empty());
}

// A d of millions of bits stops at the deadline, with a line that says so.
TEST(RecordRelations, GivenDStopsAtTheDeadline)
{
    const number n = p * q, e = 65537;
    crack_record record = record_of(n, e, {});
    record.key.d = number(1) << 4000000;
    recover_from_given(record, {factor_clock::now(), factor_clock::now(), 5});
    EXPECT_EQ(record.failure,
        "splitting n with the given d did not end within the time budget; allow more time "
        "with MODEX_CRACK_SECONDS (now 5 s)");
}

// With the deadline already past, the attacks across records try nothing.
TEST(RecordsAcross, PastDeadlineTriesNothing)
{
    const across_setting late{factor_clock::now(), 1, false};
    const number n = p * q, m = 31337;
    std::vector<crack_record> pair = {record_of(n, 5, {m}), record_of(n, 7, {m})};
    common_modulus_records(pair, late);
    EXPECT_FALSE(pair[0].messages[0]);
    const number primes[] = {
        p, q, r, number("2305843009213695997"), number("2305843009213697011"), number("2305843009213698013")};
    std::vector<crack_record> three;
    for (std::size_t i = 0; i < 6; i += 2)
        three.push_back(record_of(primes[i] * primes[i + 1], 3, {m}));
    broadcast_records(three, late);
    EXPECT_FALSE(three[0].messages[0]);
    broadcast_records(three, unhurried);
    EXPECT_EQ(three[0].messages[0], m);
}

// One n given three times is factored once: the other records take its factors and method.
TEST(RecordsFactoring, IdenticalModuliAreFactoredOnce)
{
    const number n = p * q;
    std::vector<crack_record> records = {
        record_of(n, 65537, {}), record_of(n, 3, {}), record_of(p * r, 65537, {}), record_of(n, 65537, {})};
    int factorings = 0;
    const progress_display counting = [&](const std::string&, const work_progress&, const std::function<void()>& job) {
        ++factorings;
        job();
    };
    recover_records(records, budget_after(300), "", counting);
    EXPECT_EQ(factorings, 2);
    for (const std::size_t i : {0, 1, 3}) {
        EXPECT_EQ(records[i].failure, "") << i;
        EXPECT_EQ(records[i].factors.size(), 2U) << i;
        EXPECT_EQ(records[i].factors, records[0].factors) << i;
        EXPECT_EQ(records[i].method, i == 0 ? records[0].method : "same n as key: " + records[0].method) << i;
    }
    EXPECT_EQ(records[2].factors.size(), 2U);
}

// A record that gives d breaks the records before and after it with the same n: nothing is
// factored, and each names the record that split n.
TEST(RecordsFactoring, GivenNumbersBreakEveryRecordWithTheSameN)
{
    const number n = p * q;
    std::vector<crack_record> records = {record_of(n, 65537, {42}), record_of(n, 17, {}), record_of(n, 3, {7})};
    records[1].key.d = number(inverse_of(17, (p - 1) * (q - 1)));
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].name = "key " + std::to_string(i + 1) + " (-n)";
    int factorings = 0;
    const progress_display counting = [&](const std::string&, const work_progress&, const std::function<void()>& job) {
        ++factorings;
        job();
    };
    recover_records(records, budget_after(300), "", counting);
    EXPECT_EQ(factorings, 0);
    for (const crack_record& record : records) {
        EXPECT_EQ(record.failure, "") << record.name;
        EXPECT_EQ(record.factors, records[1].factors) << record.name;
    }
    EXPECT_EQ(records[1].method, "given d");
    EXPECT_EQ(records[0].method, "same n as key 2: given d");
    EXPECT_EQ(records[2].method, "same n as key 2: given d");
    EXPECT_EQ(finish_record(records[2]).has_value(), true);
    EXPECT_EQ(records[2].messages[0], number(7));
}

// The primes of a multi-prime key must multiply to n, checked where they are read: a third prime
// that is not n / (p q) fails with that reason.
TEST(RecordRelations, MultiPrimeKeyPrimesMustMultiplyToN)
{
    const number n = p * q * r, e = 65537;
    crack_record record = record_of(n, e, {});
    record.key.p = p;
    record.key.q = q;
    record.key.other_primes = {number("1152921504606847009")};
    recover_from_given(record, {no_deadline, no_deadline, 300});
    EXPECT_EQ(record.failure, "the key relations do not hold: the product of the primes is not n");
    EXPECT_TRUE(record.factors.empty());
    record.failure.clear();
    record.key.other_primes = {r};
    recover_from_given(record, {no_deadline, no_deadline, 300});
    EXPECT_EQ(record.failure, "");
    EXPECT_EQ(record.method, "given primes");
}

// A given d far above lambda(n) on n = p^2 q, with c = p: powers of p repeat with period lambda only
// from p^2 on, so d mod lambda alone (here 1, as e = lambda + 1) would give p instead of p^d mod n.
TEST(RecordRelations, HugeGivenDOnASquareKeepsItsFloor)
{
    const number small_p = 10007, small_q = 10009, n = small_p * small_p * small_q;
    const number lambda = small_p * (small_p - 1) * (small_q - 1) / gcd(small_p * (small_p - 1), small_q - 1);
    const number e = lambda + 1, d = 1 + lambda * 1000;
    crack_record record = record_of(n, e, {});
    record.key.d = d;
    record.key.ciphertexts = {small_p};
    record.messages = {std::nullopt};
    record.factors = {{small_p, 2}, {small_q, 1}};
    ASSERT_TRUE(finish_record(record)) << record.failure;
    EXPECT_EQ(record.messages[0], powm(small_p, d, n));
    EXPECT_NE(record.messages[0], small_p);
}
