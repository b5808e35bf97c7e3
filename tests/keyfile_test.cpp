// The key-file readers on files made by openssl and ssh-keygen, and the standard encodings.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "codec/keyfile.h"
#include "codec/keyfile_reader.h"
#include "codec/pkcs1.h"

namespace {

const std::string keys = std::string(MODEX_TEST_DATA) + "/keys/";

std::string file_bytes(const std::string& name)
{
    std::ifstream file(keys + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

} // namespace

// One key in every format the tools write for it reads to the same n and e; the private forms
// carry its primes and private exponent.
TEST(KeyFile, EveryFormatOfOneKeyAgrees)
{
    const std::vector<std::vector<std::string>> same_key = {
        {"id_rsa", "id_rsa.pub", "id_rsa_pkcs8.pem", "id_rsa.rfc4716", "id_rsa_imported.pub"},
        {"openssl_pkcs8.pem", "openssl_pkcs1.pem", "openssl_pkcs1.der", "openssl_spki.pem", "openssl_rsapub.pem",
            "openssl_cert.pem", "openssl_cert.der"},
        {"pub.pem", "weak_spki.der", "weak_pkcs1.der"},
    };
    for (const std::vector<std::string>& files : same_key) {
        const std::vector<key_record> first = read_key_file(file_bytes(files[0]), files[0]);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_TRUE(first[0].n && first[0].e);
        const bool private_key = first[0].d.has_value();
        if (private_key) {
            ASSERT_TRUE(first[0].p && first[0].q);
            EXPECT_EQ(*first[0].p * *first[0].q, *first[0].n);
        }
        for (const std::string& name : files) {
            const std::vector<key_record> records = read_key_file(file_bytes(name), name);
            ASSERT_EQ(records.size(), 1u) << name;
            EXPECT_EQ(records[0].n, first[0].n) << name;
            EXPECT_EQ(records[0].e, number(65537)) << name;
            EXPECT_EQ(records[0].origin, name);
        }
    }
}

TEST(KeyFile, AuthorizedKeysHoldOneRecordPerLine)
{
    const std::vector<key_record> records = read_key_file(file_bytes("authorized_keys"), "ak");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].origin, "ak line 2");
    EXPECT_EQ(records[1].origin, "ak line 4");
    EXPECT_EQ(records[0].n, read_key_file(file_bytes("pub.pem"), "pub.pem")[0].n);
    EXPECT_EQ(records[1].n, read_key_file(file_bytes("id_rsa.pub"), "id_rsa.pub")[0].n);
}

// Dumps: names in either case, "=" or ":", decimal or hex, an index suffix selecting a record,
// a repeated name starting one, a lone e shared, and other names left alone.
TEST(KeyFile, TextDumps)
{
    struct dump_case {
        std::string text;
        std::vector<std::tuple<std::string, std::string, std::size_t>> records; // n, e, ciphertexts
    };
    const dump_case cases[] = {
        {"n = 77\ne = 7\nc = 5\n", {{"77", "7", 1}}},
        {"N: 0x4d\nE:0X7\nflag = unknown\n", {{"77", "7", 0}}},
        {"e = 3\nn1 = 35\nc1 = 2\nn_2 = 0x21\nc_2 = 4\nc2x = 9\n", {{"35", "3", 1}, {"33", "3", 1}}},
        {"n = 35\nc = 1\nn = 33\nc = 2\ne = 5\n", {{"35", "", 1}, {"33", "5", 1}}},
        {"c1 = 1\nn2 = 33\nn1 = 35\n", {{"35", "", 1}, {"33", "", 0}}},
        {"p = 5\nq = 7\n", {{"", "", 0}}},
        {"007\n0x10\n", {{"7", "", 0}, {"16", "", 0}}},
    };
    for (const dump_case& test : cases) {
        SCOPED_TRACE(test.text);
        std::vector<key_record> records;
        ASSERT_NO_THROW(records = read_key_file(test.text, "dump"));
        ASSERT_EQ(records.size(), test.records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& [n, e, ciphertexts] = test.records[i];
            EXPECT_EQ(records[i].n ? records[i].n->str() : "", n);
            EXPECT_EQ(records[i].e ? records[i].e->str() : "", e);
            EXPECT_EQ(records[i].ciphertexts.size(), ciphertexts);
        }
    }
}

// Damaged or hostile input is one clear error that names the file, never a crash.
TEST(KeyFile, DamagedInputIsAnError)
{
    const std::string damaged[] = {
        "ssh-rsa AAAA comment\n",
        "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAAQ==\n",
        "ssh-rsa !!!!\n",
        "ssh-rsa\n",
        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\n-----END OPENSSH PRIVATE KEY-----\n",
        "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n",
        "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
        "---- BEGIN SSH2 PUBLIC KEY ----\nAAAA\n",
        "n1 = 5\nn1 = 7\n",
        "n = 12 34\n",
        "mod        : AB\npublic key : B!\nprivate key: C\n",
        std::string("\x30\x03\x02\x01", 4),
    };
    for (const std::string& text : damaged) {
        try {
            read_key_file(text, "bad.key");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()).rfind("bad.key", 0), 0u) << error.what();
        }
    }
}

TEST(KeyFile, DecimalOrHexOnly)
{
    const std::pair<const char*, const char*> accepted[] = {
        {"0", "0"}, {"007", "7"}, {"12345678901234567890", "12345678901234567890"}, {"0x1f", "31"}, {"0XAb", "171"}};
    for (const auto& [text, value] : accepted) {
        const std::optional<number> parsed = parse_decimal_or_hex(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->str(), value);
    }
    for (const char* text : {"", "0x", "-5", "+5", " 5", "5 ", "1e3", "0b101", "12a", "0x1g", "1_000"})
        EXPECT_FALSE(parse_decimal_or_hex(text)) << text;
}

TEST(KeyFile, BigEndianBytes)
{
    EXPECT_EQ(big_endian_bytes(0), "");
    EXPECT_EQ(big_endian_bytes(0, 3), std::string(3, '\0'));
    EXPECT_EQ(big_endian_bytes(0x0102, 4), std::string("\0\0\x01\x02", 4));
    EXPECT_EQ(big_endian_bytes(number("0x01020304050607080910")), "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x10");
    EXPECT_EQ(number_from_big_endian(std::string("\0\x01\x00", 3)), 256);
}

TEST(KeyFile, Base64)
{
    EXPECT_EQ(decode_base64("aGk="), "hi");
    EXPECT_EQ(decode_base64("aGk"), "hi");
    EXPECT_EQ(decode_base64("AAAAB3Nz"), std::string("\0\0\0\x07ss", 6));
    for (const char* bad : {"a", "aGk*", "a===", "aG=k"})
        EXPECT_FALSE(decode_base64(bad)) << bad;
}

// PKCS#1 v1.5 blocks built by hand: the message only when every rule of the padding holds.
TEST(Padding, Pkcs1Blocks)
{
    const std::string message = "hi";
    auto block = [&](char second, std::size_t nonzero, bool separator) {
        std::string bytes = std::string("\0", 1) + second + std::string(nonzero, '\x5a');
        if (separator)
            bytes.push_back('\0');
        bytes += message;
        return bytes + std::string(64 - bytes.size(), '\x5a');
    };
    EXPECT_EQ(remove_padding(block(2, 8, true)).value_or("none").substr(0, 2), "hi");
    EXPECT_FALSE(remove_padding(block(1, 8, true)));
    EXPECT_FALSE(remove_padding(block(2, 7, true)));
    EXPECT_FALSE(remove_padding(std::string(64, '\x5a')));
    EXPECT_FALSE(remove_padding(""));
}
