// Related messages: one message m under several maps and keys (an --affine), found from the
// ciphertexts' relations without factoring any n.
#pragma once

#include <vector>

#include "recover/across.h"
#include "recover/record.h"

// Franklin and Reiter's gcd, for two ciphertexts of m under the same n.
void related_message_records(std::vector<crack_record>& records, const across_setting& setting);

// Håstad's broadcast with linear padding: the records' polynomials (a x + b)^e - c, one for each
// distinct n under the same e, combined by the CRT into one modulo the product of the moduli,
// whose small root is m (Coppersmith's method). One record alone works when m is small enough.
void padded_broadcast_records(std::vector<crack_record>& records, const across_setting& setting);
