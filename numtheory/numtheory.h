// Number theory used by the commands: the digit-wise transform and the modular inverse.
#pragma once

#include <utility>
#include <vector>

#include "numtheory/number.h"
#include "numtheory/progress.h"

// Writes data in base n (n >= 2), raises every digit to e modulo n and reassembles the
// digits in their places. Data 0 gives 0; with e = 0 every digit, zeros included, becomes 1.
// Runs on every thread that the thread setting allows; `progress`, when given, counts digits.
number cryptcore(const number& n, const number& e, number data, work_progress* progress = nullptr);

// cryptcore(p * q, d, data), computed per digit modulo p and modulo q and recombined when p
// and q are distinct probable primes; otherwise exactly the plain transform.
number cryptcore_crt(const number& p, const number& q, const number& d, number data, work_progress* progress = nullptr);

// The program's fast probable-prime test (25 rounds): for choosing a faster path, warning the
// user, screening key candidates and telling primes in a factorisation, never alone for making keys.
bool probable_prime(const number& n);

// The inverse of a modulo m in [0, m), stored in out; false (out untouched) when there is
// none or when m < 1.
bool getinv(const number& a, const number& m, number& out);

// The private exponent for the public exponent e and the factorisation of the modulus, each
// factor with its multiplicity: the inverse of e modulo phi = product of p^(k-1) (p - 1), taken
// over the list as given, in [1, phi] (phi itself when phi = 1). False (d untouched) when there
// is none.
bool private_exponent(
    const number& public_exponent, const std::vector<std::pair<number, unsigned>>& factors, number& d);
