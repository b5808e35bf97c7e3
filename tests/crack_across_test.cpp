// "crack" across records as a user runs it: a CTF dump of one message under three keys, small
// exponents, a common modulus, Håstad's broadcast, shared primes, and the audit of many keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "process.h"
#include "vectors.h"

namespace {

using fields_list = std::vector<std::vector<std::string>>;

fields_list section(const std::string& file, const std::string& wanted)
{
    fields_list cases;
    for (const auto& [name, fields] : load_vectors(file)) {
        if (name == wanted)
            cases.push_back(fields);
    }
    return cases;
}

std::string data_file(const std::string& name)
{
    return std::string(MODEX_TEST_DATA) + "/" + name;
}

std::string file_text(const std::string& name)
{
    std::ifstream file(data_file(name));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The values of the `name = value` lines of a dump, in order.
std::vector<std::string> dump_values(const std::string& out, const std::string& name)
{
    std::vector<std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + " = "))
            values.push_back(line.substr(name.size() + 3));
    }
    return values;
}

child_setup with_environment(std::string name, std::string value)
{
    return [name, value] { setenv(name.c_str(), value.c_str(), 1); };
}

TEST(CrackAcross, CtfDumpOfOneMessageUnderThreeKeys)
{
    const run_result plain = run_modex({"crack", data_file("ctf-broadcast.txt")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    const std::string flag = "flag{three_moduli_one_message}\n";
    EXPECT_EQ(plain.out, flag + flag + flag);
    const run_result dump = run_modex({"crack", data_file("ctf-broadcast.txt"), "--dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump_values(dump.out, "method"), std::vector<std::string>(3, "Håstad's broadcast with 3 keys"));
}

TEST(CrackAcross, SmallExponentCommonModulusAndBroadcastFromTheCommandLine)
{
    for (const auto& fields : section("multikey.vec", "SmallExponent")) {
        SCOPED_TRACE(fields.at(0));
        const run_result result =
            run_modex({"crack", "-n", fields.at(1), "-e", fields.at(2), "-c", fields.at(3), "--dump"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(dump_values(result.out, "m"), std::vector<std::string>{fields.at(4)});
        EXPECT_EQ(dump_values(result.out, "method"),
            std::vector<std::string>{"small exponent: m^e = c + " + fields.at(5) + " n"});
    }
    for (const auto& fields : section("multikey.vec", "CommonModulus")) {
        SCOPED_TRACE(fields.at(0));
        const run_result result = run_modex({"crack", "-n", fields.at(1), "-e", fields.at(2), "-c", fields.at(3), "-n",
            fields.at(1), "-e", fields.at(4), "-c", fields.at(5), "--dump"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(dump_values(result.out, "m"), std::vector<std::string>(2, fields.at(6)));
        EXPECT_EQ(dump_values(result.out, "method"),
            (std::vector<std::string>{"common modulus with key 2 (-n)", "common modulus with key 1 (-n)"}));
    }
    for (const auto& fields : section("multikey.vec", "Hastad")) {
        SCOPED_TRACE(fields.at(0));
        const auto groups = split_groups(fields);
        std::vector<std::string> args{"crack", "--dump"};
        for (std::size_t i = 1; i < groups.size(); ++i)
            args.insert(args.end(), {"-n", groups[i].at(0), "-e", groups[0].at(1), "-c", groups[i].at(1)});
        const run_result result = run_modex(args);
        EXPECT_EQ(result.status, 0) << result.err;
        // The modulus that shares a prime is split by the batch GCD and decrypts with its key.
        EXPECT_EQ(dump_values(result.out, "m"), std::vector<std::string>(groups.size() - 1, groups[0].at(2)));
    }
}

TEST(CrackAcross, SharedPrimesAmongFiftyKeys)
{
    std::string moduli;
    std::set<std::string> expected;
    for (const auto& fields : section("multikey.vec", "SharedPrimes")) {
        moduli += fields.at(0) + "\n";
        if (fields.at(3) != "none" && fields.at(3) != "same")
            expected.insert(fields.at(0));
    }
    const run_result result = run_modex({"crack", "--audit", "-"}, moduli);
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> broken = dump_values(result.out, "n");
    EXPECT_EQ(std::set<std::string>(broken.begin(), broken.end()), expected);
    EXPECT_EQ(broken.size(), expected.size());
    EXPECT_EQ(result.err, "modex: crack: 7 of 50 keys broken: 7 share a prime\n");
}

TEST(CrackAcross, AuditOfBareIntegersBreaksExactlyTheWeakKeys)
{
    std::set<std::string> expected;
    std::map<std::string, std::string> methods{
        {"shared", "shared prime"}, {"close", "Fermat"}, {"power", "perfect power"}, {"small", "trial division"}};
    std::vector<std::string> expected_methods;
    for (const auto& fields : section("audit-moduli.vec", "Moduli")) {
        if (fields.at(2) != "none") {
            expected.insert(fields.at(1));
            expected_methods.push_back(methods.at(fields.at(2)));
        }
    }
    std::string first_out;
    for (const char* threads : {"1", "2", "3"}) {
        SCOPED_TRACE(threads);
        const run_result result = run_modex(
            {"crack", "--audit", data_file("audit-moduli.txt")}, "", -1, with_environment("MODEX_THREADS", threads));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err,
            "modex: crack: 5 of 13 keys broken: 2 share a prime, 1 has a small factor, 1 is a perfect power, 1 "
            "has close primes\n");
        const std::vector<std::string> broken = dump_values(result.out, "n");
        EXPECT_EQ(std::set<std::string>(broken.begin(), broken.end()), expected);
        EXPECT_EQ(dump_values(result.out, "method"), expected_methods);
        if (first_out.empty())
            first_out = result.out;
        EXPECT_EQ(result.out, first_out);
    }
    // Sound keys only: nothing broken is no error.
    const std::string sound = file_text("audit-moduli.txt").substr(0, file_text("audit-moduli.txt").find('\n') + 1);
    const run_result none = run_modex({"crack", "--audit", "-"}, sound);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "modex: crack: 0 of 1 key broken\n");
}

// One modulus is enough for an audit: the small primes are a leaf of its batch GCD, so a small
// factor is found with no other key to share a prime with.
TEST(CrackAcross, AuditOfOneModulusFindsItsSmallFactor)
{
    // The small prime times the first prime after 2^128 + 200.
    const std::pair<std::string, std::string> cases[] = {
        {"3", "1020847100762815390390123822295304635187"},
        {"65537", "22301085480897544079999181647255793292083473"},
        {"1048573", "356810902329389207449181102238551489077312717"},
    };
    for (const auto& [small, n] : cases) {
        const run_result result = run_modex({"crack", "--audit", "-n", n});
        EXPECT_EQ(result.status, 0) << small;
        EXPECT_EQ(result.err, "modex: crack: 1 of 1 key broken: 1 has a small factor\n") << small;
        EXPECT_EQ(dump_values(result.out, "p"), std::vector<std::string>{small}) << small;
    }
}

// Two or three bare integers whose first is the largest read as n, e and c, but not in an audit,
// which asks for moduli: each is a key of its own.
TEST(CrackAcross, AuditReadsTwoOrThreeIntegersAsModuli)
{
    // 3 times the first prime after 2^128 + 200, then 3 * 1000003 and 7 * 1000033.
    const std::string moduli = "1020847100762815390390123822295304635187\n3000009\n7000231\n";
    const run_result result = run_modex({"crack", "--audit", "-"}, moduli);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "modex: crack: 3 of 3 keys broken: 3 have a small factor\n");
    EXPECT_EQ(dump_values(result.out, "p"), (std::vector<std::string>{"3", "3", "7"}));
}

// A list of bare moduli has no size cap but memory: it is read line by line. Past 64 MiB (here
// of comment lines, which cost no key) the same list is audited as a short one, from a file or
// standard input; any other file that large is refused with the cap's line.
TEST(CrackAcross, AuditOfAListBeyondTheFileCap)
{
    const std::string padding = std::string(64, '#') + "\n";
    std::string comments;
    while (comments.size() <= (std::size_t(64) << 20))
        comments += padding;
    // 3 times a prime, and the prime 2^256 - 189.
    const std::string moduli = "1020847100762815390390123822295304635187\n"
                               "115792089237316195423570985008687907853269984665640564039457584007913129639747";
    const std::string summary = "modex: crack: 1 of 2 keys broken: 1 has a small factor\n";
    const std::string path = "audit-beyond-the-cap.txt";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"-", moduli + "\n" + comments, summary},
        {"-", comments + moduli, summary},
        {path, comments + moduli + "\n", summary},
        {"-", comments + "n = 35\n",
            "modex: crack: standard input is larger than 64 MiB, the limit for key and ciphertext files\n"},
        {path, comments + "n = 35\n",
            "modex: crack: '" + path + "' is larger than 64 MiB, the limit for key and ciphertext files\n"},
    };
    for (const auto& [name, text, err] : cases) {
        SCOPED_TRACE(name + " " + text.substr(0, 20));
        if (name != "-") {
            std::ofstream file(name, std::ios::binary);
            file << text;
        }
        const run_result result = run_modex({"crack", "--audit", name}, name == "-" ? text : "");
        std::remove(path.c_str());
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(result.status, err == summary ? 0 : 1);
        if (err == summary) {
            EXPECT_EQ(dump_values(result.out, "p"), std::vector<std::string>{"3"});
        }
    }
}

TEST(CrackAcross, ARecordNothingBrokeSaysWhatWasTried)
{
    const auto fields = section("multikey.vec", "CommonModulus").at(0);
    const run_result result = run_modex(
        {"crack", "-n", fields.at(1), "-e", "3", "-c", "12345"}, "", -1, with_environment("MODEX_CRACK_SECONDS", "30"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(
        "modex: crack: key 1 (-n): nothing broke the key: tried the small-exponent root, "
        "trial division, perfect powers, Wiener, sparse primes, Fermat, special forms, Hart, Pollard p-1"))
        << result.err;
    EXPECT_NE(result.err.find("; factoring the 2048-bit modulus would take far longer than "), std::string::npos)
        << result.err;
    // The sieve would not help at 2048 bits, but ten times the budget takes the curves further.
    EXPECT_NE(result.err.find("; allow more time with MODEX_CRACK_SECONDS"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

} // namespace
