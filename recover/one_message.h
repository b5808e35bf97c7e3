// Commands where every ciphertext encrypts a map A*m + B of one unknown message m (an --affine).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recover/record.h"

// True when some ciphertext has an --affine map: then every ciphertext encrypts one message.
bool one_message(const std::vector<crack_record>& records);

// True when the record's i-th ciphertext encrypts a m + r for an unknown pad r (--affine A ?).
bool under_unknown_pad(const crack_record& record, std::size_t i);

// The plaintext of the record's i-th ciphertext when the message is m: a m + b mod n, or m mod n.
// Under an unknown pad, the plaintext the record holds when it is a m + r with 0 <= r < a: nothing
// when it holds none, or one of another message.
std::optional<number> mapped_message(const crack_record& record, std::size_t i, const number& m);

// True when m, through each ciphertext's map, encrypts to every ciphertext of the records that
// have not failed: no message is used unchecked. A ciphertext under an unknown pad is explained
// only by a plaintext the record holds.
bool explains_every_ciphertext(const std::vector<crack_record>& records, const number& m);

// Gives every record that has not failed the plaintexts of m, with `method` where one has none;
// those under unknown pads stay as they are (m is checked against them first).
void set_one_message(std::vector<crack_record>& records, const number& m, const std::string& method);

// The message m from a plaintext some record knows, through the inverse of its map (under an
// unknown pad, the plaintext divided by a, rounded down), checked
// against every ciphertext; nothing when no record knows one, or what it knows does not check.
std::optional<number> the_one_message(const std::vector<crack_record>& records);

// In a command of one message: decrypts what the records broken so far hold, and gives every
// other record the plaintexts of the message they found ("same message as key 1: Fermat"). Gives
// that message, checked as the_one_message checks it; nothing in any other command.
std::optional<number> share_one_message(std::vector<crack_record>& records);

// The coefficients of (a x + b)^e - c modulo n, constant first: the polynomial whose root is the
// message of a ciphertext c of a x + b.
std::vector<number> affine_power_polynomial(
    const number& a, const number& b, unsigned long e, const number& c, const number& n);
