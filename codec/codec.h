// codec/ turns numbers into text and bytes and reads the files that carry them: modex's base-64
// numerals and packed text (this header), byte images (bytes.h), key files with their standard
// base64 and partial keys (keyfile.h, keyfile_reader.h, partial_key.h), ciphertext files
// (keyfile.h), padding and PEM private keys (pkcs1.h), and quoting user text (quote.h).
#pragma once

#include <string>

#include "numtheory/number.h"

// Canonical base-64 numeral of n >= 1, least significant digit first.
std::string i2b(number n);
// Value of any text read as a base-64 numeral; bytes outside the alphabet are zero digits.
number b2i(std::string text);
// Packed value of a byte string: its bytes as radix-256 digits, first byte least significant.
number t2i(std::string text);
// Bytes of m >= 1, first byte least significant, without trailing NUL bytes.
std::string i2t(number m);
