// User text in messages: quoted safely.
#include "codec/quote.h"

std::string quote(std::string_view text)
{
    constexpr std::size_t shown = 40;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string quoted = "'";
    for (const char c : text.substr(0, shown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '\'') {
            quoted.push_back(c);
        } else {
            quoted += "\\x";
            quoted.push_back(hex[byte >> 4]);
            quoted.push_back(hex[byte & 15]);
        }
    }
    quoted.push_back('\'');
    if (text.size() > shown)
        quoted += "...";
    return quoted;
}
