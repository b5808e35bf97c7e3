// What a user knows of a plaintext: its bytes, some of them unknown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "numtheory/number.h"

// The bytes of a plaintext, first byte most significant, with the unknown ones marked.
struct known_message {
    std::string bytes;         // the known bytes; 0 where unknown
    std::vector<bool> unknown; // one flag a byte
};

// A pattern as the command line gives it: each '?' is one unknown byte, "\?" and "\\" stand for
// themselves. Throws std::invalid_argument for an empty pattern or a backslash before anything else.
known_message parse_known_message(std::string_view pattern);

// One run of unknown bytes, [first, end) counted from the first byte.
struct unknown_run {
    std::size_t first;
    std::size_t end;
};

std::vector<unknown_run> unknown_runs(const known_message& message);

// The plaintext with every unknown byte 0, as an integer (big-endian).
number known_value(const known_message& message);
