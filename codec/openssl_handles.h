// Owners for OpenSSL handles, and numbers to and from OpenSSL's BIGNUM.
#pragma once

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include "numtheory/number.h"

template <auto release> struct openssl_release {
    template <typename T> void operator()(T* handle) const
    {
        release(handle);
    }
};

using bignum_ptr = std::unique_ptr<BIGNUM, openssl_release<BN_clear_free>>;
using bio_ptr = std::unique_ptr<BIO, openssl_release<BIO_free_all>>;
using decoder_ptr = std::unique_ptr<OSSL_DECODER_CTX, openssl_release<OSSL_DECODER_CTX_free>>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, openssl_release<EVP_PKEY_free>>;
using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, openssl_release<EVP_PKEY_CTX_free>>;
using param_bld_ptr = std::unique_ptr<OSSL_PARAM_BLD, openssl_release<OSSL_PARAM_BLD_free>>;
using params_ptr = std::unique_ptr<OSSL_PARAM, openssl_release<OSSL_PARAM_free>>;
using x509_ptr = std::unique_ptr<X509, openssl_release<X509_free>>;

// Throws std::bad_alloc when OpenSSL could not allocate it.
bignum_ptr to_bignum(const number& value);
number from_bignum(const BIGNUM& value);

// The oldest error on OpenSSL's queue as text ("unknown error" when none), and the queue cleared.
std::string openssl_error();
