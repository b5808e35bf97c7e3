// Numbers cross into OpenSSL as big-endian bytes, in linear time in both number backends.
#include "codec/openssl_handles.h"

#include <new>
#include <string>

#include <openssl/err.h>

#include "codec/keyfile.h"

bignum_ptr to_bignum(const number& value)
{
    const std::string bytes = big_endian_bytes(value);
    bignum_ptr converted(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
    if (!converted)
        throw std::bad_alloc();
    return converted;
}

number from_bignum(const BIGNUM& value)
{
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(&value)), '\0');
    BN_bn2bin(&value, reinterpret_cast<unsigned char*>(bytes.data()));
    return number_from_big_endian(bytes);
}

std::string openssl_error()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}
