// Stereotyped messages: a ciphertext whose plaintext is known but for a run of bytes.
#pragma once

#include <string>
#include <vector>

#include "recover/across.h"
#include "recover/record.h"

// The plaintext known to be `known` but for the bits of x, 0 <= x < 2^x_bits, at bit `shift`:
// m = value + 2^shift x. Several runs of unknown bytes are searched as the one run from the
// first to the last, with the known bytes between them unknown too.
struct stereotyped_unknown {
    number value;
    unsigned shift;
    unsigned x_bits;
    std::size_t runs;
};

stereotyped_unknown stereotyped_unknown_of(const known_message& known);

// The coefficients of (value + 2^shift x)^e - c modulo n, constant first.
std::vector<number> stereotyped_polynomial(
    const stereotyped_unknown& unknown, unsigned long e, const number& c, const number& n);

// For each ciphertext with a --known pattern in a record not yet broken: the quick factoring
// attacks on its n first, then Coppersmith's small roots for the unknown bytes; notes in `tried`
// why it gave up (the bound it is beyond, the time it would need).
void stereotyped_records(std::vector<crack_record>& records, const across_setting& setting);
