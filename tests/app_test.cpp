// Number text, the reading of one word, the quoting of user text and the progress line.
#include <gtest/gtest.h>

#include <sstream>

#include "app/commands.h"
#include "app/io.h"
#include "app/numbertext.h"
#include "app/progress_line.h"
#include "numtheory/parallel.h"
#include "scoped_threads.h"
#include "vectors.h"

TEST(NumberText, AcceptedAndRejectedForms)
{
    for (const auto& [section, fields] : load_vectors("numbertext.vec")) {
        const std::optional<number> value = parse_integer(fields[0]);
        if (section == "Valid") {
            ASSERT_TRUE(value.has_value()) << quote(fields[0]);
            EXPECT_EQ(*value, number(fields[1])) << quote(fields[0]);
        } else {
            EXPECT_FALSE(value.has_value()) << quote(fields[0]);
        }
    }
}

TEST(ReadWord, TakesTheFirstWordAfterCLocaleWhiteSpace)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  hello world\n", "hello"},
        {"\n\nabc", "abc"},
        {"h\xC3\xA9llo\xA0x y", "h\xC3\xA9llo\xA0x"}, // 0x80-0xFF are never white space
        {std::string("a\0b c", 5), std::string("a\0b", 3)},
    };
    for (const auto& [input, word] : cases) {
        std::istringstream in(input);
        EXPECT_EQ(read_word(in), word) << quote(input);
    }
}

TEST(ReadWord, LeavesTheRestOfTheInput)
{
    std::istringstream in(" one two");
    EXPECT_EQ(read_word(in), "one");
    EXPECT_EQ(in.rdbuf()->sgetc(), ' ');
}

TEST(ReadWord, RejectsWordsBeyondTheLimit)
{
    std::istringstream fits("abcd efgh");
    EXPECT_EQ(read_word(fits, 4), "abcd");
    std::istringstream too_long("abcde");
    EXPECT_THROW(read_word(too_long, 4), std::length_error);
}

TEST(Quote, ShowsUnprintableBytesAndCutsLongText)
{
    EXPECT_EQ(quote("12x"), "'12x'");
    EXPECT_EQ(quote(std::string(" \x01\xFF'\\", 5)), "' \\x01\\xFF\\x27\\x5C'");
    EXPECT_EQ(quote(std::string(40, 'a')), "'" + std::string(40, 'a') + "'");
    EXPECT_EQ(quote(std::string(50, 'a')), "'" + std::string(40, 'a') + "'...");
}

TEST(Progress, LineNamesTheCommandTheCountsAndTheTime)
{
    work_progress progress;
    progress.done = 3;
    progress.total = 10;
    EXPECT_EQ(progress_line("en", progress, digit_progress, 2.04), "modex: en: 3 of 10 digits, 2.0 s");
    // The total is an estimate: it never shows fewer digits than are done.
    progress.done = 12;
    EXPECT_EQ(digit_progress(progress), "12 of 12 digits");
    progress.done = 1;
    progress.found = 1;
    EXPECT_EQ(candidate_progress(progress), "1 candidate tried, 1 prime found");
    progress.done = 35;
    progress.found = 0;
    EXPECT_EQ(progress_line("gen", progress, candidate_progress, 0.5),
        "modex: gen: 35 candidates tried, 0 primes found, 0.5 s");
    // The trials of a large candidate take seconds: they show as they run.
    progress.trials = 250;
    EXPECT_EQ(candidate_progress(progress), "35 candidates tried, 0 primes found, 250 of 1000 trials");
    progress.stage = "trial division";
    EXPECT_EQ(progress_line("cra", progress, nullptr, 61.25), "modex: cra: trial division: 61.2 s");
}

// The setting reaches the long work: 1 must mean the sequential path, not "every core".
TEST(Settings, ThreadSettingReachesTheWork)
{
    const scoped_threads restore(0);
    for (const char* value : {"1", "3"}) {
        setenv("MODEX_THREADS", value, 1);
        std::istringstream in("hello");
        std::ostringstream out;
        std::ostringstream err;
        char* argv[] = {const_cast<char*>("modex"), const_cast<char*>("en"), const_cast<char*>("hy"),
            const_cast<char*>("R"), nullptr};
        EXPECT_EQ(run(4, argv, in, out, err), 0) << err.str();
        EXPECT_EQ(thread_count(), std::atoi(value));
    }
    unsetenv("MODEX_THREADS");
}
