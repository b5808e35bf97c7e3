// The JSON reader: recursive descent over a view, every read checked against its end.
#include "codec/json.h"

#include <set>
#include <stdexcept>

namespace {

struct json_cursor {
    std::string_view text;
    std::size_t at = 0;
};

[[noreturn]] void fail(const json_cursor& cursor, const std::string& problem)
{
    throw std::invalid_argument("not valid JSON at byte " + std::to_string(cursor.at + 1) + ": " + problem);
}

void skip_blanks(json_cursor& cursor)
{
    while (cursor.at < cursor.text.size()) {
        const char c = cursor.text[cursor.at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++cursor.at;
    }
}

// The next character, which must be there.
char peek(const json_cursor& cursor)
{
    if (cursor.at >= cursor.text.size())
        fail(cursor, "the text ends too early");
    return cursor.text[cursor.at];
}

void expect(json_cursor& cursor, char wanted)
{
    if (peek(cursor) != wanted)
        fail(cursor, std::string("a '") + wanted + "' is missing");
    ++cursor.at;
}

void expect_word(json_cursor& cursor, std::string_view word)
{
    if (cursor.text.substr(cursor.at, word.size()) != word)
        fail(cursor, "not a JSON value");
    cursor.at += word.size();
}

unsigned hex_digit(const json_cursor& cursor, char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f')
        return static_cast<unsigned>(lower - 'a' + 10);
    fail(cursor, "a \\u escape needs four hex digits");
}

unsigned read_u_escape(json_cursor& cursor)
{
    if (cursor.text.size() - cursor.at < 4)
        fail(cursor, "the text ends too early");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i, ++cursor.at)
        value = value * 16 + hex_digit(cursor, cursor.text[cursor.at]);
    return value;
}

void append_utf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::string read_string(json_cursor& cursor)
{
    expect(cursor, '"');
    std::string out;
    while (true) {
        const char c = peek(cursor);
        ++cursor.at;
        if (c == '"')
            return out;
        if (static_cast<unsigned char>(c) < 0x20) {
            --cursor.at;
            fail(cursor, "a control character inside a string");
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        const char code = peek(cursor);
        ++cursor.at;
        switch (code) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            unsigned unit = read_u_escape(cursor);
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                fail(cursor, "a lone surrogate in a \\u escape");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (cursor.text.substr(cursor.at, 2) != "\\u")
                    fail(cursor, "a lone surrogate in a \\u escape");
                cursor.at += 2;
                const unsigned low = read_u_escape(cursor);
                if (low < 0xDC00 || low > 0xDFFF)
                    fail(cursor, "a lone surrogate in a \\u escape");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, unit);
            break;
        }
        default: --cursor.at; fail(cursor, "an unknown escape in a string");
        }
    }
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
std::string read_number(json_cursor& cursor)
{
    const std::size_t start = cursor.at;
    const auto digits = [&cursor] {
        if (cursor.at >= cursor.text.size() || !is_digit(cursor.text[cursor.at]))
            fail(cursor, "a digit is missing in a number");
        while (cursor.at < cursor.text.size() && is_digit(cursor.text[cursor.at]))
            ++cursor.at;
    };
    if (peek(cursor) == '-')
        ++cursor.at;
    if (peek(cursor) == '0') {
        ++cursor.at;
        if (cursor.at < cursor.text.size() && is_digit(cursor.text[cursor.at]))
            fail(cursor, "a number with a leading zero");
    } else {
        digits();
    }
    if (cursor.at < cursor.text.size() && cursor.text[cursor.at] == '.') {
        ++cursor.at;
        digits();
    }
    if (cursor.at < cursor.text.size() && (cursor.text[cursor.at] | 0x20) == 'e') {
        ++cursor.at;
        if (cursor.at < cursor.text.size() && (cursor.text[cursor.at] == '+' || cursor.text[cursor.at] == '-'))
            ++cursor.at;
        digits();
    }
    return std::string(cursor.text.substr(start, cursor.at - start));
}

json_value read_value(json_cursor& cursor, int depth);

json_value read_array(json_cursor& cursor, int depth)
{
    json_value array{json_type::array, {}, {}, {}};
    expect(cursor, '[');
    skip_blanks(cursor);
    if (peek(cursor) == ']') {
        ++cursor.at;
        return array;
    }
    while (true) {
        array.items.push_back(read_value(cursor, depth + 1));
        skip_blanks(cursor);
        if (peek(cursor) == ']') {
            ++cursor.at;
            return array;
        }
        expect(cursor, ',');
    }
}

json_value read_object(json_cursor& cursor, int depth)
{
    json_value object{json_type::object, {}, {}, {}};
    std::set<std::string> seen;
    expect(cursor, '{');
    skip_blanks(cursor);
    if (peek(cursor) == '}') {
        ++cursor.at;
        return object;
    }
    while (true) {
        skip_blanks(cursor);
        const std::size_t name_at = cursor.at;
        std::string name = read_string(cursor);
        if (!seen.insert(name).second) {
            cursor.at = name_at;
            fail(cursor, "a member name given twice");
        }
        skip_blanks(cursor);
        expect(cursor, ':');
        object.names.push_back(std::move(name));
        object.items.push_back(read_value(cursor, depth + 1));
        skip_blanks(cursor);
        if (peek(cursor) == '}') {
            ++cursor.at;
            return object;
        }
        expect(cursor, ',');
    }
}

json_value read_value(json_cursor& cursor, int depth)
{
    if (depth > json_most_depth)
        fail(cursor, "nested deeper than " + std::to_string(json_most_depth) + " levels");
    skip_blanks(cursor);
    const char c = peek(cursor);
    switch (c) {
    case '{': return read_object(cursor, depth);
    case '[': return read_array(cursor, depth);
    case '"': return json_value{json_type::string, read_string(cursor), {}, {}};
    case 't': expect_word(cursor, "true"); return json_value{json_type::boolean, "true", {}, {}};
    case 'f': expect_word(cursor, "false"); return json_value{json_type::boolean, "false", {}, {}};
    case 'n': expect_word(cursor, "null"); return json_value{};
    default:
        if (c == '-' || is_digit(c))
            return json_value{json_type::number, read_number(cursor), {}, {}};
        fail(cursor, "not a JSON value");
    }
}

} // namespace

json_value parse_json(std::string_view text)
{
    if (text.size() > json_most_bytes)
        throw std::invalid_argument(
            "the JSON text is larger than " + std::to_string(json_most_bytes >> 20) + " MiB, the limit for keys");
    json_cursor cursor{text, 0};
    json_value value = read_value(cursor, 1);
    skip_blanks(cursor);
    if (cursor.at != text.size())
        fail(cursor, "more text after the value");
    return value;
}

const json_value* json_member(const json_value& object, std::string_view name)
{
    if (object.type != json_type::object)
        return nullptr;
    for (std::size_t i = 0; i < object.names.size(); ++i) {
        if (object.names[i] == name)
            return &object.items[i];
    }
    return nullptr;
}
