// Turns fuzzer bytes into the values a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/codec.h"

// Takes the first `size` bytes (fewer at the end) off the front of `input`.
inline std::string take(std::string_view& input, std::size_t size)
{
    const std::string_view front = input.substr(0, size);
    input.remove_prefix(front.size());
    return std::string(front);
}

// A non-negative number from a length byte and that many bytes.
inline number take_number(std::string_view& input, std::size_t max_bytes)
{
    const std::string length = take(input, 1);
    if (length.empty())
        return 0;
    return t2i(take(input, static_cast<unsigned char>(length[0]) % (max_bytes + 1)));
}

// Stops a target on a broken property; libFuzzer then saves the input.
inline void check(bool holds)
{
    if (!holds)
        std::abort();
}
