// The reference algorithms: repeated division and multiplication, one digit at a time.
#include "reference.h"

std::string ref_i2b(number n)
{
    std::string numeral;
    while (n != 0) {
        numeral.push_back(ref_alphabet[static_cast<unsigned>(n % 64)]);
        n /= 64;
    }
    return numeral;
}

number ref_b2i(const std::string& text)
{
    number value = 0;
    number place = 1;
    for (const char c : text) {
        const std::size_t digit = ref_alphabet.find(c);
        if (digit != std::string::npos)
            value += place * digit;
        place *= 64;
    }
    return value;
}

number ref_t2i(const std::string& text)
{
    number value = 0;
    number place = 1;
    for (const char c : text) {
        value += place * static_cast<unsigned char>(c);
        place *= 256;
    }
    return value;
}

std::string ref_i2t(number m)
{
    std::string bytes;
    while (m != 0) {
        bytes.push_back(static_cast<char>(static_cast<unsigned>(m % 256)));
        m /= 256;
    }
    return bytes;
}

number ref_cryptcore(const number& n, const number& e, number data)
{
    number result = 0;
    number place = 1;
    while (data != 0) {
        const number digit = data % n;
        const number power = powm(digit, e, n);
        result += place * power;
        data /= n;
        place *= n;
    }
    return result;
}

number ref_inverse(const number& a, const number& m)
{
    // Iterative extended Euclid on a mod m, tracking only the coefficient of a.
    number r0 = m;
    number r1 = ((a % m) + m) % m;
    number s0 = 0;
    number s1 = 1;
    while (r1 != 0) {
        const number q = r0 / r1;
        number r2 = r0 - q * r1;
        number s2 = s0 - q * s1;
        r0 = r1;
        r1 = r2;
        s0 = s1;
        s1 = s2;
    }
    if (r0 != 1)
        return -1;
    return ((s0 % m) + m) % m;
}
