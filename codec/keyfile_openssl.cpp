// PEM and DER keys and certificates: one OpenSSL decoder context tries every key format.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>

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

} // namespace

std::optional<std::vector<key_record>> read_openssl_key(std::string_view bytes, const std::string& name)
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
    // A key with masked characters or cut short is beyond OpenSSL; one with zeroed fields is
    // read by it, but a zero is a hidden value, not a number of the key.
    if (!key || EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_is_a(key.get(), "RSA-PSS")) {
        if (std::optional<key_record> masked = read_masked_private_key(bytes, name))
            return std::vector<key_record>{std::move(*masked)};
    }
    if (!key && pem)
        throw std::invalid_argument(
            name + ": OpenSSL reads no key or certificate in its PEM block (" + pem_label(bytes) + ")");
    if (!key)
        return std::nullopt;
    if (!EVP_PKEY_is_a(key.get(), "RSA") && !EVP_PKEY_is_a(key.get(), "RSA-PSS")) {
        const char* type = EVP_PKEY_get0_type_name(key.get());
        throw std::invalid_argument(name + ": not an RSA key (" + std::string(type ? type : "unknown type") + ")");
    }
    key_record record;
    record.n = parameter(*key, OSSL_PKEY_PARAM_RSA_N);
    record.e = parameter(*key, OSSL_PKEY_PARAM_RSA_E);
    record.d = parameter(*key, OSSL_PKEY_PARAM_RSA_D);
    record.p = parameter(*key, OSSL_PKEY_PARAM_RSA_FACTOR1);
    record.q = parameter(*key, OSSL_PKEY_PARAM_RSA_FACTOR2);
    record.dp = parameter(*key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
    record.dq = parameter(*key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
    // A multi-prime key (RFC 8017, OpenSSL's genrsa -primes) names its primes after q in turn.
    const char* const more_primes[] = {OSSL_PKEY_PARAM_RSA_FACTOR3, OSSL_PKEY_PARAM_RSA_FACTOR4,
        OSSL_PKEY_PARAM_RSA_FACTOR5, OSSL_PKEY_PARAM_RSA_FACTOR6, OSSL_PKEY_PARAM_RSA_FACTOR7,
        OSSL_PKEY_PARAM_RSA_FACTOR8, OSSL_PKEY_PARAM_RSA_FACTOR9, OSSL_PKEY_PARAM_RSA_FACTOR10};
    for (const char* prime_name : more_primes) {
        std::optional<number> prime = parameter(*key, prime_name);
        if (!prime)
            break;
        record.other_primes.push_back(std::move(*prime));
    }
    record.origin = name;
    return std::vector<key_record>{record};
}
