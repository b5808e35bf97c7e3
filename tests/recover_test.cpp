// "cra" with the modulus and the public exponent: the primes come from factoring, and the
// output is what "de" writes with the private exponent.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "codec/codec.h"
#include "process.h"
#include "vectors.h"

namespace {

// A modulus and public exponent of tests/data/weakkeys.vec, as numerals.
std::pair<std::string, std::string> weak_key(const std::string& name)
{
    for (const auto& [section, fields] : load_vectors("weakkeys.vec")) {
        if (fields.at(0) == name)
            return {i2b(number(fields.at(2))), i2b(number(fields.at(3)))};
    }
    throw std::runtime_error("no key " + name);
}

child_setup budget(const char* seconds)
{
    // The sieve's estimates, and so the lines that name them, depend on the thread count.
    return [seconds] {
        setenv("MODEX_CRACK_SECONDS", seconds, 1);
        setenv("MODEX_THREADS", "2", 1);
    };
}

// True when every process that modex started has ended: orphans come to this process, which
// is made their reaper, so a survivor is a child here; killed ones are reaped as they end.
bool children_end_soon()
{
    for (int tick = 0; tick < 300; ++tick) {
        const pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid == -1 && errno == ECHILD)
            return true;
        if (pid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(Recover, KeysFromGenDecryptAsDe)
{
    for (const std::string bits : {"8", "16", "32", "64"}) {
        for (const bool fixed : {true, false}) {
            SCOPED_TRACE(bits + (fixed ? " c" : ""));
            const run_result listing =
                run_modex(fixed ? std::vector<std::string>{"gen", bits, "c"} : std::vector<std::string>{"gen", bits});
            const std::vector<std::string> key = parse_listing(listing.out);
            ASSERT_EQ(key.size(), 3u) << listing.out;
            const run_result cipher = run_modex({"en", key[0], key[1]}, "recover-me");
            ASSERT_EQ(cipher.status, 0) << cipher.err;
            const run_result plain = run_modex({"de", key[0], key[2]}, cipher.out);
            const run_result cracked = run_modex({"cra", key[0], key[1]}, cipher.out);
            EXPECT_EQ(cracked.status, 0) << cracked.err;
            EXPECT_EQ(cracked.err, "");
            EXPECT_EQ(cracked.out, plain.out);
        }
    }
}

// Weak keys made by an independent tool, each within reach of one quick attack.
TEST(Recover, WeakKeysDecrypt)
{
    // p2q120 = p^2 q: the two-prime path would drop p's multiplicity.
    for (const std::string name :
        {"fermat1024", "wiener1024", "pm1_1024", "square1024", "small20x500", "pqr513", "p2q120"}) {
        SCOPED_TRACE(name);
        const auto [modulus, exponent] = weak_key(name);
        const run_result cipher = run_modex({"en", modulus, exponent}, "weak");
        ASSERT_EQ(cipher.status, 0) << cipher.err;
        const run_result cracked = run_modex({"cra", modulus, exponent}, cipher.out);
        EXPECT_EQ(cracked.status, 0) << cracked.err;
        EXPECT_EQ(cracked.out, "weak\n");
    }
}

// The engine would not finish in the budget (216 bits, started only when it would) or the size is
// past its reach (256 and 2048 bits): one line naming the size, the budget, what was tried and
// what more time would bring, status 1, input unread, no process left.
TEST(Recover, BudgetAndReach)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::tuple<std::string, const char*, std::string> cases[] = {
        // How far the curves get in the second depends on the machine's load.
        {"balanced216", "1", "modex: cra: the quick attacks found no factor of the 216-bit modulus, "},
        {"balanced256", "1",
            "modex: cra: the quick attacks found no factor of the 256-bit modulus, and the rest would "
            "take far longer than 1 s; the sieve would need about 26 s: allow MODEX_CRACK_SECONDS=40\n"},
        // How far the curves get in a fifth of the budget depends on the machine's load.
        {"balanced2048", "60", "modex: cra: the quick attacks found no factor of the 2048-bit modulus, "},
    };
    for (const auto& [name, seconds, line] : cases) {
        SCOPED_TRACE(name);
        const auto [modulus, exponent] = weak_key(name);
        const run_result result = run_modex({"cra", modulus, exponent}, "data", -1, budget(seconds));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        if (line.ends_with("\n")) {
            EXPECT_EQ(result.err, line);
        } else if (name == "balanced216") {
            EXPECT_EQ(result.err.rfind(line, 0), 0u) << result.err;
            EXPECT_TRUE(result.err.ends_with(
                " longer than 1 s; the sieve would need about 2 s: allow MODEX_CRACK_SECONDS=13\n"))
                << result.err;
        } else {
            EXPECT_EQ(result.err.rfind(line, 0), 0u) << result.err;
            EXPECT_NE(result.err.find("; allow more time with MODEX_CRACK_SECONDS (now 60 s) to search up to about "),
                std::string::npos)
                << result.err;
            EXPECT_TRUE(result.err.ends_with(" digits\n")) << result.err;
        }
        EXPECT_EQ(result.input_consumed, 0);
        EXPECT_TRUE(children_end_soon());
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Recover, BadBudgetValues)
{
    for (const char* seconds : {"", "0", "-1", "abc", "1e3", "1.2.3", " 5", "nan"}) {
        const run_result result = run_modex({"cra", "hy", "R"}, "f1pnO1lT", -1, budget(seconds));
        EXPECT_EQ(result.status, 1) << seconds;
        EXPECT_EQ(
            result.err.rfind("modex: cra: MODEX_CRACK_SECONDS must be a positive number of seconds, not '", 0), 0u)
            << result.err;
        EXPECT_EQ(result.input_consumed, 0) << seconds;
    }
    const run_result fraction = run_modex({"cra", "hy", "R"}, "f1pnO1lT", -1, budget("0.5"));
    EXPECT_EQ(fraction.out, "hello\n");
}

// On a terminal the line names the method being tried; an interrupt ends the engine's process
// with modex.
TEST(Recover, ProgressOnATerminalAndInterrupt)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto [modulus, exponent] = weak_key("balanced216");
    const run_result shown = run_modex_on_terminal({"cra", modulus, exponent}, "data", budget("1"));
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.out.find("\rmodex: cra: "), std::string::npos) << shown.out.substr(0, 200);
    EXPECT_EQ(shown.out.find(": sieve "), std::string::npos) << shown.out.substr(0, 200);
    EXPECT_TRUE(
        shown.out.ends_with("longer than 1 s; the sieve would need about 2 s: allow MODEX_CRACK_SECONDS=13\r\n"))
        << shown.out.substr(0, 300);
    EXPECT_TRUE(children_end_soon());

    const run_result interrupted = run_modex_on_terminal({"cra", modulus, exponent}, "data", budget("60"), ": sieve ");
    EXPECT_EQ(interrupted.status, 128 + SIGINT);
    EXPECT_TRUE(children_end_soon());
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Under an address-space limit the user set, the engine keeps within it instead of failing.
TEST(Recover, EngineWorksUnderAMemoryLimit)
{
    if (MODEX_SANITIZED)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap";
    const auto [modulus, exponent] = weak_key("balanced128");
    const run_result cipher = run_modex({"en", modulus, exponent}, "capped");
    const child_setup capped = [] {
        const rlimit limit{rlim_t(300) << 20, rlim_t(300) << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    const run_result cracked = run_modex({"cra", modulus, exponent}, cipher.out, -1, capped);
    EXPECT_EQ(cracked.status, 0) << cracked.err;
    EXPECT_EQ(cracked.out, "capped\n");
}
