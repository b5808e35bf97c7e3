// The one integer type of the program: GMP-backed by default, Boost's own cpp_int on request.
#pragma once

#ifdef MODEX_CPP_INT
#include <boost/multiprecision/cpp_int.hpp>
using number = boost::multiprecision::cpp_int;
#else
#include <boost/multiprecision/gmp.hpp>
using number = boost::multiprecision::mpz_int;
#endif

// The number of bits of a non-negative value: 0 for 0.
inline unsigned bit_size(const number& value)
{
    return value == 0 ? 0 : static_cast<unsigned>(msb(value)) + 1;
}
