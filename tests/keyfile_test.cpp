// The key-file readers on files made by openssl and ssh-keygen, and the standard encodings.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <stdexcept>

#include "codec/keyfile.h"
#include "codec/keyfile_reader.h"
#include "codec/partial_key.h"
#include "codec/pkcs1.h"
#include "der_fixtures.h"
#include "numtheory/numtheory.h"

namespace {

const std::string keys = std::string(MODEX_TEST_DATA) + "/keys/";

std::string whole_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string file_bytes(const std::string& name)
{
    return whole_file(keys + name);
}

// The files of tests/data/codec, made by "scripts/make-keyfiles codec".
std::string codec_file(const std::string& name)
{
    return whole_file(std::string(MODEX_TEST_DATA) + "/codec/" + name);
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
namespace {

// n, e and the count of ciphertexts of each record, "" for a value the record lacks.
using record_shape = std::tuple<std::string, std::string, std::size_t>;

// Each dump (named "dump") is refused with exactly its message.
void expect_dumps_refused(std::span<const std::pair<const char*, const char*>> cases)
{
    for (const auto& [text, message] : cases) {
        try {
            read_key_file(text, "dump");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), std::string(message));
        }
    }
}

void expect_records(const std::vector<key_record>& records, const std::vector<record_shape>& expected)
{
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& [n, e, ciphertexts] = expected[i];
        EXPECT_EQ(records[i].n ? records[i].n->str() : "", n);
        EXPECT_EQ(records[i].e ? records[i].e->str() : "", e);
        EXPECT_EQ(records[i].ciphertexts.size(), ciphertexts);
    }
}

} // namespace

TEST(KeyFile, TextDumps)
{
    struct dump_case {
        std::string text;
        std::vector<record_shape> records;
    };
    const dump_case cases[] = {
        {"n = 77\ne = 7\nc = 5\n", {{"77", "7", 1}}},
        {"N: 0x4d\nE:0X7\nflag = unknown\n", {{"77", "7", 0}}},
        {"e = 3\nn1 = 35\nc1 = 2\nn_2 = 0x21\nc_2 = 4\nc2x = 9\n", {{"35", "3", 1}, {"33", "3", 1}}},
        {"n = 35\nc = 1\nn = 33\nc = 2\ne = 5\n", {{"35", "", 1}, {"33", "5", 1}}},
        {"c1 = 1\nn2 = 33\nn1 = 35\n", {{"35", "", 1}, {"33", "", 0}}},
        {"p = 5\nq = 7\n", {{"", "", 0}}},
        {"007\n0x10\n", {{"7", "", 0}, {"16", "", 0}}},
        // A leading e is every key's, indexed or not (Hastad's layout).
        {"e = 3\nn = 35\nc = 2\nn = 33\nc = 4\nn = 0x27\nc = 5\n", {{"35", "3", 1}, {"33", "3", 1}, {"39", "3", 1}}},
        {"E: 3\nn1 = 35\nn = 33\ne = 5\nn = 39\n", {{"35", "3", 0}, {"33", "5", 0}, {"39", "3", 0}}},
        {"n = 35\ne = 5\nn = 33\n", {{"35", "5", 0}, {"33", "", 0}}},
        {"n01 = 35\nc1 = 2\n", {{"35", "", 1}}},
        {"\xEF\xBB\xBFn = 35\ne = 3\n", {{"35", "3", 0}}},
        {"hint = convert it with ssh-keygen\nn = 35\n", {{"35", "", 0}}},
        {"n = 35\nhint = ssh-rsa AAAA\n", {{"35", "", 0}}},
        // Ciphertexts and no modulus: for the key given before the file.
        {"c = 5\n", {{"", "", 1}}},
        {"e = 3\nc = 5\nc = 6\n", {{"", "3", 1}, {"", "3", 1}}},
    };
    for (const dump_case& test : cases) {
        SCOPED_TRACE(test.text);
        std::vector<key_record> records;
        ASSERT_NO_THROW(records = read_key_file(test.text, "dump"));
        expect_records(records, test.records);
    }
}

// Records of ciphertexts alone name their line, counting the exponent they take.
TEST(KeyFile, CiphertextsWithoutModulus)
{
    const std::vector<key_record> records = read_key_file("# from the challenge\ne = 3\nc = 5\n", "ct.txt");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(has_no_key(records[0]));
    EXPECT_EQ(records[0].origin, "ct.txt line 2");
    EXPECT_EQ(records[0].e, number(3));
    EXPECT_EQ(records[0].ciphertexts, std::vector<number>{5});
    EXPECT_FALSE(has_no_key(read_key_file("p = 5\nq = 7\n", "pq")[0]));
}

// A dump whose values cannot make a modulus is refused at the record that lacks it.
TEST(KeyFile, DumpWithoutModulus)
{
    const std::pair<const char*, const char*> cases[] = {
        {"p = 5\n", "dump line 1: the values from here on have no modulus n"},
        {"e = 3\n", "dump line 1: the values from here on have no modulus n"},
        {"d = 7\nc = 2\n", "dump line 1: the values from here on have no modulus n"},
        {"n = 35\nc = 1\nc = 2\n", "dump line 3: the values from here on have no modulus n"},
        {"n1 = 35\np2 = 5\n", "dump line 2: the values from here on have no modulus n"},
    };
    expect_dumps_refused(cases);
}

// authorized_keys: quoted options with blanks, and keys of other types skipped with a warning each.
TEST(KeyFile, AuthorizedKeysSkipOtherTypes)
{
    const std::string ed25519 = file_bytes("id_ed25519.pub");
    const std::string rsa = file_bytes("id_rsa.pub");
    const std::string text = ed25519 + "command=\"echo hi there\",no-pty " + rsa + "\n# done\nssh-dss AAAA x\n";
    std::vector<std::string> warnings;
    const std::vector<key_record> records = read_key_file(text, "ak", warnings);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].origin, "ak line 2");
    EXPECT_EQ(records[0].n, read_key_file(rsa, "id_rsa.pub")[0].n);
    EXPECT_EQ(warnings,
        (std::vector<std::string>{"ak line 1: skipped a key that is not RSA (ssh-ed25519)",
            "ak line 5: skipped a key that is not RSA (ssh-dss)"}));
    // With no RSA key left the file is refused, and not warned about as well.
    warnings.clear();
    EXPECT_THROW(read_key_file(ed25519 + ed25519, "ak", warnings), std::invalid_argument);
    EXPECT_TRUE(warnings.empty());
}

// A byte-order mark before a PEM or OpenSSH key is skipped too.
TEST(KeyFile, ByteOrderMark)
{
    for (const char* name : {"pub.pem", "id_rsa.pub"}) {
        const std::vector<key_record> records = read_key_file("\xEF\xBB\xBF" + file_bytes(name), name);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].n, read_key_file(file_bytes(name), name)[0].n);
    }
}

// An mpint with its top bit set is negative in OpenSSH's wire format; with a zero byte before
// it, the same byte is positive.
TEST(KeyFile, OpensshNegativeMpint)
{
    try {
        read_key_file("ssh-rsa AAAAB3NzaC1yc2EAAAABgAAAAAEj x\n", "neg.pub");
        ADD_FAILURE() << "accepted a negative e";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "neg.pub: a damaged OpenSSH key: a negative number");
    }
    const std::vector<key_record> records = read_key_file("ssh-rsa AAAAB3NzaC1yc2EAAAACAIAAAAABIw== x\n", "pos.pub");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].e, number(0x80));
    EXPECT_EQ(records[0].n, number(0x23));
}

// The OpenSSH private key and the same key as PKCS#8 (both written by ssh-keygen) give the
// same numbers, each in its place.
TEST(KeyFile, OpensshPrivateAgreesWithPkcs8)
{
    const std::vector<key_record> openssh = read_key_file(codec_file("ssh_rsa"), "ssh_rsa");
    const std::vector<key_record> pkcs8 = read_key_file(codec_file("ssh_rsa_pkcs8.pem"), "ssh_rsa_pkcs8.pem");
    ASSERT_EQ(openssh.size(), 1u);
    ASSERT_EQ(pkcs8.size(), 1u);
    ASSERT_TRUE(openssh[0].p && openssh[0].q && openssh[0].d);
    EXPECT_NE(*openssh[0].p, *openssh[0].q);
    EXPECT_EQ(openssh[0].n, pkcs8[0].n);
    EXPECT_EQ(openssh[0].e, pkcs8[0].e);
    EXPECT_EQ(openssh[0].p, pkcs8[0].p);
    EXPECT_EQ(openssh[0].q, pkcs8[0].q);
    EXPECT_EQ(openssh[0].d, pkcs8[0].d);
}

// Keys of three primes from "openssl genrsa -primes 3", as PKCS#8 and as PKCS#1: every prime is
// read, and the key written back from its numbers is the very file OpenSSL wrote.
TEST(KeyFile, MultiPrimeKeys)
{
    const std::string pkcs8 = codec_file("three_primes_pkcs8.pem");
    std::vector<key_record> seen;
    for (const std::string& bytes : {pkcs8, codec_file("three_primes_pkcs1.pem")}) {
        const std::vector<key_record> records = read_key_file(bytes, "three");
        ASSERT_EQ(records.size(), 1u);
        const key_record& key = records[0];
        ASSERT_TRUE(key.n && key.e && key.d && key.p && key.q);
        ASSERT_EQ(key.other_primes.size(), 1u);
        EXPECT_EQ(*key.p * *key.q * key.other_primes[0], *key.n);
        seen.push_back(key);
    }
    EXPECT_EQ(seen[0].p, seen[1].p);
    EXPECT_EQ(seen[0].q, seen[1].q);
    EXPECT_EQ(seen[0].other_primes, seen[1].other_primes);
    const key_record& key = seen[0];
    const std::vector<number> primes = {*key.p, *key.q, key.other_primes[0]};
    const std::string written = private_key_pem(*key.n, *key.e, *key.d, primes);
    EXPECT_EQ(written, pkcs8);
    const std::vector<key_record> again = read_key_file(written, "written");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].other_primes, key.other_primes);
    EXPECT_EQ(again[0].d, key.d);
}

// Two primes through the same writer give OpenSSL's own file too; bad prime lists are refused.
TEST(KeyFile, PrivateKeyPemOfPrimes)
{
    const std::string pkcs8 = file_bytes("openssl_pkcs8.pem");
    const key_record key = read_key_file(pkcs8, "openssl_pkcs8.pem").at(0);
    ASSERT_TRUE(key.n && key.e && key.d && key.p && key.q);
    EXPECT_EQ(private_key_pem(*key.n, *key.e, *key.d, {*key.p, *key.q}), pkcs8);
    EXPECT_THROW(private_key_pem(*key.n, *key.e, *key.d, {*key.n}), std::invalid_argument);
    EXPECT_THROW(private_key_pem(*key.n, *key.e, *key.d, {*key.p, *key.p}), std::invalid_argument);
    EXPECT_THROW(private_key_pem(*key.n, *key.e, *key.d, {*key.p, 2}), std::invalid_argument);
    EXPECT_THROW(private_key_pem(*key.n, *key.e, *key.d, std::vector<number>(11, *key.p)), std::invalid_argument);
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
    const std::string nonzero(8, '\x5a');
    const std::string zero(1, '\0');
    auto filled = [](std::string bytes) { return bytes + std::string(64 - bytes.size(), '\x5a'); };
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {filled(zero + "\x02" + nonzero + zero + "hi"), std::string("hi") + std::string(51, '\x5a')},
        // The smallest block: eight padding bytes, the separator, and an empty message.
        {zero + "\x02" + nonzero + zero, std::string()},
        {zero + "\x02" + nonzero + zero + "hi", std::string("hi")},
        {filled("\x01\x02" + nonzero + zero + "hi"), std::nullopt},
        {filled(zero + "\x01" + nonzero + zero + "hi"), std::nullopt},
        {filled(zero + "\x02" + nonzero.substr(1) + zero + "hi"), std::nullopt},
        {filled(zero + "\x02" + nonzero), std::nullopt},
        {zero + "\x02" + nonzero.substr(1) + zero, std::nullopt},
        {std::string(64, '\x5a'), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [block, message] : cases)
        EXPECT_EQ(remove_padding(block), message) << testing::PrintToString(block);
}

// OpenSSL's OAEP blocks of 256 bytes for every pair of hashes in common use: each is read, and one
// with a label (which no one can guess) is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(Padding, OaepHashPairs)
{
    const std::string message = "oaep pair";
    const auto block_of = [&](const EVP_MD* hash, const EVP_MD* mask_hash, const std::string& label) {
        std::string block(256, '\0');
        EXPECT_EQ(
            RSA_padding_add_PKCS1_OAEP_mgf1(reinterpret_cast<unsigned char*>(block.data()), 256,
                reinterpret_cast<const unsigned char*>(message.data()), static_cast<int>(message.size()),
                reinterpret_cast<const unsigned char*>(label.data()), static_cast<int>(label.size()), hash, mask_hash),
            1);
        return block;
    };
    const std::pair<const EVP_MD*, const EVP_MD*> pairs[] = {{EVP_sha1(), EVP_sha1()}, {EVP_sha256(), EVP_sha256()},
        {EVP_sha256(), EVP_sha1()}, {EVP_sha384(), EVP_sha384()}, {EVP_sha384(), EVP_sha1()},
        {EVP_sha512(), EVP_sha512()}, {EVP_sha512(), EVP_sha1()}};
    const number n = (number(1) << 2047) + 1;
    for (const auto& [hash, mask_hash] : pairs) {
        const std::string name = std::string(EVP_MD_get0_name(hash)) + "/" + EVP_MD_get0_name(mask_hash);
        EXPECT_EQ(remove_padding(block_of(hash, mask_hash, "")), message) << name;
        const number labelled = number_from_big_endian(block_of(hash, mask_hash, "label"));
        EXPECT_FALSE(message_inside(labelled, n)) << name;
    }
    // A padded block: one or two zero bytes, then the rest of n's length filled.
    EXPECT_TRUE(shaped_like_padding(number_from_big_endian(std::string(255, '\x5a')), n));
    EXPECT_TRUE(shaped_like_padding(number_from_big_endian(std::string(254, '\x5a')), n));
    EXPECT_FALSE(shaped_like_padding(number_from_big_endian(std::string(253, '\x5a')), n));
    EXPECT_FALSE(shaped_like_padding(number_from_big_endian("a short message"), n));
    EXPECT_FALSE(shaped_like_padding(number_from_big_endian(std::string(40, '\x5a')), (number(1) << 327) + 1));
}
#pragma GCC diagnostic pop

// The block is as long as n in bytes: a 129-bit n takes 17 bytes, the 17th for its top bit.
TEST(Padding, BlockHasTheLengthOfTheModulus)
{
    const number n = (number(1) << 128) + 51;
    EXPECT_EQ(modulus_length(n), 17u);
    EXPECT_EQ(modulus_length(number(255)), 1u);
    EXPECT_EQ(modulus_length(number(256)), 2u);
    const std::string block = std::string("\0\x02", 2) + std::string(12, '\x33') + std::string(1, '\0') + "hi";
    const number m = number_from_big_endian(block);
    EXPECT_EQ(message_inside(m, n), "hi");
    EXPECT_FALSE(remove_padding(big_endian_bytes(m, 16)));
    EXPECT_FALSE(message_inside(m, m));
}

// A real OAEP/SHA-256 ciphertext under a 1024-bit key whose decrypted block also has the shape
// of v1.5 padding (made by scripts/make-keyfiles, checked there with openssl pkeyutl): OAEP wins.
TEST(Padding, OaepBlockThatAlsoReadsAsPkcs1)
{
    const std::vector<key_record> key = read_key_file(codec_file("oaep_key.pem"), "oaep_key.pem");
    ASSERT_EQ(key.size(), 1u);
    ASSERT_TRUE(key[0].n && key[0].d);
    const number c = number_from_big_endian(codec_file("oaep_sha256_both.bin"));
    const number m = powm(c, *key[0].d, *key[0].n);
    const std::string block = big_endian_bytes(m, modulus_length(*key[0].n));
    ASSERT_EQ(block.size(), 128u);
    const bool pkcs1_shape = block[0] == 0 && block[1] == 2 && block.substr(2, 8).find('\0') == std::string::npos &&
        block.find('\0', 10) != std::string::npos;
    EXPECT_TRUE(pkcs1_shape);
    EXPECT_EQ(message_inside(m, *key[0].n), "OAEP, not v1.5");
}

// Ciphertext files: decimal, hex or base-64 text (white space anywhere), the first reading below
// n winning; else raw bytes with at most one line end beyond n's length.
TEST(CiphertextFile, TextOrRawBytes)
{
    const std::string raw_512(512, '\xC2');
    const number n_2 = 0xFFFF, n_512 = (number(1) << 4095) + 1;
    const std::tuple<std::string, number, number> accepted[] = {
        {"0x785", n_2, 0x785},
        {" 1925\n", n_2, 1925},
        {"\n\t0X785 \r\n", n_2, 0x785},
        {"000123", 0xFF, 123},
        {"12 34", n_2, 1234},
        // Bare hex in any case, split over lines; a text of digits is decimal first.
        {"7a\n5\n", n_2, 0x7A5},
        {"0x7 85", n_2, 0x785},
        {"abCD", n_2, 0xABCD},
        {"1925", 2000, 1925},
        // Base 64 where the text is no hex: "B4U=" is 07 85.
        {"B4U=\n", n_2, 0x785},
        {"AQAB", number(1) << 24, 65537},
        {"\x07\x85", n_2, 0x785},
        {"\x07\x85\n", n_2, 0x785},
        {"\x07\x85\r\n", n_2, 0x785},
        {"\x07\n", n_2, 0x70A},
        {"\x07\r\n", n_2, 0x70D},
        {std::string("\0\x07", 2), n_2, 7},
        {raw_512 + "\n", n_512, number_from_big_endian(raw_512)},
    };
    for (const auto& [bytes, n, value] : accepted) {
        EXPECT_EQ(read_ciphertext_file(bytes, n, "x.bin"), value) << testing::PrintToString(bytes);
    }
    const std::tuple<std::string, number, std::string> refused[] = {
        {std::string(600, '\xC2'), n_512, "the ciphertext file x.bin is 600 bytes; n is 512 bytes long"},
        {raw_512 + "\n\n", n_512, "the ciphertext file x.bin is 514 bytes; n is 512 bytes long"},
        {raw_512 + "\r", n_512, "the ciphertext file x.bin is 513 bytes; n is 512 bytes long"},
        {"0x78G", n_2, "the ciphertext file x.bin is 5 bytes; n is 2 bytes long"},
        {"", n_2, "the ciphertext file x.bin is empty"},
        // Text that reads as a number not below n is never taken as its raw bytes.
        {"1925", 1900, "the ciphertext file x.bin, read as decimal or as hex, is not below n"},
        {"ab", 0xAB, "the ciphertext file x.bin, read as hex, is not below n"},
        {"B4U=", 0x785, "the ciphertext file x.bin, read as base64, is not below n"},
    };
    for (const auto& [bytes, n, message] : refused) {
        try {
            read_ciphertext_file(bytes, n, "x.bin");
            ADD_FAILURE() << "accepted " << testing::PrintToString(bytes);
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

namespace {

std::vector<const partial_number*> fields_of(const partial_private_key& key)
{
    return {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dp, &key.dq, &key.qinv};
}

// The numbers of openssl_pkcs1.der in the order of partial_private_key.
std::vector<number> true_fields()
{
    const key_record key = read_key_file(file_bytes("openssl_pkcs1.der"), "der").at(0);
    number qinv;
    getinv(*key.q, *key.p, qinv);
    return {*key.n, *key.e, *key.d, *key.p, *key.q, *key.dp, *key.dq, qinv};
}

std::size_t unknown_bits(const partial_number& field)
{
    std::size_t count = 0;
    for (std::size_t bit = 0; bit < field.bits; ++bit)
        count += bit_test(field.known, static_cast<unsigned>(bit)) ? 0 : 1;
    return count;
}

} // namespace

// Whole keys, PKCS#1 and PKCS#8, PEM and DER: every field is known and right.
TEST(PartialKey, WholeKeysAreFullyKnown)
{
    const std::vector<number> truth = true_fields();
    for (const char* name : {"openssl_pkcs1.der", "openssl_pkcs1.pem", "openssl_pkcs8.pem"}) {
        const std::optional<partial_private_key> key = read_partial_private_key(file_bytes(name));
        ASSERT_TRUE(key) << name;
        const std::vector<const partial_number*> fields = fields_of(*key);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_TRUE(fully_known(*fields[i])) << name << " field " << i;
            EXPECT_EQ(fields[i]->value, truth[i]) << name << " field " << i;
        }
    }
}

// '?' and '*' in the base 64 hide exactly their 6 bits each, in the field they fall in.
TEST(PartialKey, MaskedBase64Characters)
{
    const std::string der = file_bytes("openssl_pkcs1.der");
    const std::vector<number> truth = true_fields();
    const auto [p_at, p_length] = integer_places(der)[4];
    std::string text = base64_of(der);
    std::size_t masked = 0;
    // Characters wholly inside bytes 8 to 24 of p.
    for (std::size_t c = ((p_at + 8) * 8 + 5) / 6; (c + 1) * 6 <= (p_at + 24) * 8; ++c, ++masked)
        text[c] = c % 2 ? '?' : '*';
    const std::optional<partial_private_key> key = read_partial_private_key(pem_of(text, "RSA PRIVATE KEY"));
    ASSERT_TRUE(key);
    const std::vector<const partial_number*> fields = fields_of(*key);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i]->value, truth[i] & fields[i]->known) << i;
        EXPECT_EQ(fully_known(*fields[i]), i != 3) << i;
    }
    EXPECT_EQ(key->p.bits, 8 * p_length);
    EXPECT_EQ(unknown_bits(key->p), 6 * masked);
    EXPECT_GT(masked, 15u);
}

// The same in a PKCS#8 PEM from OpenSSL: characters hidden inside d.
TEST(PartialKey, MaskedPkcs8)
{
    const std::vector<number> truth = true_fields();
    std::string pem = file_bytes("openssl_pkcs8.pem");
    const std::size_t line_5 = pem.find('\n') + 1 + 4 * 65;
    std::fill_n(pem.begin() + static_cast<std::ptrdiff_t>(line_5 + 10), 12, '?');
    const std::optional<partial_private_key> key = read_partial_private_key(pem);
    ASSERT_TRUE(key);
    const std::vector<const partial_number*> fields = fields_of(*key);
    std::size_t hidden = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i]->value, truth[i] & fields[i]->known) << i;
        EXPECT_EQ(fully_known(*fields[i]), i != 2) << i;
        hidden += unknown_bits(*fields[i]);
    }
    EXPECT_EQ(hidden, 6u * 12);
}

// Fields zeroed in the DER are unknown, a run of zero bytes inside one is unknown, and a key
// cut short keeps the high bytes of the field it ends in.
TEST(PartialKey, ZeroedAndCutDer)
{
    const std::string der = file_bytes("openssl_pkcs1.der");
    const std::vector<number> truth = true_fields();
    const auto places = integer_places(der);
    std::string zeroed = der;
    for (int field : {1, 2, 3, 4}) // n, e, d and p
        std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(places[field].first), places[field].second, '\0');
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(places[5].first + 8), 8, '\0'); // 8 bytes of q
    const std::optional<partial_private_key> key = read_partial_private_key(zeroed);
    ASSERT_TRUE(key);
    const std::vector<const partial_number*> fields = fields_of(*key);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fields[i]->known, 0) << i;
        EXPECT_EQ(fields[i]->bits, 8 * places[i + 1].second) << i;
    }
    EXPECT_EQ(unknown_bits(key->q), 64u);
    EXPECT_EQ(key->q.value, truth[4] & key->q.known);
    for (std::size_t i = 5; i < 8; ++i) {
        EXPECT_TRUE(fully_known(*fields[i])) << i;
        EXPECT_EQ(fields[i]->value, truth[i]) << i;
    }

    // Cut 20 bytes into q, as DER and as PEM text with no END line.
    const std::size_t cut = places[5].first + 20;
    const std::string pem_cut = "-----BEGIN RSA PRIVATE KEY-----\n" + base64_of(der.substr(0, cut));
    for (const std::string& bytes : {der.substr(0, cut), pem_cut}) {
        const std::optional<partial_private_key> short_key = read_partial_private_key(bytes);
        ASSERT_TRUE(short_key);
        EXPECT_TRUE(fully_known(short_key->p));
        EXPECT_EQ(short_key->p.value, truth[3]);
        const std::size_t hidden = 8 * (places[5].second - 20);
        EXPECT_EQ(short_key->q.bits, 8 * places[5].second);
        EXPECT_EQ(short_key->q.known, ((number(1) << (8 * 20)) - 1) << hidden);
        EXPECT_EQ(short_key->q.value, truth[4] >> hidden << hidden);
        EXPECT_EQ(short_key->dp.bits, 0u);
        EXPECT_EQ(short_key->qinv.bits, 0u);
    }
}

// Headers hidden from e to q: n is read in order, dp, dq and qinv from the end, and q's visible
// low bytes are kept.
TEST(PartialKey, HiddenHeadersFoundFromTheEnd)
{
    const std::string der = file_bytes("openssl_pkcs1.der");
    const std::vector<number> truth = true_fields();
    const auto places = integer_places(der);
    std::string text = base64_of(der);
    for (std::size_t c = ((places[2].first - 2) * 8 + 5) / 6; (c + 1) * 6 <= (places[5].first + 20) * 8; ++c)
        text[c] = '*';
    const std::optional<partial_private_key> key = read_partial_private_key(pem_of(text, "RSA PRIVATE KEY"));
    ASSERT_TRUE(key);
    const std::vector<const partial_number*> fields = fields_of(*key);
    for (const std::size_t i : {0, 5, 6, 7}) {
        EXPECT_TRUE(fully_known(*fields[i])) << i;
        EXPECT_EQ(fields[i]->value, truth[i]) << i;
    }
    EXPECT_EQ(key->q.value, truth[4] & key->q.known);
    EXPECT_GE(key->q.known, (number(1) << (8 * 40)) - 1);
    EXPECT_EQ(key->e.bits, 0u);
}

// A key whose start is hidden, or cut off at any base-64 character with the END line kept (with
// or without its BEGIN line): its last fields are found from the end, and the prime cut in two
// keeps its visible low bytes.
TEST(PartialKey, StartHiddenOrCutOff)
{
    const std::string der = file_bytes("openssl_pkcs1.der");
    const std::vector<number> truth = true_fields();
    const auto places = integer_places(der);
    const std::string text = base64_of(der);
    const std::string label = "RSA PRIVATE KEY";

    std::string hidden = text;
    std::fill_n(hidden.begin(), 64, '?'); // the outer header, the version and n's first bytes
    const std::optional<partial_private_key> key = read_partial_private_key(pem_of(hidden, label));
    ASSERT_TRUE(key);
    const std::vector<const partial_number*> fields = fields_of(*key);
    EXPECT_FALSE(fully_known(key->n));
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_TRUE(fully_known(*fields[i])) << i;
        EXPECT_EQ(fields[i]->value, truth[i]) << i;
    }

    // From 30 bytes before q's end, each of the four phases of the base 64.
    const std::size_t q_end = places[5].first + places[5].second;
    for (std::size_t shift = 0; shift < 4; ++shift) {
        const std::string tail = text.substr((q_end - 30) * 8 / 6 + shift);
        const std::string whole = pem_of(tail, label);
        for (const std::string& cut : {whole, whole.substr(whole.find('\n') + 1)}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << (cut == whole ? " with BEGIN" : " without"));
            const std::optional<partial_private_key> tail_key = read_partial_private_key(cut);
            ASSERT_TRUE(tail_key);
            const std::vector<const partial_number*> tail_fields = fields_of(*tail_key);
            for (std::size_t i = 5; i < 8; ++i) {
                EXPECT_TRUE(fully_known(*tail_fields[i])) << i;
                EXPECT_EQ(tail_fields[i]->value, truth[i]) << i;
            }
            EXPECT_FALSE(fully_known(tail_key->q));
            EXPECT_EQ(tail_key->q.value, truth[4] & tail_key->q.known);
            EXPECT_GE(tail_key->q.known, (number(1) << (8 * 27)) - 1);
            EXPECT_EQ(tail_key->n.bits, 0u);
        }
    }
}

TEST(PartialKey, NotAPrivateKey)
{
    for (const std::string& bytes : {std::string(), std::string("hello"), file_bytes("pub.pem"),
             std::string("-----BEGIN PRIVATE KEY-----\n!!!!\n"), std::string("\x30\x82\xFF", 3),
             std::string("-----END RSA PRIVATE KEY-----\n"), std::string("AAAA\n-----END PUBLIC KEY-----\n")})
        EXPECT_FALSE(read_partial_private_key(bytes)) << testing::PrintToString(bytes);
}

namespace {

// The DER inside a PEM file's one block.
std::string der_of_pem(const std::string& pem)
{
    std::string body;
    std::size_t at = pem.find('\n') + 1;
    while (at < pem.size() && pem.compare(at, 5, "-----") != 0) {
        const std::size_t end = pem.find('\n', at);
        body += pem.substr(at, end - at);
        at = end + 1;
    }
    return decode_base64(body).value();
}

// The PEM text with `count` base-64 characters from `from` (counted in the body) replaced by '?'.
std::string masked_characters(const std::string& pem, std::size_t from, std::size_t count)
{
    std::string text = pem;
    std::size_t seen = 0;
    for (std::size_t at = pem.find('\n') + 1; at < text.size() && text[at] != '-'; ++at) {
        if (text[at] == '\n')
            continue;
        if (seen >= from && seen < from + count)
            text[at] = '?';
        ++seen;
    }
    return text;
}

// The base-64 characters of a PEM file's body.
std::size_t body_characters(const std::string& pem)
{
    return base64_of(der_of_pem(pem)).size();
}

} // namespace

// Every PEM block of a file is a record, named by the line it starts on; a certificate or public
// key beside the private key it repeats is no second record, and a key of another type among
// RSA keys, or a block of no key, is skipped with a warning.
TEST(KeyFile, PemBundles)
{
    const std::string pub = file_bytes("pub.pem"), spki = file_bytes("openssl_spki.pem");
    const number pub_n = *read_key_file(pub, "pub")[0].n, other_n = *read_key_file(spki, "spki")[0].n;
    const std::size_t pub_lines = static_cast<std::size_t>(std::count(pub.begin(), pub.end(), '\n'));
    std::vector<std::string> warnings;
    const std::vector<key_record> two = read_key_file("three keys:\n" + pub + spki, "bundle", warnings);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].n, pub_n);
    EXPECT_EQ(two[0].origin, "bundle line 2");
    EXPECT_EQ(two[1].n, other_n);
    EXPECT_EQ(two[1].origin, "bundle line " + std::to_string(pub_lines + 2));
    EXPECT_TRUE(warnings.empty());

    for (const std::string& same_key : {file_bytes("openssl_pkcs8.pem") + file_bytes("openssl_cert.pem"),
             file_bytes("openssl_cert.pem") + file_bytes("openssl_pkcs1.pem") + spki}) {
        const std::vector<key_record> one = read_key_file(same_key, "server.pem");
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].n, other_n);
        EXPECT_TRUE(one[0].d);
        EXPECT_EQ(one[0].origin, "server.pem");
    }

    const std::vector<key_record> rsa = read_key_file(file_bytes("ec.pem") + pub, "mixed", warnings);
    ASSERT_EQ(rsa.size(), 1u);
    EXPECT_EQ(rsa[0].n, pub_n);
    EXPECT_EQ(warnings, std::vector<std::string>{"mixed line 1: skipped a key that is not RSA (EC)"});
    warnings.clear();
    const std::string unread = "-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n-----END CERTIFICATE REQUEST-----\n";
    EXPECT_EQ(read_key_file(pub + unread, "with.csr", warnings).size(), 1u);
    EXPECT_EQ(warnings,
        std::vector<std::string>{"with.csr line " + std::to_string(pub_lines + 1) +
            ": skipped a block: OpenSSL reads no key or certificate in its PEM block "
            "(CERTIFICATE REQUEST)"});
    EXPECT_THROW(read_key_file(file_bytes("ec.pem") + file_bytes("ec.pem"), "ec"), std::invalid_argument);
    EXPECT_THROW(read_key_file(unread + unread, "csr"), std::invalid_argument);
}

// PKCS#1 public keys of one-byte n, as teaching keys are: OpenSSL's reading stands, and a one-byte
// first INTEGER other than 0 or 1 is no private key's version.
TEST(KeyFile, TinyPkcs1PublicKeys)
{
    const std::tuple<std::string, int, int> keys_of[] = {
        {std::string("\x30\x08\x02\x01\x5B\x02\x03\x01\x00\x01", 10), 91, 65537},
        {std::string("\x30\x06\x02\x01\x21\x02\x01\x03", 8), 33, 3},
    };
    for (const auto& [der, n, e] : keys_of) {
        EXPECT_FALSE(read_partial_private_key(der));
        for (const std::string& bytes : {der, pem_of(base64_of(der), "RSA PUBLIC KEY")}) {
            const std::vector<key_record> records = read_key_file(bytes, "tiny");
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].n, number(n));
            EXPECT_EQ(records[0].e, number(e));
            EXPECT_FALSE(records[0].partial);
        }
    }
}

// A private key OpenSSL cannot read whose fields are all visible (its header masked, or a part
// of a multi-prime key after the CRT numbers) is read whole by the masked reader; the third
// prime of a three-prime key is n / (p q).
TEST(KeyFile, MaskedKeyWithEveryFieldVisible)
{
    const std::string pkcs1 = file_bytes("openssl_pkcs1.pem"), pkcs8 = file_bytes("openssl_pkcs8.pem");
    const std::string three = codec_file("three_primes_pkcs1.pem");
    const std::size_t three_length = body_characters(three);
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {"PKCS#1, 1 character", masked_characters(pkcs1, 0, 1), pkcs1},
        {"PKCS#1, 4 characters", masked_characters(pkcs1, 0, 4), pkcs1},
        {"PKCS#1, 8 characters", masked_characters(pkcs1, 0, 8), pkcs1},
        {"PKCS#8, 24 characters", masked_characters(pkcs8, 0, 24), pkcs8},
        {"three primes, 4 characters near the end", masked_characters(three, three_length - 30, 4), three},
    };
    for (const auto& [what, masked, whole] : cases) {
        SCOPED_TRACE(what);
        const key_record truth = read_key_file(whole, "whole").at(0);
        std::vector<key_record> records;
        ASSERT_NO_THROW(records = read_key_file(masked, "masked"));
        ASSERT_EQ(records.size(), 1u);
        const key_record& key = records[0];
        EXPECT_FALSE(key.partial);
        EXPECT_EQ(key.n, truth.n);
        EXPECT_EQ(key.e, truth.e);
        EXPECT_EQ(key.d, truth.d);
        EXPECT_EQ(key.p, truth.p);
        EXPECT_EQ(key.q, truth.q);
        EXPECT_EQ(key.other_primes, truth.other_primes);
    }
}

// A whole private key is OpenSSL's reading, however many zero bytes its primes hold; zeroed
// fields that break the key's relations are a mask.
TEST(KeyFile, SparsePrimesAreNoMask)
{
    number p = (number(1) << 255) + 1, q = (number(1) << 255) + (number(1) << 128) + 1;
    while (!probable_prime(p))
        p += 2;
    while (!probable_prime(q))
        q += 2;
    const number n = p * q, e = 65537;
    number d;
    ASSERT_TRUE(getinv(e, (p - 1) * (q - 1), d));
    const std::string pem = private_key_pem(n, e, d, {p, q});
    const std::string der = der_of_pem(pem);
    ASSERT_NE(der.find(std::string(8, '\0')), std::string::npos);
    const std::vector<key_record> whole = read_key_file(pem, "sparse");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_FALSE(whole[0].partial);
    EXPECT_EQ(whole[0].p, p);
    EXPECT_EQ(whole[0].d, d);

    // The same key with p zeroed in place: a mask again.
    std::string zeroed = der_of_pem(file_bytes("openssl_pkcs8.pem"));
    const std::string p_bytes = big_endian_bytes(*read_key_file(file_bytes("openssl_pkcs8.pem"), "k")[0].p);
    const std::size_t p_at = zeroed.find(p_bytes);
    ASSERT_NE(p_at, std::string::npos);
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(p_at), p_bytes.size(), '\0');
    const std::vector<key_record> masked = read_key_file(zeroed, "zeroed");
    ASSERT_EQ(masked.size(), 1u);
    EXPECT_TRUE(masked[0].partial);
    EXPECT_FALSE(masked[0].p);
}

// Dumps that give ciphertexts or exponents by index under one unindexed n; bare integers: two
// or three whose first is the largest are n, e and c, with a warning, longer lists moduli.
TEST(KeyFile, OneModulusForIndexedValues)
{
    struct dump_case {
        std::string text;
        std::vector<record_shape> records;
        std::vector<std::string> warnings;
    };
    const dump_case cases[] = {
        {"n = 35\ne = 5\nc1 = 2\nc2 = 3\n", {{"35", "5", 2}}, {}},
        {"n = 35\ne1 = 5\ne2 = 7\nc1 = 2\nc2 = 3\n", {{"35", "5", 1}, {"35", "7", 1}}, {}},
        {"n = 35\ne = 5\nc = 1\nc2 = 3\n", {{"35", "5", 2}}, {}},
        {"n1 = 35\nn = 33\nc1 = 2\nc2 = 3\n", {{"35", "", 1}, {"33", "", 1}}, {}},
        {"35\n5\n2\n", {{"35", "5", 1}},
            {"dump: 3 integers, the first the largest: read as n, e and c; name them "
             "(n = ...) to say otherwise"}},
        {"0x23\n3\n", {{"35", "3", 0}},
            {"dump: 2 integers, the first the largest: read as n and e; name them "
             "(n = ...) to say otherwise"}},
        {"35\n5\n35\n", {{"35", "", 0}, {"5", "", 0}, {"35", "", 0}}, {}},
        {"35\n5\n2\n1\n", {{"35", "", 0}, {"5", "", 0}, {"2", "", 0}, {"1", "", 0}}, {}},
    };
    for (const dump_case& test : cases) {
        SCOPED_TRACE(test.text);
        std::vector<key_record> records;
        std::vector<std::string> warnings;
        ASSERT_NO_THROW(records = read_key_file(test.text, "dump", warnings));
        expect_records(records, test.records);
        EXPECT_EQ(warnings, test.warnings);
    }
}

// Zero bytes inside a field: a run of 4 or more is a mask, a shorter one is the number's own.
TEST(PartialKey, ZeroRunsInsideAField)
{
    const std::string der = file_bytes("openssl_pkcs1.der");
    const std::vector<number> truth = true_fields();
    const auto [q_at, q_length] = integer_places(der)[5];
    for (const auto& [run, hidden] : {std::pair{3u, 0u}, {4u, 32u}, {5u, 40u}}) {
        SCOPED_TRACE(run);
        std::string zeroed = der;
        std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(q_at + 20), run, '\0');
        const std::optional<partial_private_key> key = read_partial_private_key(zeroed);
        ASSERT_TRUE(key);
        EXPECT_EQ(unknown_bits(key->q), hidden);
        EXPECT_EQ(key->q.bits, 8 * q_length);
        EXPECT_EQ(fully_known(key->q), hidden == 0);
    }
}

// An unbalanced key whose p header is zeroed, and whose later fields are all a byte shorter than
// p: p's length is the longest of them plus one, and its top byte is kept.
TEST(PartialKey, ZeroedHeaderBeforeShorterFields)
{
    auto integer = [](const std::string& content) {
        return std::string(1, '\x02') + static_cast<char>(content.size()) + content;
    };
    const std::string p = "\x01\x23\x45\x67\x01\x23\x45\x67\x89", eight = "\x12\x34\x56\x78\x12\x34\x56\x78";
    std::string body = integer(std::string(1, '\0')) + integer("\x55\x55") + integer("\x03") + integer("\x77\x77");
    const std::size_t p_at = body.size();
    body += integer(p);
    for (int field = 0; field < 4; ++field)
        body += integer(eight);
    body[p_at] = body[p_at + 1] = '\0';
    const std::string der = std::string(1, '\x30') + static_cast<char>(body.size()) + body;
    const std::optional<partial_private_key> key = read_partial_private_key(der);
    ASSERT_TRUE(key);
    EXPECT_TRUE(fully_known(key->p));
    EXPECT_EQ(key->p.value, number_from_big_endian(p));
    EXPECT_EQ(key->p.bits, 8 * p.size());
    EXPECT_EQ(key->qinv.value, number_from_big_endian(eight));
}

// Dumps as challenges print them: every separator, Python and JSON values, tuples and lists, the
// aliases of PKCS#1 and the libraries, and the leaks written as the expression itself.
namespace {

// The values of each record, "name=value" in the order of the fields, records joined by " | ".
std::string fields_of(const std::vector<key_record>& records)
{
    std::string text;
    for (const key_record& record : records) {
        if (!text.empty())
            text += " | ";
        std::string fields;
        const std::pair<const char*, const std::optional<number>*> named[] = {{"n", &record.n}, {"e", &record.e},
            {"d", &record.d}, {"p", &record.p}, {"q", &record.q}, {"dp", &record.dp}, {"dq", &record.dq},
            {"qinv", &record.qinv}, {"pinv", &record.pinv}, {"phi", &record.phi}, {"p+q", &record.p_plus_q},
            {"p-q", &record.p_minus_q}, {"p^q", &record.p_xor_q}};
        for (const auto& [name, value] : named) {
            if (*value)
                fields += std::string(fields.empty() ? "" : " ") + name + "=" + (*value)->str();
        }
        for (const number& c : record.ciphertexts)
            fields += " c=" + c.str();
        text += fields;
    }
    return text;
}

} // namespace

TEST(KeyFile, DumpSyntax)
{
    const std::pair<std::string, std::string> cases[] = {
        {"n := 35;\ne := 3;\nc := 2;\n", "n=35 e=3 c=2"},
        {"n = 35,\ne: 3;\n", "n=35 e=3"},
        {"n = 35L\ne = 0x3L\n", "n=35 e=3"},
        {"n = 35  # the modulus\ne = 3 # and its exponent\n", "n=35 e=3"},
        {"{\"n\": 35, \"e\": 3}\n", "n=35 e=3"},
        {"{\n  'n': '35',\n  e: 3,\n  \"c\": [2, 4],\n}\n", "n=35 e=3 c=2 c=4"},
        {"key = {\n  \"n\": \"0x23\",\n  \"e\": \"3\"\n}\n", "n=35 e=3"},
        {"[{\"n\": 35, \"c\": 2}, {\"n\": 33, \"c\": 4}]\n", "n=35 c=2 | n=33 c=4"},
        {"(n, e) = (35, 3)\n", "n=35 e=3"},
        {"(N, E, C) = (0x23, 3,\n  2)\n", "n=35 e=3 c=2"},
        {"n = 35\nc = [2, 4, 5]\n", "n=35 c=2 c=4 c=5"},
        {"n = 35\nc = [2,\n  4]\ne = 3\n", "n=35 e=3 c=2 c=4"},
        {"n = [35, 33]\ne = 3\nc = [2, 4]\n", "n=35 e=3 c=2 | n=33 e=3 c=4"},
        {"Modulus = 35\nPublicExponent = 3\nPrivateExponent = 11\nprime1 = 5\nprime2 = 7\nexponent1 = 3\n"
         "exponent2 = 5\ncoefficient = 3\n",
            "n=35 e=3 d=11 p=5 q=7 dp=3 dq=5 qinv=3"},
        {"modulus = 35\npublic_exponent = 3\niqmp = 3\npinv = 3\n", "n=35 e=3 qinv=3 pinv=3"},
        {"n = 35\nu = 3\n", "n=35 qinv=3"},
        {"n = 35\nenc = 2\n", "n=35 c=2"},
        {"n = 35\nCiphertext: 2\n", "n=35 c=2"},
        {"n = 35\nct_1 = 2\nct2 = 4\n", "n=35 c=2 c=4"},
        {"n = 35\nphi = 24\np + q = 12\nq - p = 2\np ^ q = 2\n", "n=35 phi=24 p+q=12 p-q=2 p^q=2"},
        {"n = 35\nP+Q: 12\np-q = -2\nphi(n) = 24\n", "n=35 phi=24 p+q=12 p-q=2"},
        {"n = 35\nphi_n = 24\nq ^ p = 2\n", "n=35 phi=24 p^q=2"},
        // Without n, the leaks that make it.
        {"phi = 24\np + q = 12\n", "phi=24 p+q=12"},
        {"e = 5\nd = 5\npinv = 3\nqinv = 3\nc = 2\n", "e=5 d=5 qinv=3 pinv=3 c=2"},
        {"e = 5\ndp = 1\ndq = 5\n", "e=5 dp=1 dq=5"},
    };
    for (const auto& [text, fields] : cases) {
        SCOPED_TRACE(text);
        std::vector<key_record> records;
        ASSERT_NO_THROW(records = read_key_file(text, "dump"));
        EXPECT_EQ(fields_of(records), fields);
    }
}

// A name that is no number of the key is skipped with a warning that names it and its line.
TEST(KeyFile, DumpWarnsOfUnknownNames)
{
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"n = 35\nflag_format = \"flag{...}\"\n",
            {"dump line 2: skipped 'flag_format', which is not a name of a key's numbers or of a leak"}},
        {"{\"n\": 35, \"hint\": \"small e\"}\n",
            {"dump line 1: skipped 'hint', which is not a name of a key's numbers or of a leak"}},
        {"{\n  \"n\": 35,\n  \"m\": 5\n}\n",
            {"dump line 3: skipped 'm', which is not a name of a key's numbers or of a leak"}},
        {"n = 35\nc2x = 9\nx = 12\n",
            {"dump line 2: skipped 'c2x', which is not a name of a key's numbers or of a leak",
                "dump line 3: skipped 'x', which is not a name of a key's numbers or of a leak"}},
        {"n = 35\nprimes = [5, 7]\n",
            {"dump line 2: skipped 'primes', which is not a name of a key's numbers or of a leak"}},
        {"n = 35\nhint = {unbalanced\ne = 3\n",
            {"dump line 2: skipped 'hint', which is not a name of a key's numbers or of a leak"}},
        {"n = 35\ne = 3\n", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::vector<std::string> warnings;
        ASSERT_NO_THROW(read_key_file(text, "dump", warnings));
        EXPECT_EQ(warnings, expected);
    }
    // Past 20 unknown names, the rest are counted.
    std::string many = "n = 35\n";
    for (int i = 0; i < 25; ++i)
        many += "x" + std::to_string(i) + " = 1\n";
    std::vector<std::string> counted;
    read_key_file(many, "dump", counted);
    ASSERT_EQ(counted.size(), 21u);
    EXPECT_EQ(counted[19], "dump line 21: skipped 'x19', which is not a name of a key's numbers or of a leak");
    EXPECT_EQ(counted[20], "dump: skipped 5 more names");
    // Nothing is said about a file that is no dump.
    std::vector<std::string> warnings;
    EXPECT_THROW(read_key_file("Note: nothing here\n", "notes", warnings), std::invalid_argument);
    EXPECT_TRUE(warnings.empty());
}

// Dumps whose shape names a value it does not give, and a JSON Web Key, which is no dump.
TEST(KeyFile, DumpSyntaxErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"(n, e) = (35, 3, 5)\n", "dump line 1: '(n, e)' names 2 values, and 3 are given in brackets"},
        {"(n, e) = 35\n", "dump line 1: '(n, e)' names 2 values, and 0 are given in brackets"},
        {"n1 = [35, 33]\n", "dump line 1: n1 is a list"},
        {"n = 35\np + q = twelve\n", "dump line 2: p + q is not a decimal or 0x-hex integer: 'twelve'"},
        {"phi = 24\nc = 2\n", "dump line 1: the values from here on have no modulus n"},
        {"n = 35\np ^ q = 2\np ^ q = 2\n", "dump line 3: the values from here on have no modulus n"},
    };
    expect_dumps_refused(cases);
    std::vector<std::string> warnings;
    EXPECT_FALSE(read_text_key("{\"kty\": \"RSA\", \"n\": \"AQAB\", \"e\": \"AQAB\"}\n", "jwk", warnings, false));
}
