// RSA in its standard encodings: the padding of a decrypted block and the private key as PEM.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numtheory/number.h"

// The message inside `block` (a decrypted integer written in exactly the modulus's byte length)
// when the block is OAEP with SHA-1, SHA-256, SHA-384 or SHA-512 (MGF1 on the same hash or on
// SHA-1, an empty label) or PKCS#1 v1.5 encryption padding, tried in that order: a block that
// reads both ways is OAEP. Nothing when it is none of these.
std::optional<std::string> remove_padding(std::string_view block);

// The message inside the decrypted integer m, written as a block of n's byte length; nothing
// when m is not in [0, n) or the block has no padding remove_padding knows.
std::optional<std::string> message_inside(const number& m, const number& n);

// True when m, as a block of n's byte length, starts with one or two zero bytes and fills the
// rest, as a padded block does: a message that has no padding remove_padding knows but looks
// padded (OAEP with a label or another hash) is worth a warning when written raw.
bool shaped_like_padding(const number& m, const number& n);

// The paddings remove_padding tries, in words for that warning.
std::string paddings_tried();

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

// Why OpenSSL refuses a private key of `prime_count` primes whose n has `n_bits` bits, in words
// ("OpenSSL takes a key of 3 primes only from 1024 bits of n, and n has 120 bits"); "" when it
// takes it. Its rule (genrsa -primes and the key check alike): 2 primes at any size, 3 from 1024
// bits, 4 from 4096, 5 from 8192, never more.
std::string private_key_refusal(std::size_t prime_count, std::size_t n_bits);

// A private key of two or more distinct primes as PKCS#8 PEM, written by OpenSSL as it writes the
// keys of "openssl genrsa -primes k": the primes in the order given, their exponents
// d mod (r_i - 1), qinv = q^-1 mod p and, for each prime r_i after the second, the coefficient
// (r_1 * ... * r_(i-1))^-1 mod r_i. Throws std::invalid_argument for fewer than 2 primes, more
// than OpenSSL takes for n's size (private_key_refusal), one below 3 or a repeated one, and
// std::runtime_error with OpenSSL's reason when OpenSSL refuses the numbers or its own check of
// the key fails.
std::string private_key_pem(const number& n, const number& e, const number& d, const std::vector<number>& primes);
