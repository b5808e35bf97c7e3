// Packed text: t2i(i2t(m)) == m, and i2t(t2i(s)) is s without its trailing NUL bytes.
#include "fuzz_input.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const number packed = t2i(text);
    check(packed == ref_t2i(text));
    const std::size_t kept = text.find_last_not_of('\0');
    if (kept == std::string::npos) {
        check(packed == 0);
        return 0;
    }
    const std::string bytes = i2t(packed);
    check(bytes == text.substr(0, kept + 1));
    check(bytes == ref_i2t(packed));
    check(t2i(bytes) == packed);
    return 0;
}
