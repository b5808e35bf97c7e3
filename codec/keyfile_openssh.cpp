// OpenSSH keys read by hand: RFC 4253 strings and mpints, with a bounds check on every read.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "codec/keyfile.h"
#include "codec/keyfile_reader.h"

namespace {

// The wire format of RFC 4253: big-endian lengths, then that many bytes.
struct wire {
    std::string_view rest;
    const std::string& where;
};

[[noreturn]] void corrupt(const wire& from, const std::string& why)
{
    throw std::invalid_argument(from.where + ": a damaged OpenSSH key: " + why);
}

std::uint32_t read_u32(wire& from)
{
    if (from.rest.size() < 4)
        corrupt(from, "it ends inside a length");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(from.rest[static_cast<std::size_t>(i)]);
    from.rest.remove_prefix(4);
    return value;
}

std::string_view read_string(wire& from)
{
    const std::uint32_t length = read_u32(from);
    if (length > from.rest.size())
        corrupt(from, "a string runs past its end");
    const std::string_view string = from.rest.substr(0, length);
    from.rest.remove_prefix(length);
    return string;
}

// An mpint is two's complement; RSA numbers are never negative.
number read_mpint(wire& from)
{
    const std::string_view bytes = read_string(from);
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) >= 0x80)
        corrupt(from, "a negative number");
    return number_from_big_endian(bytes);
}

// The key types OpenSSH writes; a word such as "ssh-keygen" in a note is none of them.
bool is_key_type(std::string_view word)
{
    return word == "ssh-rsa" || word == "ssh-dss" || word == "ssh-ed25519" || word == "ssh-ed448" ||
        word.starts_with("ecdsa-sha2-") || word.starts_with("sk-") ||
        (word.starts_with("ssh-") && word.ends_with("@openssh.com"));
}

[[noreturn]] void not_rsa(const std::string& where, std::string_view type)
{
    throw std::invalid_argument(where + ": not an RSA key (" + std::string(type.substr(0, 40)) + ")");
}

// The public key blob: string "ssh-rsa", mpint e, mpint n, and nothing after.
key_record read_public_blob(std::string_view blob, const std::string& where)
{
    wire from{blob, where};
    const std::string_view type = read_string(from);
    if (type != "ssh-rsa")
        not_rsa(where, type);
    key_record record;
    record.e = read_mpint(from);
    record.n = read_mpint(from);
    if (!from.rest.empty())
        corrupt(from, "bytes after the modulus");
    record.origin = where;
    return record;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// Words split at blanks, except inside double quotes: authorized_keys options such as
// command="a b" are one word.
std::vector<std::string_view> split_words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < line.size()) {
        if (line[start] == ' ' || line[start] == '\t') {
            ++start;
            continue;
        }
        std::size_t end = start;
        bool quoted = false;
        while (end < line.size() && (quoted || (line[end] != ' ' && line[end] != '\t'))) {
            if (line[end] == '\\' && quoted && end + 1 < line.size())
                ++end;
            else if (line[end] == '"')
                quoted = !quoted;
            ++end;
        }
        words.push_back(line.substr(start, end - start));
        start = end;
    }
    return words;
}

// Where the key type is on a line of authorized_keys: first, or after the options.
std::optional<std::size_t> key_type_position(const std::vector<std::string_view>& words)
{
    for (std::size_t i = 0; i < std::min<std::size_t>(words.size(), 2); ++i) {
        if (is_key_type(words[i]))
            return i;
    }
    return std::nullopt;
}

std::string decode_armoured(std::string_view body, const std::string& where)
{
    std::string text;
    for (const char c : body) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            text.push_back(c);
    }
    const std::optional<std::string> blob = decode_base64(text);
    if (!blob)
        throw std::invalid_argument(where + ": a damaged OpenSSH key: its base 64 is broken");
    return *blob;
}

// RFC 4716: "---- BEGIN SSH2 PUBLIC KEY ----", header lines "Name: value" (a trailing "\"
// continues one), then the base-64 blob.
std::vector<key_record> read_rfc4716(std::string_view bytes, const std::string& name)
{
    std::string body;
    bool inside = false;
    bool continued = false;
    for (const std::string_view line : split_lines(bytes)) {
        if (line.starts_with("---- BEGIN SSH2 PUBLIC KEY ----")) {
            inside = true;
        } else if (line.starts_with("---- END SSH2 PUBLIC KEY ----")) {
            return {read_public_blob(decode_armoured(body, name), name)};
        } else if (inside && (continued || line.find(':') != std::string_view::npos)) {
            continued = line.ends_with('\\');
        } else if (inside) {
            body += line;
        }
    }
    throw std::invalid_argument(name + ": a damaged OpenSSH key: the END line is missing");
}

} // namespace

std::optional<std::vector<key_record>> read_openssh_public(
    std::string_view bytes, const std::string& name, std::vector<std::string>& warnings)
{
    if (bytes.find("---- BEGIN SSH2 PUBLIC KEY ----") != std::string_view::npos)
        return read_rfc4716(bytes, name);
    const std::vector<std::string_view> lines = split_lines(bytes);
    std::vector<std::pair<std::size_t, std::vector<std::string_view>>> keys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string_view> words = split_words(lines[i]);
        if (!words.empty() && !words[0].starts_with('#'))
            keys.emplace_back(i + 1, std::move(words));
    }
    // Only the first line decides: a dump may mention ssh-keygen in a hint further down.
    if (keys.empty() || !key_type_position(keys.front().second))
        return std::nullopt;
    std::vector<key_record> records;
    std::optional<std::string> first_refusal;
    for (const auto& [line, words] : keys) {
        const std::string where = keys.size() == 1 ? name : name + " line " + std::to_string(line);
        const std::optional<std::size_t> type = key_type_position(words);
        if (!type)
            throw std::invalid_argument(where + ": not an OpenSSH public key line");
        if (words[*type] != "ssh-rsa") {
            // Another type among RSA keys is no reason to lose them: it is skipped, and said so.
            const std::string shown(words[*type].substr(0, 40));
            if (!first_refusal)
                first_refusal = where + ": not an RSA key (" + shown + ")";
            warnings.push_back(where + ": skipped a key that is not RSA (" + shown + ")");
            continue;
        }
        const std::size_t blob_at = *type + 1;
        const std::optional<std::string> blob = blob_at < words.size() ? decode_base64(words[blob_at]) : std::nullopt;
        if (!blob)
            throw std::invalid_argument(where + ": a damaged OpenSSH key: the key after ssh-rsa is not base 64");
        records.push_back(read_public_blob(*blob, where));
    }
    if (records.empty()) {
        // No RSA key at all: that is the error, and the warnings would only repeat it.
        warnings.clear();
        throw std::invalid_argument(*first_refusal);
    }
    return records;
}

std::vector<key_record> read_openssh_private(std::string_view bytes, const std::string& name)
{
    constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view end = "-----END OPENSSH PRIVATE KEY-----";
    const std::size_t start = bytes.find(begin) + begin.size();
    const std::size_t stop = bytes.find(end, start);
    if (stop == std::string_view::npos)
        throw std::invalid_argument(name + ": a damaged OpenSSH key: the END line is missing");
    const std::string blob = decode_armoured(bytes.substr(start, stop - start), name);
    constexpr std::string_view magic{"openssh-key-v1\0", 15};
    if (!std::string_view(blob).starts_with(magic))
        throw std::invalid_argument(name + ": a damaged OpenSSH key: not openssh-key-v1");
    wire from{std::string_view(blob).substr(magic.size()), name};
    const std::string_view cipher = read_string(from);
    read_string(from); // the key derivation, which only an encrypted key uses
    read_string(from); // its options
    if (cipher != "none")
        throw std::invalid_argument(
            name + ": the OpenSSH private key is encrypted; remove its passphrase first (ssh-keygen -p -N '')");
    const std::uint32_t count = read_u32(from);
    if (count != 1)
        corrupt(from, "it holds " + std::to_string(count) + " keys, not one");
    wire public_key{read_string(from), name};
    const std::string_view public_type = read_string(public_key);
    if (public_type != "ssh-rsa")
        not_rsa(name, public_type);
    wire secret{read_string(from), name};
    // Equal check words are how OpenSSH tells a right passphrase; here they catch damage.
    if (read_u32(secret) != read_u32(secret))
        corrupt(from, "its check words differ");
    const std::string_view type = read_string(secret);
    if (type != "ssh-rsa")
        not_rsa(name, type);
    key_record record;
    record.n = read_mpint(secret);
    record.e = read_mpint(secret);
    record.d = read_mpint(secret);
    read_mpint(secret); // qinv, which follows from p and q
    record.p = read_mpint(secret);
    record.q = read_mpint(secret);
    read_string(secret); // the comment
    record.origin = name;
    return {record};
}
