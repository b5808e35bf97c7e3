// The whole program in-process, through the entry the executable uses: command word,
// arguments and standard input all come from the input. It must end with status 0 or 1, an
// error as exactly one "modex: " line (a result with at most one warning line), and never
// crash, hang or leak.
#include <sstream>
#include <vector>

#include "app/commands.h"
#include "app/numbertext.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string count_byte = take(input, 1);
    const int words = count_byte.empty() ? 0 : static_cast<unsigned char>(count_byte[0]) % 6;
    // argv[0], then the command word and its arguments, each ended by a NUL byte in the input.
    std::vector<std::string> fields{"modex"};
    for (int i = 0; i < words; ++i) {
        const std::size_t end = input.find('\0');
        fields.push_back(take(input, end));
        take(input, 1);
    }
    // Key generation grows with the bit length: keep it small.
    if (fields.size() > 2 && fields[1] == "gen") {
        const std::optional<number> bits = parse_integer(fields[2]);
        if (bits && *bits > 40)
            return 0;
    }
    // Key recovery grows with the modulus: keep it to moduli the engine factors at once.
    if (fields.size() == 4 && fields[1] == "cra" && fields[2].size() > 12)
        return 0;
    std::vector<char*> argv;
    for (std::string& field : fields)
        argv.push_back(field.data());
    argv.push_back(nullptr);

    std::istringstream in{std::string(input)};
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(static_cast<int>(fields.size()), argv.data(), in, out, err);
    const std::string error = err.str();
    check(status == 0 || status == 1);
    if (!error.empty())
        check(error.starts_with("modex: ") && error.find('\n') == error.size() - 1);
    // A result may come with one warning from "cra" about its primes; any other line is an error.
    if (status == 0)
        check(error.empty() || error.starts_with("modex: cra: warning: "));
    else
        check(!error.empty() && out.str().empty());
    return 0;
}
