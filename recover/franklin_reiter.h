// Franklin and Reiter's related messages: two ciphertexts under one modulus of messages that an
// affine map relates, (a1 m + b1)^e1 and (a2 m + b2)^e2, give m as the root of the gcd of the two
// polynomials over Z/n.
#pragma once

#include <optional>

#include "factor/budget.h"
#include "numtheory/number.h"

// One ciphertext of a related message: c = (a m + b)^e mod n.
struct related_ciphertext {
    number e;
    number a;
    number b;
    number c;
};

// What the gcd gives: the message, or, when a leading coefficient on the way had no inverse
// modulo n, the factor of n it shares.
struct related_answer {
    std::optional<number> message;
    std::optional<number> factor;
};

// Exponents above this are beyond reach: the polynomials alone would take gigabytes.
inline constexpr unsigned long largest_related_exponent = 1UL << 20;

// The message of franklin_reiter, or a proper factor of n met on the way (each checked: the
// message re-encrypts to both ciphertexts, the factor divides n); nothing otherwise.
related_answer franklin_reiter_answer(
    const number& n, const related_ciphertext& first, const related_ciphertext& second, deadline_type deadline);

// The message m that both ciphertexts under n encrypt, by the gcd of (a1 x + b1)^e1 - c1 and
// (a2 x + b2)^e2 - c2 over Z/n, in a forked child killed at the deadline. Checked before it is
// returned: it re-encrypts to both ciphertexts. Nothing when the gcd is not linear, the deadline
// passes, the child fails, or an exponent is 0 or above largest_related_exponent.
std::optional<number> franklin_reiter(
    const number& n, const related_ciphertext& first, const related_ciphertext& second, deadline_type deadline);

// Seconds the gcd takes at these exponents for an n of n_bits bits, on one core as the child uses
// it (measured, as a formula), so that the caller can skip it when it does not fit in the time left.
double franklin_reiter_seconds(unsigned n_bits, const number& e1, const number& e2);
