// Runs the built modex as a user would: arguments, bytes on standard input, and what comes back.
#pragma once

#include <string>
#include <vector>

struct run_result {
    std::string out;
    std::string err;
    int status = -1;
    // Bytes of standard input the program consumed (a regular file shares its offset).
    long long input_consumed = 0;
};

// Standard output is captured, or goes to `stdout_fd` when that is given (the caller keeps it).
run_result run_modex(const std::vector<std::string>& args, const std::string& input = "", int stdout_fd = -1);
