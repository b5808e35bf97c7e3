// The private exponent from the public one and the factorisation of the modulus.
#include "numtheory/numtheory.h"

bool private_exponent(const number& public_exponent, const std::vector<std::pair<number, unsigned>>& factors, number& d)
{
    number phi = 1;
    for (const auto& [prime, multiplicity] : factors) {
        phi *= prime - 1;
        // One power, not k - 1 growing products: 2^786420 has a single prime of multiplicity 786420.
        if (multiplicity > 1)
            phi *= pow(prime, multiplicity - 1);
    }
    number inverse;
    if (!getinv(public_exponent, phi, inverse))
        return false;
    // phi = 1 (n = 2) makes every exponent congruent to 0, and 0 would map a zero digit to 1:
    // phi itself is the positive exponent that leaves every digit as it is.
    d = inverse == 0 ? phi : inverse;
    return true;
}
