// Packed text: a byte string is the radix-256 number of its bytes, first byte least significant.
#include <stdexcept>

#include "codec/bytes.h"
#include "codec/codec.h"

number t2i(std::string text)
{
    return number_from_bytes(text);
}

std::string i2t(number m)
{
    if (m < 1)
        throw std::domain_error("packed text needs a positive integer");
    return magnitude_bytes(m);
}
