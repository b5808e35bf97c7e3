// The one entry point of the key-file readers: chooses the reader by what the bytes look like.
#include "codec/keyfile.h"

#include <algorithm>
#include <stdexcept>

#include "codec/bytes.h"
#include "codec/keyfile_containers.h"
#include "codec/keyfile_reader.h"

namespace {

bool all_digits(std::string_view text, bool hex)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [hex](char c) {
        const char lower = static_cast<char>(c | 0x20);
        return (c >= '0' && c <= '9') || (hex && lower >= 'a' && lower <= 'f');
    });
}

// Binary bytes are not text: a DER key starts with a SEQUENCE, other binary is no format of ours.
bool is_text(std::string_view bytes)
{
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == 0 ||
            (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' && byte != '\v');
    });
}

} // namespace

std::optional<number> parse_decimal_or_hex(std::string_view text)
{
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        if (!all_digits(text, true))
            return std::nullopt;
        return number("0x" + std::string(text));
    }
    if (!all_digits(text, false))
        return std::nullopt;
    // Leading zeros would make the number parser read octal.
    const std::size_t start = std::min(text.find_first_not_of('0'), text.size() - 1);
    return number(std::string(text.substr(start)));
}

number number_from_big_endian(std::string_view bytes)
{
    return number_from_bytes(std::string(bytes.rbegin(), bytes.rend()));
}

bool has_no_key(const key_record& record)
{
    return !record.n && !record.p && !record.q && !record.d && !record.dp && !record.dq &&
        record.other_primes.empty() && !record.partial && !record.qinv && !record.pinv && !record.phi &&
        !record.p_plus_q && !record.p_minus_q && !record.p_xor_q;
}

std::size_t modulus_length(const number& n)
{
    return n <= 0 ? 0 : (static_cast<std::size_t>(msb(n)) + 8) / 8;
}

std::string big_endian_bytes(const number& value, std::size_t length)
{
    std::string bytes = value == 0 ? std::string() : magnitude_bytes(value);
    if (bytes.size() < length)
        bytes.resize(length, '\0');
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

namespace {

std::vector<key_record> read_any_format(
    std::string_view bytes, const std::string& name, std::vector<std::string>& warnings, bool integers_are_moduli)
{
    // Editors on Windows start UTF-8 text with a byte-order mark; no binary format starts so.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (bytes.empty())
        throw std::invalid_argument(name + ": the file is empty");
    if (bytes.find("-----BEGIN OPENSSH PRIVATE KEY-----") != std::string_view::npos)
        return read_openssh_private(bytes, name);
    // OpenPGP armor looks like PEM to OpenSSL, which reads none of it.
    if (auto records = read_openpgp_key(bytes, name, warnings))
        return *records;
    const bool text = is_text(bytes);
    if (!text || bytes.find("-----BEGIN ") != std::string_view::npos) {
        if (auto records = read_openssl_key(bytes, name, warnings))
            return *records;
    }
    if (text) {
        if (auto records = read_openssh_public(bytes, name, warnings))
            return *records;
        // A JSON Web Key is JSON with a "kty", which the text reader would take for a dump.
        if (auto records = read_json_web_key(bytes, name, warnings))
            return *records;
        if (auto records = read_text_key(bytes, name, warnings, integers_are_moduli))
            return *records;
        // The end of a private key's PEM, its start cut off: the fields that can be found from the end.
        if (bytes.find("-----END ") != std::string_view::npos) {
            if (auto masked = read_masked_private_key(bytes, name))
                return std::vector<key_record>{std::move(*masked)};
        }
    }
    throw std::invalid_argument(
        name + ": not a key file of a known format (PEM, DER, OpenSSH, a gen listing, name = value lines or integers)");
}

} // namespace

std::vector<key_record> read_key_file(
    std::string_view bytes, const std::string& name, std::vector<std::string>& warnings, bool integers_are_moduli)
{
    std::vector<std::string> found;
    std::vector<key_record> records = read_any_format(bytes, name, found, integers_are_moduli);
    if (records.empty())
        throw std::invalid_argument(name + ": the file holds no key");
    warnings.insert(warnings.end(), found.begin(), found.end());
    return records;
}

std::vector<key_record> read_key_file(std::string_view bytes, const std::string& name)
{
    std::vector<std::string> ignored;
    return read_key_file(bytes, name, ignored);
}
