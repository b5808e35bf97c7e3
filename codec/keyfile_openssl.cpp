// PEM and DER keys and certificates: one OpenSSL decoder context tries every key format.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <stdexcept>

#include "codec/keyfile_reader.h"
#include "codec/openssl_handles.h"

namespace {

// No passphrase is ever given: asking for one is how an encrypted key shows itself.
int refuse_passphrase(
    char* /*buffer*/, std::size_t /*size*/, std::size_t* /*length*/, const OSSL_PARAM* /*params*/, void* asked)
{
    *static_cast<bool*>(asked) = true;
    return 0;
}

const unsigned char* data_of(std::string_view bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// `type` is "RSA", or null for any key type.
pkey_ptr decode_key(std::string_view bytes, const char* type, bool& asked_passphrase)
{
    EVP_PKEY* key = nullptr;
    // Any input type (PEM or DER) and any structure: the decoders try them in turn.
    const decoder_ptr decoder(OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, type, 0, nullptr, nullptr));
    if (!decoder)
        throw std::bad_alloc();
    OSSL_DECODER_CTX_set_passphrase_cb(decoder.get(), refuse_passphrase, &asked_passphrase);
    const unsigned char* data = data_of(bytes);
    std::size_t length = bytes.size();
    const bool decoded = OSSL_DECODER_from_data(decoder.get(), &data, &length) == 1;
    ERR_clear_error();
    return pkey_ptr(decoded ? key : nullptr);
}

// Certificates are no key structure of the decoders: read as PEM, then as DER.
pkey_ptr certificate_key(std::string_view bytes)
{
    const bio_ptr memory(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!memory)
        throw std::bad_alloc();
    x509_ptr certificate(PEM_read_bio_X509(memory.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        const unsigned char* data = data_of(bytes);
        certificate.reset(d2i_X509(nullptr, &data, static_cast<long>(bytes.size())));
    }
    ERR_clear_error();
    if (!certificate)
        return nullptr;
    EVP_PKEY* key = X509_get_pubkey(certificate.get());
    ERR_clear_error();
    return pkey_ptr(key);
}

std::optional<number> parameter(const EVP_PKEY& key, const char* name)
{
    BIGNUM* value = nullptr;
    const bool present = EVP_PKEY_get_bn_param(&key, name, &value) == 1;
    ERR_clear_error();
    const bignum_ptr owned(value);
    if (!present || !value)
        return std::nullopt;
    return from_bignum(*value);
}

// "RSA PRIVATE KEY" from "-----BEGIN RSA PRIVATE KEY-----", for a message about a block we cannot read.
std::string pem_label(std::string_view bytes)
{
    constexpr std::string_view begin = "-----BEGIN ";
    const std::size_t start = bytes.find(begin) + begin.size();
    const std::size_t end = bytes.find("-----", start);
    const std::string_view label = bytes.substr(start, std::min(end, start + 40) - start);
    return std::string(label);
}

// True when a private key's numbers hold together: the primes multiply to n and the CRT numbers
// belong to them. A key whose fields were zeroed, or whose private exponent was cut, fails here.
bool relations_hold(const key_record& key, const std::optional<number>& qinv)
{
    if (!key.n || !key.e || !key.d || !key.p || !key.q || !key.dp || !key.dq || !qinv)
        return false;
    const number& p = *key.p;
    const number& q = *key.q;
    if (p < 2 || q < 2 || *key.e < 1)
        return false;
    number product = p * q;
    for (const number& prime : key.other_primes)
        product *= prime;
    if (product != *key.n)
        return false;
    const number p1 = p - 1, q1 = q - 1;
    const number e_dp = *key.e * *key.dp, e_dq = *key.e * *key.dq, q_qinv = q * *qinv;
    return *key.d % p1 == *key.dp && *key.d % q1 == *key.dq && e_dp % p1 == 1 % p1 && e_dq % q1 == 1 % q1 &&
        q_qinv % p == 1;
}

key_record record_of(const EVP_PKEY& key, const std::string& name)
{
    key_record record;
    record.n = parameter(key, OSSL_PKEY_PARAM_RSA_N);
    record.e = parameter(key, OSSL_PKEY_PARAM_RSA_E);
    record.d = parameter(key, OSSL_PKEY_PARAM_RSA_D);
    record.p = parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
    record.q = parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
    record.dp = parameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
    record.dq = parameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
    // A multi-prime key (RFC 8017, OpenSSL's genrsa -primes) names its primes after q in turn.
    const char* const more_primes[] = {OSSL_PKEY_PARAM_RSA_FACTOR3, OSSL_PKEY_PARAM_RSA_FACTOR4,
        OSSL_PKEY_PARAM_RSA_FACTOR5, OSSL_PKEY_PARAM_RSA_FACTOR6, OSSL_PKEY_PARAM_RSA_FACTOR7,
        OSSL_PKEY_PARAM_RSA_FACTOR8, OSSL_PKEY_PARAM_RSA_FACTOR9, OSSL_PKEY_PARAM_RSA_FACTOR10};
    for (const char* prime_name : more_primes) {
        std::optional<number> prime = parameter(key, prime_name);
        if (!prime)
            break;
        record.other_primes.push_back(std::move(*prime));
    }
    record.origin = name;
    return record;
}

bool is_rsa(const EVP_PKEY& key)
{
    return EVP_PKEY_is_a(&key, "RSA") || EVP_PKEY_is_a(&key, "RSA-PSS");
}

// The key in one PEM block, or in DER; nothing when OpenSSL recognises none of its formats.
// A key of another type, or a PEM block of no key, is an error, or, with `other_types` given, a
// line appended to it.
std::optional<std::vector<key_record>> read_one_key(
    std::string_view bytes, const std::string& name, std::vector<std::string>* other_types)
{
    const bool pem = bytes.find("-----BEGIN ") != std::string_view::npos;
    bool asked_passphrase = false;
    // RSA first: a bare PKCS#1 public key, a SEQUENCE of two INTEGERs, reads as DH parameters
    // too. Any other type only to name it.
    pkey_ptr key = decode_key(bytes, "RSA", asked_passphrase);
    if (!key && !asked_passphrase)
        key = decode_key(bytes, nullptr, asked_passphrase);
    if (!key && !asked_passphrase)
        key = certificate_key(bytes);
    const bool encrypted_label = pem &&
        (bytes.find("ENCRYPTED PRIVATE KEY") != std::string_view::npos ||
            bytes.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos);
    if (!key && (asked_passphrase || encrypted_label))
        throw std::invalid_argument(
            name + ": the private key is encrypted; decrypt it first (openssl pkey -in FILE -out PLAIN)");
    std::optional<key_record> whole;
    if (key && is_rsa(*key)) {
        whole = record_of(*key, name);
        // A public key, or a private key whose numbers hold together, is what OpenSSL read: its
        // zero bytes are the key's own, however many.
        if (!whole->d || relations_hold(*whole, parameter(*key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1)))
            return std::vector<key_record>{std::move(*whole)};
    }
    // A key with masked characters or cut short is beyond OpenSSL; one with zeroed fields is
    // read by it, but a zero is a hidden value, not a number of the key.
    if (!key || whole) {
        std::optional<key_record> masked = read_masked_private_key(bytes, name);
        if (masked && (masked->partial || !whole))
            return std::vector<key_record>{std::move(*masked)};
    }
    if (whole)
        return std::vector<key_record>{std::move(*whole)};
    if (!key && pem) {
        const std::string unread = "OpenSSL reads no key or certificate in its PEM block (" + pem_label(bytes) + ")";
        if (!other_types)
            throw std::invalid_argument(name + ": " + unread);
        other_types->push_back(name + ": skipped a block: " + unread);
        return std::vector<key_record>{};
    }
    if (!key)
        return std::nullopt;
    const char* type = EVP_PKEY_get0_type_name(key.get());
    const std::string named = std::string(" (") + (type ? type : "unknown type") + ")";
    if (!other_types)
        throw std::invalid_argument(name + ": not an RSA key" + named);
    other_types->push_back(name + ": skipped a key that is not RSA" + named);
    return std::vector<key_record>{};
}

// Each PEM block of the text, from its BEGIN line to the end of its END line, with the number of
// its BEGIN line (from 1).
std::vector<std::pair<std::string_view, std::size_t>> pem_blocks(std::string_view text)
{
    constexpr std::string_view begin = "-----BEGIN ", end = "-----END ";
    std::vector<std::pair<std::string_view, std::size_t>> blocks;
    std::size_t line = 1, counted = 0;
    for (std::size_t at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at)) {
        line += static_cast<std::size_t>(std::count(
            text.begin() + static_cast<std::ptrdiff_t>(counted), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
        std::size_t stop = text.find(end, at);
        stop = stop == std::string_view::npos ? text.size() : std::min(text.find('\n', stop), text.size());
        blocks.emplace_back(text.substr(at, stop - at), line);
        at = stop;
    }
    return blocks;
}

// True when the record gives only n and e, as another record of the file does with more or the
// same: a certificate beside its private key, a public key beside its certificate.
bool repeats_another(const std::vector<key_record>& records, std::size_t i)
{
    const key_record& record = records[i];
    const auto only_public = [](const key_record& key) {
        return !key.d && !key.p && !key.q && !key.dp && !key.dq && !key.partial;
    };
    if (!only_public(record) || !record.n)
        return false;
    for (std::size_t j = 0; j < records.size(); ++j) {
        if (j != i && records[j].n == record.n && records[j].e == record.e && (!only_public(records[j]) || j < i))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::vector<key_record>> read_openssl_key(
    std::string_view bytes, const std::string& name, std::vector<std::string>& warnings)
{
    const std::vector<std::pair<std::string_view, std::size_t>> blocks = pem_blocks(bytes);
    if (blocks.size() < 2)
        return read_one_key(bytes, name, nullptr);
    // Several blocks: a bundle of keys or certificates, one record each, and each named by its line.
    std::vector<key_record> records;
    std::vector<std::string> skipped;
    for (const auto& [block, line] : blocks) {
        const std::string place = name + " line " + std::to_string(line);
        const std::optional<std::vector<key_record>> read = read_one_key(block, place, &skipped);
        if (read)
            records.insert(records.end(), read->begin(), read->end());
    }
    // No block gave a key: the first one's reason.
    if (records.empty())
        return read_one_key(blocks.front().first, name + " line " + std::to_string(blocks.front().second), nullptr);
    std::vector<key_record> kept;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!repeats_another(records, i))
            kept.push_back(records[i]);
    }
    if (kept.size() == 1)
        kept.front().origin = name;
    warnings.insert(warnings.end(), skipped.begin(), skipped.end());
    return kept;
}
