// OpenPGP keys, armored or binary: the RSA numbers of every key and subkey packet. Every read is
// checked against the end of the packet it is in, and every packet against the end of the data.
#include <cstdint>
#include <stdexcept>

#include "codec/keyfile_containers.h"
#include "codec/keyfile_reader.h"

namespace {

constexpr int secret_key_tag = 5, public_key_tag = 6, secret_subkey_tag = 7, public_subkey_tag = 14;

bool is_key_tag(int tag)
{
    return tag == secret_key_tag || tag == public_key_tag || tag == secret_subkey_tag || tag == public_subkey_tag;
}

[[noreturn]] void damaged(const std::string& name, const std::string& problem)
{
    throw std::invalid_argument(name + ": a damaged OpenPGP key: " + problem);
}

// A view read from its front; every read fails cleanly past its end.
struct reader {
    std::string_view data;
    const std::string& name;
    const char* what; // "a packet header", "a key packet"

    unsigned byte()
    {
        if (data.empty())
            damaged(name, std::string(what) + " runs past the end of its data");
        const auto value = static_cast<unsigned char>(data.front());
        data.remove_prefix(1);
        return value;
    }
    std::uint32_t big_endian(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | byte();
        return value;
    }
    std::string_view take(std::size_t length)
    {
        if (length > data.size())
            damaged(name, std::string(what) + " gives a length past the end of its data");
        const std::string_view front = data.substr(0, length);
        data.remove_prefix(length);
        return front;
    }
};

struct packet {
    int tag;
    std::string_view body;
};

// The packet at the front of `input`, which it leaves behind.
packet next_packet(reader& input)
{
    const unsigned header = input.byte();
    if ((header & 0x80) == 0)
        damaged(input.name, "a byte that starts no packet");
    if (header & 0x40) {
        const int tag = static_cast<int>(header & 0x3F);
        const unsigned first = input.byte();
        std::size_t length = first;
        if (first >= 192 && first < 224)
            length = ((first - 192) << 8) + input.byte() + 192;
        else if (first == 255)
            length = input.big_endian(4);
        else if (first >= 224)
            damaged(input.name, "a packet of partial lengths, which no key has");
        return {tag, input.take(length)};
    }
    const int tag = static_cast<int>((header >> 2) & 0x0F);
    switch (header & 3) {
    case 0: return {tag, input.take(input.byte())};
    case 1: return {tag, input.take(input.big_endian(2))};
    case 2: return {tag, input.take(input.big_endian(4))};
    default: return {tag, input.take(input.data.size())}; // the rest of the data
    }
}

// A multiprecision integer: its bit count, then its bytes.
number read_mpi(reader& key)
{
    const std::size_t bits = key.big_endian(2);
    return number_from_big_endian(key.take((bits + 7) / 8));
}

std::string algorithm_name(unsigned algorithm)
{
    switch (algorithm) {
    case 16:
    case 20: return ", Elgamal";
    case 17: return ", DSA";
    case 18: return ", ECDH";
    case 19: return ", ECDSA";
    case 22: return ", EdDSA";
    case 25: return ", X25519";
    case 26: return ", X448";
    case 27: return ", Ed25519";
    case 28: return ", Ed448";
    default: return "";
    }
}

// The record of a key packet, or the reason it is no RSA key. A secret key packet starts with
// its public key, which is all that is read of it.
std::optional<key_record> read_key_packet(std::string_view body, const std::string& where, std::string& refusal)
{
    reader key{body, where, "a key packet"};
    const unsigned version = key.byte();
    unsigned algorithm = 0;
    if (version == 2 || version == 3) {
        key.take(4 + 2); // creation time, days of validity
        algorithm = key.byte();
    } else if (version == 4) {
        key.take(4);
        algorithm = key.byte();
    } else if (version == 5 || version == 6) {
        key.take(4);
        algorithm = key.byte();
        key.data = key.take(key.big_endian(4)); // the public key material alone
    } else {
        refusal = "an OpenPGP key packet of version " + std::to_string(version);
        return std::nullopt;
    }
    // 1 is RSA for both uses, 2 for encryption only and 3 for signing only.
    if (algorithm < 1 || algorithm > 3) {
        refusal = "OpenPGP algorithm " + std::to_string(algorithm) + algorithm_name(algorithm);
        return std::nullopt;
    }
    key_record record;
    record.n = read_mpi(key);
    record.e = read_mpi(key);
    record.origin = where;
    return record;
}

// CRC-24 of RFC 4880 section 6.1, which armor ends with.
std::uint32_t crc24(std::string_view data)
{
    std::uint32_t crc = 0xB704CE;
    for (const char c : data) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000)
                crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

constexpr std::string_view armor_begin = "-----BEGIN PGP ";

// The binary data of every armored block of the text, in order.
std::vector<std::string> dearmor(std::string_view text, const std::string& name)
{
    std::vector<std::string> blocks;
    for (std::size_t at = text.find(armor_begin); at != std::string_view::npos; at = text.find(armor_begin, at)) {
        const std::size_t label_end = text.find("-----", at + armor_begin.size());
        const std::size_t line_end = text.find('\n', at);
        if (label_end == std::string_view::npos || label_end > line_end)
            damaged(name, "the armor's BEGIN line is cut");
        const std::string_view label = text.substr(at + armor_begin.size(), label_end - at - armor_begin.size());
        if (label != "PUBLIC KEY BLOCK" && label != "PRIVATE KEY BLOCK")
            throw std::invalid_argument(name + ": an OpenPGP " + std::string(label.substr(0, 40)) + ", not a key");
        const std::size_t end = text.find("-----END PGP ", line_end);
        if (end == std::string_view::npos)
            damaged(name, "the armor has no END line");
        std::string base64;
        std::optional<std::string_view> checksum;
        bool in_headers = true;
        std::size_t line_start = line_end + 1;
        while (line_start < end) {
            const std::size_t stop = std::min(text.find('\n', line_start), end);
            const std::string_view line = trimmed(text.substr(line_start, stop - line_start));
            line_start = stop + 1;
            // "Key: value" headers end at a blank line; some tools write none.
            if (in_headers && (line.empty() || line.find(':') != std::string_view::npos)) {
                in_headers = !line.empty();
                continue;
            }
            in_headers = false;
            if (line.starts_with('=') && line.size() == 5) {
                checksum = line.substr(1);
                continue;
            }
            if (checksum)
                damaged(name, "armor text after its checksum");
            base64 += line;
        }
        std::optional<std::string> data = decode_base64(base64);
        if (!data)
            damaged(name, "the armor is not base 64");
        if (checksum) {
            const std::optional<std::string> sum = decode_base64(*checksum);
            if (!sum || sum->size() != 3)
                damaged(name, "the armor's checksum is not base 64");
            const std::uint32_t given = (static_cast<std::uint32_t>(static_cast<unsigned char>((*sum)[0])) << 16) |
                (static_cast<std::uint32_t>(static_cast<unsigned char>((*sum)[1])) << 8) |
                static_cast<unsigned char>((*sum)[2]);
            if (given != crc24(*data))
                damaged(name, "the armor's checksum does not match");
        }
        blocks.push_back(std::move(*data));
        at = end + 1;
    }
    return blocks;
}

// True when the bytes start with a primary key packet, old format or new, whose length fits:
// other binary (a ciphertext given as a key) is no OpenPGP data, whatever its first byte.
bool starts_with_key_packet(std::string_view bytes, const std::string& name)
{
    if (bytes.empty())
        return false;
    const auto header = static_cast<unsigned char>(bytes.front());
    if ((header & 0x80) == 0)
        return false;
    const int tag = (header & 0x40) ? (header & 0x3F) : ((header >> 2) & 0x0F);
    if (tag != public_key_tag && tag != secret_key_tag)
        return false;
    try {
        reader input{bytes, name, "a packet header"};
        next_packet(input);
    } catch (const std::invalid_argument&) {
        return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<key_record>> read_openpgp_key(
    std::string_view bytes, const std::string& name, std::vector<std::string>& warnings)
{
    std::vector<std::string> blocks;
    if (bytes.find(armor_begin) != std::string_view::npos)
        blocks = dearmor(bytes, name);
    else if (starts_with_key_packet(bytes, name))
        blocks.emplace_back(bytes);
    else
        return std::nullopt;
    std::vector<key_record> records;
    std::vector<std::string> skipped;
    std::optional<std::string> first_refusal;
    std::size_t keys = 0;
    for (const std::string& block : blocks) {
        reader input{block, name, "a packet header"};
        while (!input.data.empty()) {
            const packet next = next_packet(input);
            if (!is_key_tag(next.tag))
                continue; // user IDs, signatures, trust
            const std::string where = name + " key " + std::to_string(++keys);
            std::string refusal;
            if (std::optional<key_record> record = read_key_packet(next.body, where, refusal)) {
                records.push_back(std::move(*record));
                continue;
            }
            if (!first_refusal)
                first_refusal = name + ": not an RSA key (" + refusal + ")";
            skipped.push_back(where + ": skipped a key that is not RSA (" + refusal + ")");
        }
    }
    // No RSA key at all: that is the error, and the warnings would only repeat it.
    if (records.empty() && first_refusal)
        throw std::invalid_argument(*first_refusal);
    if (records.empty())
        throw std::invalid_argument(name + ": the OpenPGP data holds no key packet");
    if (records.size() == 1)
        records.front().origin = name;
    warnings.insert(warnings.end(), skipped.begin(), skipped.end());
    return records;
}
