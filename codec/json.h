// A strict, bounded reader of JSON text (RFC 8259), for the small documents keys come in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class json_type { null, boolean, number, string, array, object };

// One value: a string's decoded text, a number's digits as written, "true" or "false"; an
// array's items; an object's member names and values, in file order.
struct json_value {
    json_type type = json_type::null;
    std::string text;
    std::vector<std::string> names;
    std::vector<json_value> items;
};

// Larger text, or deeper nesting, is refused before any work on it: a key set is a few kilobytes.
inline constexpr std::size_t json_most_bytes = std::size_t{4} << 20;
inline constexpr int json_most_depth = 32;

// The value of the whole text (white space around it allowed). Throws std::invalid_argument
// with one line ("not valid JSON at byte 17: a ':' is missing") for text that is not exactly
// one JSON value: no comments, trailing commas, leading zeros, raw control characters in a
// string, lone surrogates, or a member name given twice; nor longer than json_most_bytes or
// nested deeper than json_most_depth.
json_value parse_json(std::string_view text);

// The member `name` of an object, or null when it has none (or is no object).
const json_value* json_member(const json_value& object, std::string_view name);
