// The transform: the fast cryptcore, on one thread and on several, and its Chinese remainder
// form equal the digit-by-digit loop for moduli from 2 on, and the inverse exponent undoes it
// when the modulus is a product of two distinct primes.
#include <cstdlib>

#include "fuzz_input.h"
#include "numtheory/numtheory.h"
#include "reference.h"

namespace {

// Trial division: the primes here are below 2^17, and this keeps the target fast.
bool is_prime(unsigned n)
{
    if (n < 2)
        return false;
    for (unsigned f = 2; f * f <= n; ++f) {
        if (n % f == 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const number n = take_number(input, 8) + 2;
    const number e = take_number(input, 4);
    const number message = t2i(std::string(input.substr(0, 512)));
    setenv("MODEX_THREADS", "1", 1);
    const number transformed = cryptcore(n, e, message);
    check(transformed == ref_cryptcore(n, e, message));
    setenv("MODEX_THREADS", "3", 1);
    check(cryptcore(n, e, message) == transformed);

    // Undoing: n = p*q from the next primes above two values taken from the modulus bytes.
    auto p = static_cast<unsigned>(n % 65536) + 2;
    while (!is_prime(p))
        ++p;
    auto q = static_cast<unsigned>(n / 65536 % 65536) + 2;
    while (!is_prime(q) || q == p)
        ++q;
    const number modulus = number(p) * q;
    if (e != 0)
        check(cryptcore_crt(p, q, e, message) == ref_cryptcore(modulus, e, message));
    // Arguments that are not two distinct primes take the plain path.
    const number first = n % 4096 + 2;
    const number second = e % 4096 + 2;
    if (e != 0)
        check(cryptcore_crt(first, second, e, message) == ref_cryptcore(first * second, e, message));
    const number phi = number(p - 1) * (q - 1);
    const number public_exponent = e % phi;
    number private_exponent;
    if (getinv(public_exponent, phi, private_exponent) && public_exponent != 0)
        check(cryptcore(modulus, private_exponent, cryptcore(modulus, public_exponent, message)) == message);
    return 0;
}
