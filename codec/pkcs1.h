// RSA in its standard encodings: the padding of a decrypted block and the private key as PEM.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "numtheory/number.h"

// The message inside `block` (a decrypted integer written in exactly the modulus's byte length)
// when the block is PKCS#1 v1.5 encryption padding, or OAEP with SHA-1 or SHA-256, MGF1 with
// the same hash and an empty label; nothing when it is none of these.
std::optional<std::string> remove_padding(std::string_view block);

// The numbers of a two-prime private key, named as in RFC 8017 (qinv = q^-1 mod p).
struct rsa_private_numbers {
    number n;
    number e;
    number d;
    number p;
    number q;
    number dp;
    number dq;
    number qinv;
};

// The key as PKCS#8 PEM ("-----BEGIN PRIVATE KEY-----"), lines ending in newlines. Throws
// std::runtime_error with OpenSSL's reason when OpenSSL refuses the numbers.
std::string private_key_pem(const rsa_private_numbers& key);
