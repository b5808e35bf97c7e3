// Number text: every byte string parses to the value a plain reading of the accepted forms
// gives, or is rejected; nothing else is ever thrown.
#include <optional>

#include "app/numbertext.h"
#include "fuzz_input.h"

namespace {

// The accepted forms read the obvious way, one digit at a time.
std::optional<number> plain_reading(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text[0] == '0') {
        radix = 8;
    }
    number value = 0;
    for (const char c : text) {
        int digit = 99;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit >= radix)
            return std::nullopt;
        value = value * radix + digit;
    }
    return negative ? number(-value) : value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<number> parsed = parse_integer(text);
    const std::optional<number> expected = plain_reading(text);
    check(parsed.has_value() == expected.has_value());
    if (parsed)
        check(*parsed == *expected);
    return 0;
}
