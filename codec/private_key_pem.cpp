// A private key as PKCS#8 PEM, built from its numbers by OpenSSL so that OpenSSL accepts it.
#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "codec/openssl_handles.h"
#include "codec/pkcs1.h"
#include "numtheory/numtheory.h"

namespace {

using named_number = std::pair<const char*, number>;

// With `check`, OpenSSL's own check of the key (as "openssl pkey -check" makes it) must pass.
std::string pem_of(const std::vector<named_number>& fields, bool check = false)
{
    const param_bld_ptr builder(OSSL_PARAM_BLD_new());
    if (!builder)
        throw std::bad_alloc();
    // The builder refers to the numbers until the parameters are made.
    std::vector<bignum_ptr> values;
    for (const auto& [name, value] : fields) {
        values.push_back(to_bignum(value));
        if (OSSL_PARAM_BLD_push_BN(builder.get(), name, values.back().get()) != 1)
            throw std::runtime_error("OpenSSL cannot hold the key: " + openssl_error());
    }
    const params_ptr params(OSSL_PARAM_BLD_to_param(builder.get()));
    const pkey_ctx_ptr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params.get()) != 1)
        throw std::runtime_error("OpenSSL cannot make the key: " + openssl_error());
    const pkey_ptr pkey(made);
    if (check) {
        const pkey_ctx_ptr checking(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
        if (!checking)
            throw std::bad_alloc();
        if (EVP_PKEY_check(checking.get()) != 1)
            throw std::runtime_error("OpenSSL refuses the key: " + openssl_error());
    }
    const bio_ptr memory(BIO_new(BIO_s_mem()));
    if (!memory || PEM_write_bio_PrivateKey(memory.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("OpenSSL cannot write the key: " + openssl_error());
    char* text = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &text);
    return std::string(text, static_cast<std::size_t>(size));
}

// OpenSSL's parameter names for the i-th prime, exponent and coefficient (from 0); it takes
// at most 10 primes.
constexpr const char* factor_names[] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
    OSSL_PKEY_PARAM_RSA_FACTOR3, OSSL_PKEY_PARAM_RSA_FACTOR4, OSSL_PKEY_PARAM_RSA_FACTOR5, OSSL_PKEY_PARAM_RSA_FACTOR6,
    OSSL_PKEY_PARAM_RSA_FACTOR7, OSSL_PKEY_PARAM_RSA_FACTOR8, OSSL_PKEY_PARAM_RSA_FACTOR9,
    OSSL_PKEY_PARAM_RSA_FACTOR10};
constexpr const char* exponent_names[] = {OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
    OSSL_PKEY_PARAM_RSA_EXPONENT3, OSSL_PKEY_PARAM_RSA_EXPONENT4, OSSL_PKEY_PARAM_RSA_EXPONENT5,
    OSSL_PKEY_PARAM_RSA_EXPONENT6, OSSL_PKEY_PARAM_RSA_EXPONENT7, OSSL_PKEY_PARAM_RSA_EXPONENT8,
    OSSL_PKEY_PARAM_RSA_EXPONENT9, OSSL_PKEY_PARAM_RSA_EXPONENT10};
constexpr const char* coefficient_names[] = {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, OSSL_PKEY_PARAM_RSA_COEFFICIENT2,
    OSSL_PKEY_PARAM_RSA_COEFFICIENT3, OSSL_PKEY_PARAM_RSA_COEFFICIENT4, OSSL_PKEY_PARAM_RSA_COEFFICIENT5,
    OSSL_PKEY_PARAM_RSA_COEFFICIENT6, OSSL_PKEY_PARAM_RSA_COEFFICIENT7, OSSL_PKEY_PARAM_RSA_COEFFICIENT8,
    OSSL_PKEY_PARAM_RSA_COEFFICIENT9};

// The fewest bits of n for a key of 3, 4 and 5 primes, by OpenSSL's rule (ossl_rsa_multip_cap).
constexpr std::size_t least_bits_for_primes[] = {1024, 4096, 8192};

} // namespace

std::string private_key_refusal(std::size_t prime_count, std::size_t n_bits)
{
    if (prime_count <= 2)
        return "";
    if (prime_count > 2 + std::size(least_bits_for_primes))
        return "OpenSSL takes a key of at most " + std::to_string(2 + std::size(least_bits_for_primes)) +
            " primes, and n has " + std::to_string(prime_count);
    const std::size_t least = least_bits_for_primes[prime_count - 3];
    if (n_bits >= least)
        return "";
    return "OpenSSL takes a key of " + std::to_string(prime_count) + " primes only from " + std::to_string(least) +
        " bits of n, and n has " + std::to_string(n_bits) + " bits";
}

std::string private_key_pem(const rsa_private_numbers& key)
{
    return pem_of({
        {OSSL_PKEY_PARAM_RSA_N, key.n},
        {OSSL_PKEY_PARAM_RSA_E, key.e},
        {OSSL_PKEY_PARAM_RSA_D, key.d},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, key.p},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, key.q},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, key.dp},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, key.dq},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key.qinv},
    });
}

std::string private_key_pem(const number& n, const number& e, const number& d, const std::vector<number>& primes)
{
    if (primes.size() < 2)
        throw std::invalid_argument("a private key has at least 2 primes, not " + std::to_string(primes.size()));
    if (const std::string refusal = private_key_refusal(primes.size(), msb(n) + 1); !refusal.empty())
        throw std::invalid_argument(refusal);
    std::vector<named_number> fields = {
        {OSSL_PKEY_PARAM_RSA_N, n}, {OSSL_PKEY_PARAM_RSA_E, e}, {OSSL_PKEY_PARAM_RSA_D, d}};
    for (std::size_t i = 0; i < primes.size(); ++i) {
        if (primes[i] < 3)
            throw std::invalid_argument("the prime " + primes[i].str() + " of a private key is below 3");
        fields.emplace_back(factor_names[i], primes[i]);
    }
    for (std::size_t i = 0; i < primes.size(); ++i)
        fields.emplace_back(exponent_names[i], number(d % (primes[i] - 1)));
    // RFC 8017: qinv = q^-1 mod p, then for each later prime r_i the inverse of the product of
    // the primes before it, modulo r_i.
    number product = primes[0];
    for (std::size_t i = 1; i < primes.size(); ++i) {
        number coefficient;
        const bool invertible =
            i == 1 ? getinv(primes[1], primes[0], coefficient) : getinv(product % primes[i], primes[i], coefficient);
        if (!invertible)
            throw std::invalid_argument("the primes of a private key are not distinct");
        fields.emplace_back(coefficient_names[i - 1], std::move(coefficient));
        product *= primes[i];
    }
    return pem_of(fields, true);
}
