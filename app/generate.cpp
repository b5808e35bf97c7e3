// "gen": makes a key of the requested bit length and writes its three numerals.
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/io.h"
#include "app/numbertext.h"
#include "app/progress_line.h"
#include "codec/codec.h"
#include "keygen/keygen.h"

namespace {

// 1 bit holds no prime, and 2 bits give phi = 2, which leaves no room for a random exponent.
unsigned parse_bit_length(const char* text, bool fixed_exponent)
{
    const unsigned smallest = fixed_exponent ? 2 : 3;
    const unsigned largest = std::numeric_limits<unsigned>::max();
    const std::optional<number> bits = parse_integer(text);
    if (!bits || *bits < smallest || *bits > largest)
        throw std::invalid_argument("the bit length " + quote(text) + " must be an integer from 2 to " +
            std::to_string(largest) + " with \"c\", from 3 without");
    return bits->convert_to<unsigned>();
}

bool takes_fixed_exponent(int count, char** args)
{
    return count >= 2 && std::string_view(args[1]) == "c";
}

} // namespace

void check_bit_length(int count, char** args)
{
    parse_bit_length(args[0], takes_fixed_exponent(count, args));
}

int generate(int count, char** args, std::istream& /*in*/, std::ostream& out, std::ostream& /*err*/)
{
    if (count < 1)
        return -1;
    const bool fixed_exponent = takes_fixed_exponent(count, args);
    const unsigned bits = parse_bit_length(args[0], fixed_exponent);
    key_engine engine;
    seed_from_system(engine);
    number n;
    number e;
    number d;
    work_progress progress;
    with_progress(
        "gen", progress, candidate_progress, [&] { makekey(bits, fixed_exponent, engine, n, e, d, &progress); });
    // All three lines are made before any is written: running out of memory on the way leaves
    // no partial listing.
    const std::string listing[] = {"mod        : " + i2b(n), "public key : " + i2b(e), "private key: " + i2b(d)};
    for (const std::string& line : listing)
        write_line(out, line);
    return 0;
}
