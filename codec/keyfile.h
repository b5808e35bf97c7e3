// RSA key files in the usual formats, read into records of numbers in standard RSA terms.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/partial_key.h"
#include "numtheory/number.h"

// One key as a file gives it: the modulus, what else is known about it, and where it came from.
// A value the file does not give is empty; ciphertexts are in file order.
//
// A record has n, or p and q, or a partial private key, dp or dq (which may give n), with one exception: a dump that
// gives ciphertexts (perhaps with e) and no modulus at all gives records with ciphertexts and no n, p, q, d, dp or dq.
// Those ciphertexts belong to the key given before the file; see has_no_key.
struct key_record {
    std::optional<number> n;
    std::optional<number> e;
    std::vector<number> ciphertexts;
    std::optional<number> p;
    std::optional<number> q;
    std::optional<number> d;
    std::optional<number> dp;
    std::optional<number> dq;
    // The primes after p and q of a multi-prime key (RFC 8017's r_3, r_4, ...), in file order:
    // n = p * q * r_3 * ...
    std::vector<number> other_primes;
    // What a challenge prints beside n, or instead of it: q^-1 mod p (PKCS#1's coefficient),
    // p^-1 mod q, phi(n), p + q, |p - q| and p xor q.
    std::optional<number> qinv;
    std::optional<number> pinv;
    std::optional<number> phi;
    std::optional<number> p_plus_q;
    std::optional<number> p_minus_q;
    std::optional<number> p_xor_q;
    // A private key of which some fields are hidden (masked characters, zeroed bytes, '?' hex
    // digits in a dump): every field as far as it is visible. The fields above hold only what
    // is wholly visible; n may then be missing.
    std::optional<partial_private_key> partial;
    std::string origin; // the file name, and the line or the index inside it when it holds several keys
};

// True for a record of ciphertexts alone (and perhaps e): no n, p, q, d, dp, dq, CRT coefficient or
// leak.
bool has_no_key(const key_record& record);

// The records in the bytes of the file `name`, recognised by their content: PEM or DER
// SubjectPublicKeyInfo, PKCS#1 public or private keys, unencrypted PKCS#8, X.509 certificates,
// certificate requests (PKCS#10), PKCS#7/CMS bundles, PKCS#12 files with no password or the empty
// one, JSON Web Keys and key sets, OpenPGP keys (armored or binary, every RSA key and subkey),
// OpenSSH public key lines and unencrypted private keys, a "gen" listing, "name = value" or
// "name: value" dumps, and files of bare integers (one modulus a line). Throws
// std::invalid_argument with one line that names the file when the bytes are none of these,
// an encrypted key, a key that is not RSA, or hold a value that is not an integer. A UTF-8
// byte-order mark at the start is skipped.
std::vector<key_record> read_key_file(std::string_view bytes, const std::string& name);

// The same, and appends to `warnings` one line for each part of the file that was skipped (a
// key of another type in an authorized_keys file), naming the file and line, without a
// "modex: " prefix. Nothing is appended when it throws. With `integers_are_moduli` (an audit),
// every bare integer is a modulus, also when two or three would read as n, e and c.
std::vector<key_record> read_key_file(std::string_view bytes, const std::string& name,
    std::vector<std::string>& warnings, bool integers_are_moduli = false);

// A file of bare integers (one modulus a line) read as a stream, for lists too large to hold
// whole: `start` is what was read of it so far, and `more` fills a buffer with what follows and
// gives the count of bytes, 0 at the end. The records are those read_key_file gives for the whole
// file. Nothing when a line is not a bare integer or is longer than `longest_line` bytes; throws
// as read_key_file does for a line that starts as an integer but is not one.
std::optional<std::vector<key_record>> read_bare_integer_stream(std::string start,
    const std::function<std::size_t(char*, std::size_t)>& more, const std::string& name, std::size_t longest_line);

// The value of decimal digits, or of "0x"/"0X" and hexadecimal digits; nothing for any other
// text (no sign, blank or empty digits).
std::optional<number> parse_decimal_or_hex(std::string_view text);

// OS2IP: the number whose big-endian bytes are `bytes` (the empty view is 0).
number number_from_big_endian(std::string_view bytes);

// The byte length of n > 0, which is the length of every block and raw ciphertext under it
// (0 for n <= 0).
std::size_t modulus_length(const number& n);

// The ciphertext in the bytes of the ciphertext file `name` under the modulus n. White space
// anywhere aside, the file is read, in this order, as decimal digits, as hex (with "0x" or
// without, in any case) and as base 64, and the first of these readings that is below n wins (a
// file of digits only is decimal first, then hex); when a text reading fits but none is below n,
// the file is refused, naming the readings tried. Only a file that is no such text is raw
// big-endian bytes, where one final "\n" or "\r\n" beyond n's length is dropped; their value is
// not checked against n. Under an n below 2 the first reading is taken. Throws
// std::invalid_argument "the ciphertext file NAME is empty", "the ciphertext file NAME, read as
// decimal or as hex, is not below n" or "the ciphertext file NAME is 600 bytes; n is 512 bytes
// long", NAME as given (quote it first if it needs quoting). Where it would refuse the file, the
// first reading in the same order (text, else raw bytes) that `unreduced` accepts is taken
// instead: a ciphertext that may be m^e never reduced modulo n.
number read_ciphertext_file(std::string_view bytes, const number& n, const std::string& name,
    const std::function<bool(const number&)>& unreduced = {});

// I2OSP: `value` (>= 0) as big-endian bytes, in exactly `length` bytes when given (it must fit),
// else in as few as it needs (none for 0).
std::string big_endian_bytes(const number& value, std::size_t length = 0);
