// Conversions between number and mpz_class: direct with the GMP backend, through hexadecimal
// text with cpp_int.
#include "factor/gmp_bridge.h"

#include <string>

mpz_class to_mpz(const number& n)
{
#ifdef MODEX_CPP_INT
    // cpp_int writes no negative number in hexadecimal.
    const mpz_class magnitude(number(abs(n)).str(0, std::ios::hex), 16);
    return n < 0 ? mpz_class(-magnitude) : magnitude;
#else
    return mpz_class(n.backend().data());
#endif
}

number from_mpz(const mpz_class& n)
{
#ifdef MODEX_CPP_INT
    const std::string hex = mpz_class(abs(n)).get_str(16);
    const number magnitude("0x" + hex);
    return sgn(n) < 0 ? number(-magnitude) : magnitude;
#else
    return number(n.get_mpz_t());
#endif
}
