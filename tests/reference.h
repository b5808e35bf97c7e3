// Plain references, written the obvious digit-by-digit way, for property tests and fuzzing.
#pragma once

#include <string>
#include <string_view>

#include "numtheory/number.h"

// The numeral digits in order of value, 0 ("A") to 63 ("/").
inline constexpr std::string_view ref_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ref_i2b(number n);
number ref_b2i(const std::string& text);
number ref_t2i(const std::string& text);
std::string ref_i2t(number m);
number ref_cryptcore(const number& n, const number& e, number data);
// The inverse of a modulo m >= 1 in [0, m), or -1 when there is none.
number ref_inverse(const number& a, const number& m);
