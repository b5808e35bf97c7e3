// The digit-wise transform, by divide and conquer over the powers n^(2^i): long data costs a
// few big multiplications per halving level instead of one division of the whole number per
// digit, which is quadratic.
#include <stdexcept>
#include <vector>

#include "numtheory/numtheory.h"

namespace {

// Transforms x < n^(2^level). A block that holds the top digit (`top`) drops its high zero
// digits; any other block is a full 2^level digits, zeros included.
number transform_block(const std::vector<number>& powers, const number& e, const number& x, std::size_t level, bool top)
{
    const number& n = powers[0];
    if (level == 0) {
        number digit = powm(x, e, n);
        return digit;
    }
    if (!top && x == 0 && e != 0)
        return x; // zero digits stay zero for every positive exponent
    const number& half = powers[level - 1];
    number high;
    number low;
    divide_qr(x, half, high, low);
    if (top && high == 0)
        return transform_block(powers, e, low, level - 1, true);
    number result = transform_block(powers, e, high, level - 1, top);
    result *= half;
    result += transform_block(powers, e, low, level - 1, false);
    return result;
}

} // namespace

number cryptcore(const number& n, const number& e, number data)
{
    // A modulus of 0 would divide by zero and 1 would never shrink the data.
    if (n < 2)
        throw std::domain_error("the modulus must be at least 2");
    if (data == 0)
        return data;
    // powers[i] = n^(2^i); afterwards data < n^(2^level).
    std::vector<number> powers{n};
    std::size_t level = 0;
    if (data >= n) {
        for (number square = n * n; data >= square; square = powers.back() * powers.back())
            powers.push_back(square);
        level = powers.size();
    }
    return transform_block(powers, e, data, level, true);
}
