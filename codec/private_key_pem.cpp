// A private key as PKCS#8 PEM, built from its numbers by OpenSSL so that OpenSSL accepts it.
#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "codec/openssl_handles.h"
#include "codec/pkcs1.h"

std::string private_key_pem(const rsa_private_numbers& key)
{
    const std::pair<const char*, const number*> fields[] = {
        {OSSL_PKEY_PARAM_RSA_N, &key.n},
        {OSSL_PKEY_PARAM_RSA_E, &key.e},
        {OSSL_PKEY_PARAM_RSA_D, &key.d},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, &key.p},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, &key.q},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, &key.dp},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, &key.dq},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &key.qinv},
    };
    const param_bld_ptr builder(OSSL_PARAM_BLD_new());
    if (!builder)
        throw std::bad_alloc();
    // The builder refers to the numbers until the parameters are made.
    std::vector<bignum_ptr> values;
    for (const auto& [name, value] : fields) {
        values.push_back(to_bignum(*value));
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
    const bio_ptr memory(BIO_new(BIO_s_mem()));
    if (!memory || PEM_write_bio_PrivateKey(memory.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("OpenSSL cannot write the key: " + openssl_error());
    char* text = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &text);
    return std::string(text, static_cast<std::size_t>(size));
}
