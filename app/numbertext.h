// Integer arguments as number text: optional "-", then 0x-hexadecimal, 0-octal or decimal.
#pragma once

#include <optional>
#include <string_view>

#include "numtheory/number.h"

// The value of `text`, or nothing when it is not of the accepted forms. The empty text, "-",
// "0" and "0x" are zero; no blank, "+" or other character is accepted anywhere.
std::optional<number> parse_integer(std::string_view text);

// True when `text` holds at least one digit after its sign and radix prefix.
bool has_digits(std::string_view text);
