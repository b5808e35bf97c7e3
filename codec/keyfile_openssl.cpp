// PEM and DER keys and certificates: one OpenSSL decoder context tries every key format.
#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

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

// The DER inside the first PEM block of `bytes`, whatever its label; the bytes themselves when they
// are not PEM.
std::optional<std::string> der_of(std::string_view bytes, bool pem)
{
    if (!pem)
        return std::string(bytes);
    const bio_ptr memory(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!memory)
        throw std::bad_alloc();
    char* label = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    const bool read = PEM_read_bio(memory.get(), &label, &header, &data, &length) == 1;
    ERR_clear_error();
    std::optional<std::string> der;
    if (read)
        der.emplace(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    OPENSSL_free(label);
    OPENSSL_free(header);
    OPENSSL_free(data);
    return der;
}

// The keys a container holds, each with what it came from ("key", "certificate"), in the order
// a reader expects: private keys first.
struct held_key {
    pkey_ptr key;
    std::string kind;
};

void add_certificate_key(X509* certificate, std::vector<held_key>& held)
{
    if (EVP_PKEY* key = X509_get_pubkey(certificate))
        held.push_back({pkey_ptr(key), "certificate"});
    ERR_clear_error();
}

// A PKCS#10 request holds one public key.
std::optional<std::vector<held_key>> request_keys(const std::string& der)
{
    const unsigned char* data = data_of(der);
    const std::unique_ptr<X509_REQ, openssl_release<X509_REQ_free>> request(
        d2i_X509_REQ(nullptr, &data, static_cast<long>(der.size())));
    ERR_clear_error();
    if (!request)
        return std::nullopt;
    std::vector<held_key> held;
    if (EVP_PKEY* key = X509_REQ_get_pubkey(request.get()))
        held.push_back({pkey_ptr(key), "key"});
    ERR_clear_error();
    return held;
}

// PKCS#7 and CMS signed data share one DER shape; its certificates are the keys.
std::optional<std::vector<held_key>> bundle_keys(const std::string& der)
{
    const unsigned char* data = data_of(der);
    const std::unique_ptr<CMS_ContentInfo, openssl_release<CMS_ContentInfo_free>> bundle(
        d2i_CMS_ContentInfo(nullptr, &data, static_cast<long>(der.size())));
    ERR_clear_error();
    if (!bundle)
        return std::nullopt;
    std::vector<held_key> held;
    STACK_OF(X509)* certificates = CMS_get1_certs(bundle.get());
    ERR_clear_error();
    for (int i = 0; i < sk_X509_num(certificates); ++i)
        add_certificate_key(sk_X509_value(certificates, i), held);
    sk_X509_pop_free(certificates, X509_free);
    return held;
}

// Every password-based scheme of a PKCS#12 file names its iteration count; a count beyond this
// would keep modex busy for minutes on a file made to do so. Tools write 2048 to 600000.
// A file of many schemes, or tried with two passwords, is bounded as a whole.
constexpr long most_password_iterations = 1'000'000;
constexpr long most_file_iterations = 4'000'000;

template <typename T, auto release> using asn1_ptr = std::unique_ptr<T, openssl_release<release>>;

template <typename T, auto decode, auto release>
asn1_ptr<T, release> decode_parameters(const X509_ALGOR& algorithm, const ASN1_OBJECT*& oid)
{
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(&oid, &type, &value, &algorithm);
    if (type != V_ASN1_SEQUENCE || !value)
        return nullptr;
    const auto* sequence = static_cast<const ASN1_STRING*>(value);
    const unsigned char* data = ASN1_STRING_get0_data(sequence);
    T* decoded = decode(nullptr, &data, ASN1_STRING_length(sequence));
    ERR_clear_error();
    return asn1_ptr<T, release>(decoded);
}

// The iteration count of a PBES1, PBES2/PBKDF2 or PKCS#12 password scheme; nothing for a scheme
// whose cost is not an iteration count, or a count beyond a long.
std::optional<long> password_iterations(const X509_ALGOR& algorithm)
{
    const ASN1_OBJECT* oid = nullptr;
    const auto pbes2 = decode_parameters<PBE2PARAM, d2i_PBE2PARAM, PBE2PARAM_free>(algorithm, oid);
    const ASN1_INTEGER* count = nullptr;
    asn1_ptr<PBKDF2PARAM, PBKDF2PARAM_free> pbkdf2;
    asn1_ptr<PBEPARAM, PBEPARAM_free> pbes1;
    if (OBJ_obj2nid(oid) == NID_pbes2) {
        if (!pbes2 || !pbes2->keyfunc)
            return std::nullopt;
        const ASN1_OBJECT* function = nullptr;
        pbkdf2 = decode_parameters<PBKDF2PARAM, d2i_PBKDF2PARAM, PBKDF2PARAM_free>(*pbes2->keyfunc, function);
        if (OBJ_obj2nid(function) != NID_id_pbkdf2 || !pbkdf2)
            return std::nullopt;
        count = pbkdf2->iter;
    } else {
        pbes1 = decode_parameters<PBEPARAM, d2i_PBEPARAM, PBEPARAM_free>(algorithm, oid);
        if (!pbes1)
            return std::nullopt;
        count = pbes1->iter;
    }
    const long iterations = count ? ASN1_INTEGER_get(count) : -1;
    ERR_clear_error();
    if (iterations < 0)
        return std::nullopt;
    return iterations;
}

// Counts `attempts` runs of a scheme of `iterations` into `spent`, first refusing a count beyond
// the bounds.
void check_iterations(std::optional<long> iterations, std::size_t attempts, long& spent, const std::string& name)
{
    if (!iterations)
        throw std::invalid_argument(name + ": the PKCS#12 file protects its contents in a way modex does not read");
    if (*iterations > most_password_iterations)
        throw std::invalid_argument(name + ": the PKCS#12 file asks for " + std::to_string(*iterations) +
            " iterations of its password, more than modex tries");
    spent += *iterations * static_cast<long>(attempts);
    if (spent > most_file_iterations)
        throw std::invalid_argument(name + ": the PKCS#12 file asks for more than " +
            std::to_string(most_file_iterations) + " iterations of its password in all, more than modex tries");
}

// Old PKCS#12 files (OpenSSL 1.1's default) encrypt their certificates with RC2, which only
// OpenSSL's legacy provider has: a library context of their own holds it beside the default one,
// and leaves the process's context as it is.
using library_ptr = std::unique_ptr<OSSL_LIB_CTX, openssl_release<OSSL_LIB_CTX_free>>;
using provider_ptr = std::unique_ptr<OSSL_PROVIDER, openssl_release<OSSL_PROVIDER_unload>>;
struct pkcs12_library {
    library_ptr context;
    provider_ptr default_provider;
    provider_ptr legacy_provider; // null where the system has no legacy module
};

pkcs12_library legacy_library()
{
    pkcs12_library library{library_ptr(OSSL_LIB_CTX_new()), nullptr, nullptr};
    if (!library.context)
        throw std::bad_alloc();
    library.default_provider.reset(OSSL_PROVIDER_load(library.context.get(), "default"));
    library.legacy_provider.reset(OSSL_PROVIDER_load(library.context.get(), "legacy"));
    ERR_clear_error();
    return library;
}

// The password a PKCS#12 file opens with: none or the empty one, and nothing else.
struct pkcs12_password {
    const char* text;
    int length;
};

[[noreturn]] void needs_password(const std::string& name)
{
    throw std::invalid_argument(
        name + ": the PKCS#12 file needs a password; give it to openssl first (openssl pkcs12 -in FILE -nodes)");
}

PKCS8_PRIV_KEY_INFO* decrypt_shrouded_key(const PKCS12_SAFEBAG& bag, const std::vector<pkcs12_password>& passwords,
    OSSL_LIB_CTX* library, long& spent, const std::string& name)
{
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(&bag), &algorithm, nullptr);
    check_iterations(algorithm ? password_iterations(*algorithm) : std::nullopt, passwords.size(), spent, name);
    for (const pkcs12_password& password : passwords) {
        if (PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey_ex(&bag, password.text, password.length, library, nullptr))
            return info;
        ERR_clear_error();
    }
    needs_password(name);
}

// The safe bags of a PKCS#12 file nest (a safe-contents bag holds more); a few levels are all
// any tool writes.
void read_safe_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, const std::vector<pkcs12_password>& passwords,
    OSSL_LIB_CTX* library, long& spent, const std::string& name, int depth, std::vector<held_key>& keys,
    std::vector<held_key>& certificates)
{
    if (depth > 4)
        throw std::invalid_argument(name + ": the PKCS#12 file nests its bags too deep");
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
        case NID_pkcs8ShroudedKeyBag: {
            const bool shrouded = PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag;
            PKCS8_PRIV_KEY_INFO* info =
                shrouded ? decrypt_shrouded_key(*bag, passwords, library, spent, name) : nullptr;
            const PKCS8_PRIV_KEY_INFO* plain = shrouded ? info : PKCS12_SAFEBAG_get0_p8inf(bag);
            if (EVP_PKEY* key = plain ? EVP_PKCS82PKEY(plain) : nullptr)
                keys.push_back({pkey_ptr(key), "key"});
            PKCS8_PRIV_KEY_INFO_free(info);
            break;
        }
        case NID_certBag:
            if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                const x509_ptr certificate(PKCS12_SAFEBAG_get1_cert(bag));
                if (certificate)
                    add_certificate_key(certificate.get(), certificates);
            }
            break;
        case NID_safeContentsBag:
            read_safe_bags(
                PKCS12_SAFEBAG_get0_safes(bag), passwords, library, spent, name, depth + 1, keys, certificates);
            break;
        default: break;
        }
        ERR_clear_error();
    }
}

using safe_bags_ptr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG),
    decltype([](STACK_OF(PKCS12_SAFEBAG) * bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); })>;
using authsafes_ptr =
    std::unique_ptr<STACK_OF(PKCS7), decltype([](STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); })>;

// A PKCS#12 file opened with no password or the empty one, as PKCS12_parse would, but with every
// iteration count bounded before it is spent.
std::optional<std::vector<held_key>> pkcs12_keys(const std::string& der, const std::string& name)
{
    const unsigned char* data = data_of(der);
    const std::unique_ptr<PKCS12, openssl_release<PKCS12_free>> file(
        d2i_PKCS12(nullptr, &data, static_cast<long>(der.size())));
    ERR_clear_error();
    if (!file)
        return std::nullopt;
    std::vector<pkcs12_password> passwords = {{nullptr, 0}, {"", 0}};
    long spent = 0;
    if (PKCS12_mac_present(file.get())) {
        const X509_ALGOR* algorithm = nullptr;
        const ASN1_INTEGER* count = nullptr;
        PKCS12_get0_mac(nullptr, &algorithm, nullptr, &count, file.get());
        // The MAC's count is optional and 1 when absent.
        const long iterations = count ? ASN1_INTEGER_get(count) : 1;
        check_iterations(iterations < 0 ? std::nullopt : std::optional<long>(iterations), 2, spent, name);
        // The password that makes the MAC check is the one the contents are under.
        if (PKCS12_verify_mac(file.get(), nullptr, 0) == 1)
            passwords = {{nullptr, 0}};
        else if (PKCS12_verify_mac(file.get(), "", 0) == 1)
            passwords = {{"", 0}};
        else
            needs_password(name);
        ERR_clear_error();
    }
    const authsafes_ptr safes(PKCS12_unpack_authsafes(file.get()));
    ERR_clear_error();
    if (!safes)
        throw std::invalid_argument(name + ": a damaged PKCS#12 file");
    const pkcs12_library library = legacy_library();
    std::vector<held_key> keys, certificates;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        safe_bags_ptr bags;
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_data) {
            bags.reset(PKCS12_unpack_p7data(safe));
        } else if (type == NID_pkcs7_encrypted) {
            const PKCS7_ENCRYPT* encrypted = safe->d.encrypted;
            // The encrypted bytes are optional in the ASN.1, and a file may leave them out.
            if (!encrypted || !encrypted->enc_data || !encrypted->enc_data->enc_data)
                throw std::invalid_argument(name + ": a damaged PKCS#12 file");
            const X509_ALGOR* algorithm = encrypted->enc_data->algorithm;
            check_iterations(algorithm ? password_iterations(*algorithm) : std::nullopt, passwords.size(), spent, name);
            for (const pkcs12_password& password : passwords) {
                bags.reset(static_cast<STACK_OF(PKCS12_SAFEBAG)*>(
                    PKCS12_item_decrypt_d2i_ex(algorithm, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), password.text,
                        password.length, encrypted->enc_data->enc_data, 1, library.context.get(), nullptr)));
                if (bags)
                    break;
            }
            if (!bags)
                needs_password(name);
        }
        ERR_clear_error();
        if (bags)
            read_safe_bags(bags.get(), passwords, library.context.get(), spent, name, 0, keys, certificates);
    }
    for (held_key& certificate : certificates)
        keys.push_back(std::move(certificate));
    return keys;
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

// The keys of a certificate request, a PKCS#7 or CMS bundle or a PKCS#12 file; nothing for other
// DER.
std::optional<std::vector<held_key>> container_keys(std::string_view bytes, bool pem, const std::string& name)
{
    const std::optional<std::string> der = der_of(bytes, pem);
    if (!der)
        return std::nullopt;
    if (auto held = request_keys(*der))
        return held;
    if (auto held = bundle_keys(*der))
        return held;
    return pkcs12_keys(*der, name);
}

bool repeats_another(const std::vector<key_record>& records, std::size_t i);

// One record for each RSA key of a container, named by its kind and place when there are
// several; a key of another type is skipped with a warning, unless no RSA key is left.
std::vector<key_record> container_records(const std::vector<held_key>& held, const std::string& name,
    std::vector<std::string>* other_types, std::vector<std::string>& warnings)
{
    if (held.empty())
        throw std::invalid_argument(name + ": the container holds no key or certificate");
    std::vector<key_record> records;
    std::vector<std::string> skipped;
    std::optional<std::string> first_refusal;
    std::size_t keys = 0, certificates = 0;
    for (const held_key& item : held) {
        const std::size_t index = item.kind == "key" ? ++keys : ++certificates;
        const std::string place = held.size() == 1 ? name : name + " " + item.kind + " " + std::to_string(index);
        if (!is_rsa(*item.key)) {
            const char* type = EVP_PKEY_get0_type_name(item.key.get());
            const std::string named = std::string(" (") + (type ? type : "unknown type") + ")";
            if (!first_refusal)
                first_refusal = name + ": not an RSA key" + named;
            skipped.push_back(place + ": skipped a key that is not RSA" + named);
            continue;
        }
        records.push_back(record_of(*item.key, place));
    }
    if (records.empty()) {
        // No RSA key at all: that is the error, and the warnings would only repeat it.
        if (!other_types)
            throw std::invalid_argument(*first_refusal);
        other_types->push_back(
            name + ": skipped a container with no RSA key" + first_refusal->substr(first_refusal->rfind(" (")));
        return records;
    }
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

// The key in one PEM block, or in DER; nothing when OpenSSL recognises none of its formats.
// A key of another type, or a PEM block of no key, is an error, or, with `other_types` given, a
// line appended to it. A container's key of another type beside RSA keys is a line appended to
// `warnings`.
std::optional<std::vector<key_record>> read_one_key(std::string_view bytes, const std::string& name,
    std::vector<std::string>* other_types, std::vector<std::string>& warnings)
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
    if (!key && !asked_passphrase) {
        if (std::optional<std::vector<held_key>> held = container_keys(bytes, pem, name))
            return container_records(*held, name, other_types, warnings);
    }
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
        return read_one_key(bytes, name, nullptr, warnings);
    // Several blocks: a bundle of keys or certificates, one record each, and each named by its line.
    std::vector<key_record> records;
    std::vector<std::string> skipped;
    for (const auto& [block, line] : blocks) {
        const std::string place = name + " line " + std::to_string(line);
        const std::optional<std::vector<key_record>> read = read_one_key(block, place, &skipped, skipped);
        if (read)
            records.insert(records.end(), read->begin(), read->end());
    }
    // No block gave a key: the first one's reason.
    if (records.empty())
        return read_one_key(
            blocks.front().first, name + " line " + std::to_string(blocks.front().second), nullptr, warnings);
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
