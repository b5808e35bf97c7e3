// getinv against the plain inverse, for either sign of a and every modulus from 1 on; a
// failing call leaves its output untouched.
#include "fuzz_input.h"
#include "numtheory/numtheory.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string sign = take(input, 1);
    number a = take_number(input, 64);
    if (!sign.empty() && (sign[0] & 1))
        a = -a;
    const number m = take_number(input, 64) + 1;
    number out = -12345;
    const number expected = ref_inverse(a, m);
    const bool found = getinv(a, m, out);
    check(found == (expected >= 0));
    check(out == (found ? expected : number(-12345)));
    return 0;
}
