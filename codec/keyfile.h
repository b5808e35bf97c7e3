// RSA key files in the usual formats, read into records of numbers in standard RSA terms.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numtheory/number.h"

// One key as a file gives it: the modulus, what else is known about it, and where it came from.
// A value the file does not give is empty; ciphertexts are in file order.
struct key_record {
    std::optional<number> n;
    std::optional<number> e;
    std::vector<number> ciphertexts;
    std::optional<number> p;
    std::optional<number> q;
    std::optional<number> d;
    std::optional<number> dp;
    std::optional<number> dq;
    std::string origin; // the file name, and the line or the index inside it when it holds several keys
};

// The records in the bytes of the file `name`, recognised by their content: PEM or DER
// SubjectPublicKeyInfo, PKCS#1 public or private keys, unencrypted PKCS#8, X.509 certificates,
// OpenSSH public key lines and unencrypted private keys, a "gen" listing, "name = value" or
// "name: value" dumps, and files of bare integers (one modulus a line). Throws
// std::invalid_argument with one line that names the file when the bytes are none of these,
// an encrypted key, a key that is not RSA, or hold a value that is not an integer.
std::vector<key_record> read_key_file(std::string_view bytes, const std::string& name);

// The value of decimal digits, or of "0x"/"0X" and hexadecimal digits; nothing for any other
// text (no sign, blank or empty digits).
std::optional<number> parse_decimal_or_hex(std::string_view text);

// OS2IP: the number whose big-endian bytes are `bytes` (the empty view is 0).
number number_from_big_endian(std::string_view bytes);

// I2OSP: `value` (>= 0) as big-endian bytes, in exactly `length` bytes when given (it must fit),
// else in as few as it needs (none for 0).
std::string big_endian_bytes(const number& value, std::size_t length = 0);
