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
    const mpz_srcptr z = value.backend().data();
    std::string bytes((mpz_sizeinbase(z, 2) + 7) / 8, '\0');
    size_t written = 0;
    mpz_export(bytes.data(), &written, -1, 1, 0, 0, z);
    bytes.resize(written);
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
    mpz_import(value.backend().data(), bytes.size(), -1, 1, 0, 0, bytes.data());
#endif
    return value;
}
