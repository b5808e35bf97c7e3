// JSON Web Keys and key sets (RFC 7517, RFC 7518 section 6.3): one record per RSA key.
#include <stdexcept>

#include "codec/json.h"
#include "codec/keyfile_containers.h"

namespace {

// The JSON type of a value, for a message about a member of the wrong type.
std::string_view type_name(json_type type)
{
    switch (type) {
    case json_type::null: return "null";
    case json_type::boolean: return "a boolean";
    case json_type::number: return "a number";
    case json_type::string: return "a string";
    case json_type::array: return "an array";
    case json_type::object: return "an object";
    }
    return "a value";
}

// The member `field` of a key as a number: nothing when it is absent, an error when it is not a
// base64url string.
std::optional<number> key_number(const json_value& key, std::string_view field, const std::string& where)
{
    const json_value* value = json_member(key, field);
    if (!value)
        return std::nullopt;
    const std::string named = where + ": the JSON Web Key's \"" + std::string(field) + "\" ";
    if (value->type != json_type::string)
        throw std::invalid_argument(named + "is " + std::string(type_name(value->type)) + ", not a base64url string");
    const std::optional<std::string> bytes = decode_base64url(value->text);
    if (!bytes)
        throw std::invalid_argument(named + "is not base64url");
    return number_from_big_endian(*bytes);
}

key_record rsa_record(const json_value& key, const std::string& where)
{
    key_record record;
    record.n = key_number(key, "n", where);
    record.e = key_number(key, "e", where);
    if (!record.n || !record.e)
        throw std::invalid_argument(where + ": the JSON Web Key has no \"" + (record.n ? "e" : "n") + "\"");
    record.d = key_number(key, "d", where);
    record.p = key_number(key, "p", where);
    record.q = key_number(key, "q", where);
    record.dp = key_number(key, "dp", where);
    record.dq = key_number(key, "dq", where);
    record.qinv = key_number(key, "qi", where);
    // RFC 7518 6.3.2.7: the primes after p and q, each with its own CRT numbers.
    if (const json_value* others = json_member(key, "oth")) {
        if (others->type != json_type::array)
            throw std::invalid_argument(where + ": the JSON Web Key's \"oth\" is not an array");
        for (const json_value& other : others->items) {
            std::optional<number> prime = key_number(other, "r", where);
            if (other.type != json_type::object || !prime)
                throw std::invalid_argument(where + ": an entry of the JSON Web Key's \"oth\" has no \"r\"");
            record.other_primes.push_back(std::move(*prime));
        }
    }
    record.origin = where;
    return record;
}

// The key's "kty", which every JSON Web Key has.
std::string key_type(const json_value& key, const std::string& where)
{
    if (key.type != json_type::object)
        throw std::invalid_argument(
            where + ": a JSON Web Key is " + std::string(type_name(key.type)) + ", not an object");
    const json_value* type = json_member(key, "kty");
    if (!type || type->type != json_type::string)
        throw std::invalid_argument(where + ": the JSON Web Key has no \"kty\" string");
    return type->text;
}

// A key type as it may be shown in a message: printable ASCII, cut short.
std::string shown(const std::string& type)
{
    std::string out;
    for (const char c : type.substr(0, 40))
        out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return out;
}

// The first character that is not white space, or 0.
char first_character(std::string_view text)
{
    const std::size_t at = text.find_first_not_of(" \t\r\n");
    return at == std::string_view::npos ? '\0' : text[at];
}

} // namespace

std::optional<std::string> decode_base64url(std::string_view text)
{
    while (text.ends_with('='))
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        unsigned value = 0;
        if (c >= 'A' && c <= 'Z')
            value = static_cast<unsigned>(c - 'A');
        else if (c >= 'a' && c <= 'z')
            value = static_cast<unsigned>(c - 'a' + 26);
        else if (c >= '0' && c <= '9')
            value = static_cast<unsigned>(c - '0' + 52);
        else if (c == '-' || c == '+')
            value = 62;
        else if (c == '_' || c == '/')
            value = 63;
        else
            return std::nullopt;
        buffer = (buffer << 6) | value;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

std::optional<std::vector<key_record>> read_json_web_key(
    std::string_view bytes, const std::string& name, std::vector<std::string>& warnings)
{
    // A JSON dump of numbers ({"n": 123, ...}) is the text reader's: only a "kty" makes a key.
    if (first_character(bytes) != '{' || bytes.find("\"kty\"") == std::string_view::npos)
        return std::nullopt;
    json_value document;
    try {
        document = parse_json(bytes);
    } catch (const std::invalid_argument& error) {
        throw std::invalid_argument(name + ": not a JSON Web Key: " + error.what());
    }
    const json_value* set = json_member(document, "keys");
    if (!set) {
        const std::string type = key_type(document, name);
        if (type != "RSA")
            throw std::invalid_argument(name + ": not an RSA key (" + shown(type) + ")");
        return std::vector<key_record>{rsa_record(document, name)};
    }
    if (set->type != json_type::array)
        throw std::invalid_argument(name + ": the JSON Web Key set's \"keys\" is not an array");
    std::vector<key_record> records;
    std::vector<std::string> skipped;
    std::optional<std::string> first_refusal;
    for (std::size_t i = 0; i < set->items.size(); ++i) {
        const json_value& key = set->items[i];
        const std::string where = name + " key " + std::to_string(i + 1);
        const std::string type = key_type(key, where);
        if (type != "RSA") {
            if (!first_refusal)
                first_refusal = name + ": not an RSA key (" + shown(type) + ")";
            skipped.push_back(where + ": skipped a key that is not RSA (" + shown(type) + ")");
            continue;
        }
        records.push_back(rsa_record(key, where));
    }
    // No RSA key at all: that is the error, and the warnings would only repeat it.
    if (records.empty() && first_refusal)
        throw std::invalid_argument(*first_refusal);
    if (records.size() == 1)
        records.front().origin = name;
    warnings.insert(warnings.end(), skipped.begin(), skipped.end());
    return records;
}
