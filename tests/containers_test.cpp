// Key containers: certificate requests, PKCS#7/CMS bundles, PKCS#12, JSON Web Keys and OpenPGP
// keys, on the files the tools write (tests/data/containers.vec) and on hostile bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>

#include "codec/json.h"
#include "codec/keyfile.h"
#include "codec/keyfile_containers.h"
#include "vectors.h"

namespace {

std::string container_file(const std::string& name)
{
    std::ifstream file(std::string(MODEX_TEST_DATA) + "/containers/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string hex(const std::optional<number>& value)
{
    if (!value)
        return "";
    std::ostringstream out;
    out << std::hex << *value;
    return out.str();
}

// The one-line error read_key_file gives for the bytes, or "" when it gives records.
std::string error_of(std::string_view bytes, const std::string& name = "hostile")
{
    try {
        std::vector<std::string> warnings;
        read_key_file(bytes, name, warnings);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "";
}

std::string big_endian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// An OpenPGP MPI.
std::string mpi(std::uint64_t value)
{
    int bits = 0;
    for (std::uint64_t rest = value; rest; rest >>= 1)
        ++bits;
    const int bytes = (bits + 7) / 8;
    return big_endian(static_cast<std::uint64_t>(bits), 2) + big_endian(value, bytes);
}

// A new-format packet of a short body.
std::string packet(int tag, const std::string& body)
{
    return std::string(1, static_cast<char>(0xC0 | tag)) + std::string(1, static_cast<char>(body.size())) + body;
}

const std::string created = std::string("\x5F\x00\x00\x00", 4);

std::string v4_key(int algorithm, const std::string& material)
{
    return std::string(1, '\x04') + created + std::string(1, static_cast<char>(algorithm)) + material;
}

std::string v5_key(int version, int algorithm, const std::string& material)
{
    return std::string(1, static_cast<char>(version)) + created + std::string(1, static_cast<char>(algorithm)) +
        big_endian(material.size(), 4) + material;
}

} // namespace

// Every container the tools wrote gives exactly its records, in order, with the warnings named.
TEST(Containers, FixturesGiveTheirRecords)
{
    std::map<std::string, std::vector<std::string>> expected_warnings;
    for (const auto& [section, fields] : load_vectors("containers.vec")) {
        if (section == "Warnings")
            expected_warnings[fields.at(0)].assign(fields.begin() + 2, fields.end());
    }
    std::size_t files = 0;
    for (const auto& [section, fields] : load_vectors("containers.vec")) {
        const std::string& file = fields.at(0);
        if (section == "Invalid") {
            const std::string error = error_of(container_file(file), file);
            EXPECT_TRUE(error.starts_with(fields.at(1))) << file << ": " << error;
            ++files;
            continue;
        }
        if (section != "Records")
            continue;
        ++files;
        std::vector<std::string> warnings;
        std::vector<key_record> records;
        try {
            records = read_key_file(container_file(file), file, warnings);
        } catch (const std::invalid_argument& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        const std::vector<std::vector<std::string>> groups = split_groups(fields);
        ASSERT_EQ(records.size(), groups.size() - 1) << file;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::vector<std::string>& want = groups[i + 1];
            ASSERT_GE(want.size(), 4u);
            // The origin has blanks ("set.jwks key 2"): all fields but the last three.
            std::string origin = want[0];
            for (std::size_t j = 1; j + 3 < want.size(); ++j)
                origin += " " + want[j];
            const key_record& record = records[i];
            EXPECT_EQ(record.origin, origin) << file;
            EXPECT_EQ(hex(record.n), want[want.size() - 3]) << file;
            EXPECT_EQ(record.e ? record.e->str() : "", want[want.size() - 2]) << file;
            const bool private_key = want.back() == "private";
            EXPECT_EQ(record.d.has_value(), private_key) << file;
            if (private_key) {
                ASSERT_TRUE(record.p && record.q) << file;
                EXPECT_EQ(*record.p * *record.q, *record.n) << file;
            }
        }
        EXPECT_EQ(warnings, expected_warnings[file]) << file;
    }
    EXPECT_GE(files, 19u);
}

// A JSON Web Key's private fields all reach the record, qi as qinv, and the extra primes in turn.
TEST(Containers, JsonWebKeyFields)
{
    const std::vector<key_record> records =
        read_key_file(R"({"kty":"RSA","n":"aQ","e":"Aw","d":"Kw","p":"Bw","q":"Dw","dp":"BQ","dq":"BQ","qi":"AQ",)"
                      R"("oth":[{"r":"Ag","d":"AQ","t":"AQ"}]})",
            "oth.jwk");
    ASSERT_EQ(records.size(), 1u);
    const key_record& key = records[0];
    EXPECT_EQ(key.n, number(105));
    EXPECT_EQ(key.e, number(3));
    EXPECT_EQ(key.d, number(43));
    EXPECT_EQ(key.p, number(7));
    EXPECT_EQ(key.q, number(15));
    EXPECT_EQ(key.dp, number(5));
    EXPECT_EQ(key.dq, number(5));
    EXPECT_EQ(key.qinv, number(1));
    EXPECT_EQ(key.other_primes, std::vector<number>{number(2)});
    // Padding, the standard alphabet and white space between members are all taken.
    EXPECT_EQ(read_key_file("  {\n \"e\" : \"AQAB\", \"kty\":\"RSA\",\"n\":\"_-8=\"}\n", "pad")[0].n, number(0xFFEF));
    EXPECT_EQ(read_key_file(R"({"kty":"RSA","n":"/+8","e":"Aw"})", "std")[0].n, number(0xFFEF));
    // A JWK is read as one before any dump reader sees its JSON: "35" is base64url here, not decimal.
    EXPECT_EQ(read_key_file(R"({"kty":"RSA","n":"35","e":"AQAB"})", "digits")[0].n, number(0xDF));
    // JSON without a "kty" is not taken for a key: the text reader has it.
    std::vector<std::string> warnings;
    EXPECT_FALSE(read_json_web_key(R"({"n": 35, "e": 3})", "dump", warnings));
}

// Hostile JSON Web Keys: each one clear line that names the file, never a crash or a hang.
TEST(Containers, HostileJsonWebKeys)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::pair<std::string, std::string> cases[] = {
        {R"({"kty":"RSA","n":"AQAB","e":)",
            "hostile: not a JSON Web Key: not valid JSON at byte 29: the text ends too early"},
        {R"({"kty":"RSA","n":"AQAB)",
            "hostile: not a JSON Web Key: not valid JSON at byte 23: the text ends too early"},
        {R"({"kty":"RSA","n":"AQAB","e":"AQAB",})",
            "hostile: not a JSON Web Key: not valid JSON at byte 36: a '\"' is missing"},
        {R"({"kty":"RSA","kty":"RSA"})",
            "hostile: not a JSON Web Key: not valid JSON at byte 14: a member name given twice"},
        {R"({"kty":"RSA","n":"AQ\u00"})",
            "hostile: not a JSON Web Key: not valid JSON at byte 25: a \\u escape needs four hex digits"},
        {R"({"kty":"RSA","n":"\ud800","e":"AQAB"})",
            "hostile: not a JSON Web Key: not valid JSON at byte 25: a lone surrogate in a \\u escape"},
        {"{\"kty\":\"RSA\",\"n\":\"A\nB\"}",
            "hostile: not a JSON Web Key: not valid JSON at byte 20: a control character inside a string"},
        {R"({"kty":"RSA","n":01})",
            "hostile: not a JSON Web Key: not valid JSON at byte 19: a number with a leading zero"},
        {R"({"kty":"RSA"} {})", "hostile: not a JSON Web Key: not valid JSON at byte 15: more text after the value"},
        {R"({"kty":"RSA","x":)" + deep + "}",
            "hostile: not a JSON Web Key: not valid JSON at byte 49: nested deeper than 32 levels"},
        {R"({"kty":"RSA","n":"AQAB"})", "hostile: the JSON Web Key has no \"e\""},
        {R"({"kty":"RSA","n":12,"e":"AQAB"})", "hostile: the JSON Web Key's \"n\" is a number, not a base64url string"},
        {R"({"kty":"RSA","n":"A","e":"AQAB"})", "hostile: the JSON Web Key's \"n\" is not base64url"},
        {R"({"kty":"RSA","n":"A.B=","e":"AQAB"})", "hostile: the JSON Web Key's \"n\" is not base64url"},
        {R"({"kty":"RSA","n":"AQAB","e":"AQAB","oth":[{"d":"AQ"}]})",
            "hostile: an entry of the JSON Web Key's \"oth\" has no \"r\""},
        {R"({"kty":"EC","crv":"P-256"})", "hostile: not an RSA key (EC)"},
        {R"({"kty":7})", "hostile: the JSON Web Key has no \"kty\" string"},
        {R"({"keys":{"kty":"RSA"}})", "hostile: the JSON Web Key set's \"keys\" is not an array"},
        {R"({"keys":[{"kty":"RSA","n":"AQAB","e":"AQAB"},3]})",
            "hostile key 2: a JSON Web Key is a number, not an object"},
        {R"({"keys":[{"kty":"oct","k":"AQ"},{"kty":"OKP"}]})", "hostile: not an RSA key (oct)"},
        {"{\"kty\":\"RSA\",\"n\":\"" + std::string(64 << 20, 'A') + "\",\"e\":\"AQAB\"}",
            "hostile: not a JSON Web Key: the JSON text is larger than 4 MiB, the limit for keys"},
    };
    for (const auto& [bytes, error] : cases)
        EXPECT_EQ(error_of(bytes), error) << bytes.substr(0, 60);
}

// The JSON reader alone: the values it gives, and the text it refuses.
TEST(Containers, JsonValues)
{
    const json_value value = parse_json(R"( {"a":[1,-0.5e+3,true,false,null],"b":"\u00e9\ud83d\ude00\"\\\/"} )");
    ASSERT_EQ(value.type, json_type::object);
    const json_value* a = json_member(value, "a");
    ASSERT_TRUE(a && a->type == json_type::array && a->items.size() == 5);
    EXPECT_EQ(a->items[1].text, "-0.5e+3");
    EXPECT_EQ(a->items[2].text, "true");
    EXPECT_EQ(a->items[4].type, json_type::null);
    EXPECT_EQ(json_member(value, "b")->text, "\xC3\xA9\xF0\x9F\x98\x80\"\\/");
    EXPECT_EQ(json_member(value, "c"), nullptr);
    EXPECT_NO_THROW(parse_json(std::string(32, '[') + std::string(32, ']')));
    for (const std::string& text : std::vector<std::string>{"", "[1,]", "{\"a\" 1}", "01", "1.", "-", "[1e]", "tru",
             "'a'", "{a:1}", "[1]]", "\"\\x\"", "// c\n1", "nul", std::string(33, '[') + std::string(33, ']')}) {
        EXPECT_THROW(parse_json(text), std::invalid_argument) << text;
    }
}

// OpenPGP key packets of every version and both length formats give n and e; other algorithms
// are skipped with a warning naming them.
TEST(Containers, OpenPgpPackets)
{
    const std::string rsa = mpi(0xC5) + mpi(3);
    const std::string old_format =
        std::string("\x99\x00", 2) + std::string(1, static_cast<char>(v4_key(1, rsa).size())) + v4_key(1, rsa);
    const std::string v3 = std::string(1, '\x03') + created + std::string("\x00\x00\x02", 3) + rsa;
    const std::string eddsa = v4_key(22, std::string("\x09\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01", 10) + mpi(0x40));
    const std::string file = old_format + packet(13, "modex <m@x>") + packet(2, "signature") +
        packet(14, v5_key(5, 2, mpi(0xD3) + mpi(5))) + packet(14, v5_key(6, 3, mpi(0xDF) + mpi(7))) + packet(14, v3) +
        packet(14, eddsa) + std::string("\xB8\x00", 2); // old-format tag 14, empty: damaged
    std::vector<std::string> warnings;
    EXPECT_EQ(
        error_of(file, "k.gpg"), "k.gpg key 6: a damaged OpenPGP key: a key packet runs past the end of its data");
    const std::string good = file.substr(0, file.size() - 2);
    const std::vector<key_record> records = read_key_file(good, "k.gpg", warnings);
    ASSERT_EQ(records.size(), 4u);
    const int moduli[] = {0xC5, 0xD3, 0xDF, 0xC5}, exponents[] = {3, 5, 7, 3};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].n, number(moduli[i]));
        EXPECT_EQ(records[i].e, number(exponents[i]));
        EXPECT_EQ(records[i].origin, "k.gpg key " + std::to_string(i + 1));
    }
    EXPECT_EQ(
        warnings, std::vector<std::string>{"k.gpg key 5: skipped a key that is not RSA (OpenPGP algorithm 22, EdDSA)"});
    // Two-byte and four-byte new-format lengths.
    const std::string body = v4_key(1, mpi(0xC5) + mpi(3));
    std::string padded = body + std::string(200, '\0'); // trailing bytes after the MPIs are not read
    const std::string two_byte = std::string("\xC6", 1) +
        std::string(1, static_cast<char>(192 + ((padded.size() - 192) >> 8))) +
        std::string(1, static_cast<char>((padded.size() - 192) & 0xFF)) + padded;
    const std::string four_byte = std::string("\xC6\xFF", 2) + big_endian(body.size(), 4) + body;
    for (const std::string& bytes : {two_byte, four_byte}) {
        const std::vector<key_record> one = read_key_file(bytes, "one");
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].n, number(0xC5));
        EXPECT_EQ(one[0].origin, "one");
    }
}

// Hostile OpenPGP data: one clear line, never a crash or a hang.
TEST(Containers, HostileOpenPgp)
{
    const std::string key = v4_key(1, mpi(0xC5) + mpi(3));
    const std::string armored = container_file("rsa.asc");
    std::string wrong_sum = armored;
    wrong_sum[wrong_sum.find("\n=") + 2] ^= 1;
    const std::string no_end = armored.substr(0, armored.find("-----END"));
    const std::string base64_id = "zQJpZA=="; // a user ID packet alone
    const std::pair<std::string, std::string> cases[] = {
        {packet(6, key) + "\x99", "hostile: a damaged OpenPGP key: a packet header runs past the end of its data"},
        {packet(6, key) + std::string("\x99\x00\xFF", 3) + key,
            "hostile: a damaged OpenPGP key: a packet header gives a length past the end of its data"},
        {packet(6, key) + std::string("\xC6\xFF\xFF\xFF\xFF\xFF", 6) + key,
            "hostile: a damaged OpenPGP key: a packet header gives a length past the end of its data"},
        {packet(6, key) + std::string("\xC6\xE1", 2) + key,
            "hostile: a damaged OpenPGP key: a packet of partial lengths, which no key has"},
        {packet(6, key) + "\x01", "hostile: a damaged OpenPGP key: a byte that starts no packet"},
        // A bit count that runs past the packet.
        {packet(6, v4_key(1, std::string("\xFF\xFF\x01", 3))),
            "hostile key 1: a damaged OpenPGP key: a key packet gives a length past the end of its data"},
        // Key material lengths (versions 5 and 6) that claim too much, or too little for its numbers.
        {packet(6, std::string(1, '\x05') + created + std::string(1, '\x01') + big_endian(0xFFFFFFFF, 4) + mpi(0xC5)),
            "hostile key 1: a damaged OpenPGP key: a key packet gives a length past the end of its data"},
        {packet(6, std::string(1, '\x06') + created + std::string(1, '\x01') + big_endian(3, 4) + mpi(0xC5) + mpi(3)),
            "hostile key 1: a damaged OpenPGP key: a key packet runs past the end of its data"},
        {packet(6, std::string(1, '\x04')),
            "hostile key 1: a damaged OpenPGP key: a key packet gives a length past the end of its data"},
        {packet(6, std::string(1, '\x09') + created), "hostile: not an RSA key (an OpenPGP key packet of version 9)"},
        {std::string("\x99\x00\x00", 3),
            "hostile key 1: a damaged OpenPGP key: a key packet runs past the end of its data"},
        {wrong_sum, "hostile: a damaged OpenPGP key: the armor's checksum does not match"},
        {no_end, "hostile: a damaged OpenPGP key: the armor has no END line"},
        {"-----BEGIN PGP MESSAGE-----\n\nhQ==\n-----END PGP MESSAGE-----\n", "hostile: an OpenPGP MESSAGE, not a key"},
        {"-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n!!!!\n-----END PGP PUBLIC KEY BLOCK-----\n",
            "hostile: a damaged OpenPGP key: the armor is not base 64"},
        {"-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n" + std::string(64 << 20, 'A') +
                "\n-----END PGP PUBLIC KEY BLOCK-----\n",
            "hostile: a damaged OpenPGP key: a byte that starts no packet"},
        {std::string("\x9B", 1) + packet(13, "id") + std::string(64 << 20, '\0'),
            "hostile: not an RSA key (an OpenPGP key packet of version 205)"},
        {"-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n" + base64_id + "\n-----END PGP PUBLIC KEY BLOCK-----\n",
            "hostile: the OpenPGP data holds no key packet"},
    };
    for (const auto& [bytes, error] : cases)
        EXPECT_EQ(error_of(bytes), error) << bytes.size();
    // Binary whose first packet does not fit is no OpenPGP data, whatever its first byte.
    std::vector<std::string> warnings;
    for (const std::string& other : {std::string("\x99\x00\xFF\x01", 4), std::string("\xC6\xE1\x02", 3)})
        EXPECT_FALSE(read_openpgp_key(other, "other", warnings));
}

// Hostile containers for OpenSSL: cut short, lying lengths, deep nesting. 64 MiB of DER is left
// out: OpenSSL's decoders spend tens of seconds on it before any container is tried.
TEST(Containers, HostileOpenSslContainers)
{
    for (const std::string& name :
        std::vector<std::string>{"request.der", "bundle_der.p7b", "empty_password.p12", "no_password.p12"}) {
        const std::string whole = container_file(name);
        ASSERT_FALSE(whole.empty()) << name;
        for (std::size_t keep : {std::size_t{2}, whole.size() / 2, whole.size() - 1}) {
            const std::string error = error_of(whole.substr(0, keep));
            EXPECT_FALSE(error.empty()) << name << " cut to " << keep;
            EXPECT_EQ(error.find('\n'), std::string::npos);
            EXPECT_TRUE(error.starts_with("hostile")) << error;
        }
        // The outer SEQUENCE claims more than there is.
        std::string lying = whole;
        lying[2] = static_cast<char>(0x7F);
        EXPECT_TRUE(error_of(lying).starts_with("hostile")) << name;
    }
    // A SEQUENCE nested 100000 deep, inside one that claims 64 MiB.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "\x30\x80";
    EXPECT_TRUE(error_of(std::string("\x30\x84\x04\x00\x00\x00", 6) + deep)
                    .starts_with("hostile: not a key file of a known format"));
}
