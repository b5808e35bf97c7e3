// Related messages: one message m under several maps and keys (an --affine), found from the
// ciphertexts' relations without factoring any n.
#pragma once

#include <vector>

#include "recover/across.h"
#include "recover/record.h"

// Franklin and Reiter's gcd, for two ciphertexts of m under the same n.
void related_message_records(std::vector<crack_record>& records, const across_setting& setting);

// Coppersmith's short-pad attack, for two ciphertexts under the same n and e of A*m + r1 and
// A*m + r2 with unknown pads below A (--affine A ?): the pads' difference from the lattice, the
// padded plaintexts by the gcd, and m as their quotient by A.
void short_pad_records(std::vector<crack_record>& records, const across_setting& setting);

// Håstad's broadcast with linear padding: the records' polynomials (a x + b)^e - c, one for each
// distinct n under the same e, combined by the CRT into one modulo the product of the moduli,
// whose small root is m (Coppersmith's method). One record alone works when m is small enough.
void padded_broadcast_records(std::vector<crack_record>& records, const across_setting& setting);
