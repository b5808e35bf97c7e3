// Byte import and export, one way for each number backend, both linear in the size.
#include "codec/bytes.h"

#ifdef MODEX_CPP_INT
#include <iterator>
#endif

std::string magnitude_bytes(const number& value)
{
#ifdef MODEX_CPP_INT
    std::string bytes;
    boost::multiprecision::export_bits(value, std::back_inserter(bytes), 8, false);
    return bytes;
#else
    // Whole 8-byte words move many times faster than single bytes; the padding is cut after.
    const mpz_srcptr z = value.backend().data();
    const std::size_t length = (mpz_sizeinbase(z, 2) + 7) / 8;
    std::string bytes((length + 7) / 8 * 8, '\0');
    mpz_export(bytes.data(), nullptr, -1, 8, -1, 0, z);
    bytes.resize(length);
    return bytes;
#endif
}

number number_from_bytes(std::string_view bytes)
{
    number value;
    if (bytes.empty())
        return value;
#ifdef MODEX_CPP_INT
    const auto* first = reinterpret_cast<const unsigned char*>(bytes.data());
    boost::multiprecision::import_bits(value, first, first + bytes.size(), 8, false);
#else
    // Whole 8-byte words move many times faster than single bytes: pad the last one.
    std::string words((bytes.size() + 7) / 8 * 8, '\0');
    bytes.copy(words.data(), bytes.size());
    mpz_import(value.backend().data(), words.size() / 8, -1, 8, -1, 0, words.data());
#endif
    return value;
}
