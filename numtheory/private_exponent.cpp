// The private exponent from the public one and the factorisation of the modulus.
#include "numtheory/numtheory.h"

bool private_exponent(const number& public_exponent, const std::vector<std::pair<number, unsigned>>& factors, number& d)
{
    number phi = 1;
    for (const auto& [prime, multiplicity] : factors) {
        phi *= prime - 1;
        for (unsigned k = 1; k < multiplicity; ++k)
            phi *= prime;
    }
    return getinv(public_exponent, phi, d);
}
