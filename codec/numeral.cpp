// The base-64 numeral: 6 bits a digit, least significant digit first, over a private alphabet.
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>

#include "codec/bytes.h"
#include "codec/codec.h"

namespace {

constexpr std::string_view base = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Digit value of every byte; bytes outside the alphabet count as 0.
constexpr std::array<std::uint8_t, 256> digit_values = [] {
    std::array<std::uint8_t, 256> values{};
    for (std::size_t v = 0; v < base.size(); ++v)
        values[static_cast<unsigned char>(base[v])] = static_cast<std::uint8_t>(v);
    return values;
}();

} // namespace

std::string i2b(number n)
{
    if (n < 1)
        throw std::domain_error("a base-64 numeral needs a positive integer");
    const std::string bytes = magnitude_bytes(n);
    const std::size_t bit_length = 8 * bytes.size() - std::countl_zero(static_cast<std::uint8_t>(bytes.back()));
    std::string numeral((bit_length + 5) / 6, '\0');
    for (std::size_t i = 0; i < numeral.size(); ++i) {
        const std::size_t bit = 6 * i;
        unsigned window = static_cast<unsigned char>(bytes[bit / 8]);
        if (bit / 8 + 1 < bytes.size())
            window |= static_cast<unsigned>(static_cast<unsigned char>(bytes[bit / 8 + 1])) << 8;
        numeral[i] = base[(window >> (bit % 8)) & 63];
    }
    return numeral;
}

number b2i(std::string text)
{
    std::string bytes((6 * text.size() + 7) / 8, '\0');
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned digit = digit_values[static_cast<unsigned char>(text[k])];
        const std::size_t bit = 6 * k;
        const unsigned shifted = digit << (bit % 8);
        bytes[bit / 8] = static_cast<char>(static_cast<unsigned char>(bytes[bit / 8]) | (shifted & 0xFF));
        if (shifted > 0xFF)
            bytes[bit / 8 + 1] = static_cast<char>(static_cast<unsigned char>(bytes[bit / 8 + 1]) | (shifted >> 8));
    }
    return number_from_bytes(bytes);
}
