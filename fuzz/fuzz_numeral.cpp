// The base-64 numeral: b2i(i2b(v)) == v for every positive v, i2b(b2i(s)) == s exactly when s
// is canonical, and both agree with the digit-by-digit references.
#include "fuzz_input.h"
#include "reference.h"

namespace {

bool canonical(std::string_view text)
{
    return !text.empty() && text.find_first_not_of(ref_alphabet) == std::string_view::npos && text.back() != 'A';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const number value = b2i(text);
    check(value == ref_b2i(text));
    if (value != 0)
        check((i2b(value) == text) == canonical(text));
    else
        check(!canonical(text));

    const number packed = t2i(text);
    if (packed > 0) {
        const std::string numeral = i2b(packed);
        check(numeral == ref_i2b(packed));
        check(b2i(numeral) == packed);
    }
    return 0;
}
