// "crack" as a user runs it: key files made by openssl, ssh-keygen and sympy (tests/data/keys),
// ciphertexts from openssl, and the private key it writes checked by openssl.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codec/keyfile.h"
#include "numtheory/number.h"
#include "process.h"
#include "vectors.h"

namespace {

const std::string keys = std::string(MODEX_TEST_DATA) + "/keys/";

std::string with_keys(std::string text)
{
    constexpr std::string_view marker = "@KEYS@/";
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;)
        text.replace(at, marker.size(), keys);
    return text;
}

std::string field(const std::vector<std::vector<std::string>>& groups, std::size_t group)
{
    return groups.at(group).empty() ? "" : with_keys(groups[group].at(0));
}

child_setup budget(const char* seconds)
{
    return [seconds] { setenv("MODEX_CRACK_SECONDS", seconds, 1); };
}

// A scratch folder of its own, removed afterwards.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir()
    {
        char name[] = "/tmp/modex-crack-XXXXXX";
        path = mkdtemp(name);
    }
    ~scratch_dir()
    {
        std::filesystem::remove_all(path);
    }
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string file = (path / name).string();
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
};

// Runs a command of the system's own tools and returns its standard output; status in `status`.
std::string system_output(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    const int wait_status = pclose(pipe);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return output;
}

// The value of "name = value" in a dump block.
std::string dump_value(const std::string& dump, const std::string& name)
{
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + " = "))
            return line.substr(name.size() + 3);
    }
    return "";
}

// Runs every case of a vector file of "crack" commands, each section checked its own way.
void check_crack_vectors(const std::string& file)
{
    for (const auto& [section, fields] : load_vectors(file)) {
        const auto groups = split_groups(fields);
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& arg : groups.at(0)) {
            args.push_back(with_keys(arg));
            shown += "[" + arg + "] ";
        }
        SCOPED_TRACE(section + ": " + shown);
        // A search that gives up says why in its line; the budget only bounds the factoring after it.
        const run_result result = run_modex(args, field(groups, 1), -1, budget(section == "Gave up" ? "6" : "60"));
        if (section == "Valid") {
            EXPECT_EQ(result.out, field(groups, 2));
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            continue;
        }
        // A result written in full, with warnings beside it.
        if (section == "Warned") {
            EXPECT_EQ(result.out, field(groups, 2));
            EXPECT_EQ(result.err, field(groups, 3));
            EXPECT_EQ(result.status, 0);
            continue;
        }
        EXPECT_EQ(result.status, 1);
        // Failed records let the others through, each with its own line.
        if (section == "Failed") {
            EXPECT_EQ(result.out, field(groups, 2));
            EXPECT_EQ(result.err, field(groups, 3));
            continue;
        }
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        if (section == "Gave up") {
            EXPECT_NE(result.err.find(field(groups, 2)), std::string::npos) << result.err;
            continue;
        }
        // An invalid command writes nothing but its one line.
        ASSERT_EQ(section, "Invalid");
        const std::string line = field(groups, 2);
        EXPECT_EQ(result.err.substr(0, line.size()), line) << result.err;
    }
}

} // namespace

TEST(Crack, Vectors)
{
    check_crack_vectors("crack.vec");
}

// Messages with structure: known bytes, related messages, one message under several padded keys.
TEST(Crack, StructureVectors)
{
    check_crack_vectors("structure.vec");
}

// The private key it writes is one that openssl checks and decrypts the original ciphertexts with.
TEST(Crack, PrivateKeyWorksWithOpenssl)
{
    const run_result result = run_modex({"crack", keys + "pub.pem", "--private"}, "", -1, budget("60"));
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(result.out.starts_with("-----BEGIN PRIVATE KEY-----\n")) << result.out;
    ASSERT_TRUE(result.out.ends_with("-----END PRIVATE KEY-----\n")) << result.out;
    const scratch_dir dir;
    const std::string pem = dir.write("key.pem", result.out);
    int status = -1;
    system_output("openssl pkey -check -noout -in " + pem, status);
    EXPECT_EQ(status, 0);
    std::ifstream flag_file(keys + "flag.txt", std::ios::binary);
    const std::string flag((std::istreambuf_iterator<char>(flag_file)), std::istreambuf_iterator<char>());
    const std::pair<const char*, const char*> ciphers[] = {
        {"flag_pkcs1.enc", ""},
        {"flag_oaep_sha1.enc", "-pkeyopt rsa_padding_mode:oaep"},
        {"flag_oaep_sha256.enc", "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256"},
        {"flag_oaep_sha256_mgf1_sha1.enc",
            "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha1"},
        {"flag_oaep_label.enc", "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_label:6d6f646578"},
    };
    for (const auto& [cipher, options] : ciphers) {
        const std::string decrypted =
            system_output("openssl pkeyutl -decrypt -inkey " + pem + " -in " + keys + cipher + " " + options, status);
        EXPECT_EQ(status, 0) << cipher;
        EXPECT_EQ(decrypted, flag) << cipher;
    }
}

// openssl encrypts a fresh message to a key that crack broke, and crack decrypts it.
TEST(Crack, DecryptsWhatOpensslEncryptsNow)
{
    const scratch_dir dir;
    const std::string message = dir.write("message", "fresh \x01\x02 bytes");
    for (const char* options : {"", "-pkeyopt rsa_padding_mode:oaep",
             "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha1",
             "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha384",
             "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha384 -pkeyopt rsa_mgf1_md:sha1"}) {
        const std::string cipher = (dir.path / "cipher").string();
        int status = -1;
        system_output("openssl pkeyutl -encrypt -pubin -inkey " + keys + "pub.pem -in " + message + " -out " + cipher +
                " " + options,
            status);
        ASSERT_EQ(status, 0) << options;
        const run_result result = run_modex({"crack", keys + "pub.pem", "--cipher", cipher}, "", -1, budget("60"));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "fresh \x01\x02 bytes\n") << options;
    }
}

// A block that looks padded but fits no padding tried (OAEP with a label) is written whole, with a
// warning that names what was tried; a short unpadded message, and --raw, have none.
TEST(Crack, UnknownPaddingIsWrittenWithAWarning)
{
    const run_result labelled =
        run_modex({"crack", keys + "pub.pem", "--cipher", keys + "flag_oaep_label.enc"}, "", -1, budget("60"));
    EXPECT_EQ(labelled.status, 0);
    EXPECT_EQ(labelled.err,
        "modex: crack: warning: key 1 (" + keys + "pub.pem): the ciphertext " + keys +
            "flag_oaep_label.enc decrypts to a block with none of the paddings tried (OAEP with SHA-1, SHA-256, "
            "SHA-384 or SHA-512, MGF1 on the same hash or on SHA-1, and an empty label; PKCS#1 v1.5), written as "
            "it is\n");
    EXPECT_EQ(labelled.out.size(), 128u) << labelled.out; // 127 bytes after the zero byte, and the line end
    for (const std::vector<std::string>& quiet :
        {std::vector<std::string>{"crack", keys + "pub.pem", "--cipher", keys + "flag_oaep_label.enc", "--raw"},
            {"crack", keys + "pub.pem", "--cipher", keys + "flag_none.enc"}}) {
        const run_result result = run_modex(quiet, "", -1, budget("60"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "") << quiet.back();
    }
}

// A "gen" listing from the program itself: the dump names primes that multiply to n.
TEST(Crack, DumpOfAGenListingGivesItsPrimes)
{
    const scratch_dir dir;
    for (const char* bits : {"64", "512"}) {
        const run_result listing = run_modex({"gen", bits, "c"});
        ASSERT_EQ(listing.status, 0);
        const std::string file = dir.write("listing.txt", listing.out);
        const run_result dump = run_modex({"crack", file});
        ASSERT_EQ(dump.status, 0) << dump.err;
        const run_result n = run_modex({"b2i", parse_listing(listing.out).at(0)});
        EXPECT_EQ(dump_value(dump.out, "n") + "\n", n.out);
        const number p(dump_value(dump.out, "p"));
        const number q(dump_value(dump.out, "q"));
        EXPECT_LT(p, q);
        EXPECT_EQ(number(p * q).str() + "\n", n.out);
        EXPECT_EQ(dump_value(dump.out, "method"), "given d");
    }
}

// One budget for the whole command: a key beyond it fails with its own line, and the keys after
// it are still broken and written.
TEST(Crack, OneBudgetForAllRecords)
{
    const run_result result =
        run_modex({"crack", keys + "openssl_spki.pem", keys + "ctf_private.txt", "--dump"}, "", -1, budget("1"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("modex: crack: key 1 (" + keys + "openssl_spki.pem): ", 0), 0u) << result.err;
    // A balanced 1024-bit modulus is out of the engine's reach: more time would let only the curves
    // search further.
    EXPECT_NE(result.err.find("nothing broke the key: tried shared primes with 2 other keys, "), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("the sieve would need"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.out.find("method = given d\n\n"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("method = given dp\n")) << result.out;
}

// A balanced modulus with no weakness is split by our quadratic sieve, which the method names.
TEST(Crack, BalancedModulusByTheSieve)
{
    for (const auto& [section, fields] : load_vectors("siqs.vec")) {
        if (section != "Bench" || fields.at(0) != "192")
            continue;
        const scratch_dir dir;
        const std::string file = dir.write("n.txt", "n = " + fields.at(1) + "\ne = 65537\n");
        const run_result result = run_modex({"crack", file, "--dump"}, "", -1, budget("60"));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("\np = " + fields.at(2) + "\nq = " + fields.at(3) + "\n"), std::string::npos)
            << result.out;
        EXPECT_TRUE(result.out.ends_with("method = quadratic sieve\n")) << result.out;
    }
}

// On a terminal the progress line names the command, the record and the method, and is erased
// before the record's error line.
TEST(Crack, ProgressNamesTheRecord)
{
    const run_result shown = run_modex_on_terminal({"crack", keys + "openssl_spki.pem"}, "", budget("3"));
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.out.find("\rmodex: crack: key 1 ("), std::string::npos) << shown.out.substr(0, 300);
    EXPECT_NE(shown.out.find("\r\033[Kmodex: crack: key 1 ("), std::string::npos) << shown.out.substr(0, 300);
}

// An audit reports a record that fails with its own line, beside the summary.
TEST(Crack, AuditKeepsAFailedRecord)
{
    const run_result result = run_modex({"crack", "--audit", "-n", "1"}, "", -1, budget("60"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "modex: crack: key 1 (-n): the modulus n = 1 is below 2\nmodex: crack: 0 of 1 key broken\n");
}

// A key of three primes, as openssl genrsa -primes 3 writes it: read with all its primes, and
// written back as a private key that openssl checks and decrypts with.
TEST(Crack, MultiPrimeKey)
{
    const std::string key = std::string(MODEX_TEST_DATA) + "/codec/three_primes_pkcs1.pem";
    const run_result dump = run_modex({"crack", key, "--dump"}, "", -1, budget("60"));
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("\nfactors = "), std::string::npos) << dump.out;
    EXPECT_TRUE(dump.out.ends_with("method = given primes\n")) << dump.out;
    const run_result written = run_modex({"crack", key, "--private"}, "", -1, budget("60"));
    ASSERT_EQ(written.status, 0) << written.err;
    const scratch_dir dir;
    const std::string pem = dir.write("key.pem", written.out);
    int status = -1;
    system_output("openssl pkey -check -noout -in " + pem, status);
    EXPECT_EQ(status, 0);
    const std::string message = dir.write("message", "three primes");
    const std::string cipher = (dir.path / "cipher").string();
    system_output("openssl pkeyutl -encrypt -inkey " + key + " -in " + message + " -out " + cipher, status);
    ASSERT_EQ(status, 0);
    const run_result decrypted = run_modex({"crack", key, "--cipher", cipher}, "", -1, budget("60"));
    EXPECT_EQ(decrypted.out, "three primes\n") << decrypted.err;
}

// A ciphertext file of text far shorter than n's byte length is that text's number, in each
// of its forms, never its bytes.
TEST(Crack, ShortTextCiphertextFile)
{
    const std::string key_file = keys + "openssl_pkcs8.pem";
    std::ifstream file(key_file, std::ios::binary);
    const key_record key =
        read_key_file(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), "k").at(0);
    const number m = powm(number(0x7A5), *key.d, *key.n);
    const std::string block = big_endian_bytes(m, modulus_length(*key.n)) + "\n";
    for (const char* text : {"7a5\n", "0x7A5", "19\n57\n", "B6U=\n"}) {
        SCOPED_TRACE(text);
        const run_result result = run_modex({"crack", key_file, "--cipher", "-", "--raw"}, text);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, block);
        EXPECT_EQ(result.status, 0);
    }
}
