// Runs the built modex as a user would: arguments, bytes on standard input, and what comes back.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct run_result {
    std::string out;
    std::string err;
    int status = -1;
    // Bytes of standard input the program consumed (a regular file shares its offset).
    long long input_consumed = 0;
};

// Runs in the child just before exec: limits, environment, other standard streams.
using child_setup = std::function<void()>;

// Standard output is captured, or goes to `stdout_fd` when that is given (the caller keeps it).
run_result run_modex(const std::vector<std::string>& args, const std::string& input = "", int stdout_fd = -1,
    const child_setup& setup = {});

// Standard output and standard error both on one pseudo-terminal: `out` is everything the
// terminal received, in order (newlines arrive as "\r\n"), and `err` stays empty. When
// `interrupt_at` is not empty, the program gets SIGINT once the terminal has received it.
// `columns`, when not 0, is the width of the terminal.
run_result run_modex_on_terminal(const std::vector<std::string>& args, const std::string& input,
    const child_setup& setup = {}, const std::string& interrupt_at = "", unsigned short columns = 0);

// Numerals of a "gen" listing, in the order modulus, public exponent, private exponent;
// empty when the listing is not exactly the three labelled lines.
std::vector<std::string> parse_listing(const std::string& listing);
