// Coppersmith's short-pad attack: the resultant by PARI in a child, its small root by the lattice
// child, then Franklin and Reiter's gcd.
#include "recover/short_pad.h"

#include <stdexcept>
#include <string>

#include "factor/child.h"
#include "recover/franklin_reiter.h"

namespace {

// The numbers of a PARI vector printed as text, "[1, -2, 3]", or nothing for any other text.
std::optional<std::vector<number>> vector_text(const std::string& text)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    std::vector<number> values;
    std::size_t start = 1;
    while (start < text.size() - 1) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size() - 1;
        std::string word = text.substr(start, end - start);
        if (!word.empty() && word.front() == ' ')
            word.erase(0, 1);
        const bool negative = !word.empty() && word.front() == '-';
        if (negative)
            word.erase(0, 1);
        if (!decimal_word(word))
            return std::nullopt;
        values.push_back(negative ? number(-number(word)) : number(word));
        start = end + 1;
    }
    return values;
}

std::optional<std::string> pari_answer(const std::string& expression, deadline_type deadline)
{
    try {
        return forked_answer(
            {"modex-shortpad", "short pad worker", child_library::pari, [&] { return gp_result(expression); }},
            deadline);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::vector<number>> short_pad_polynomial(
    const number& n, const number& e, const number& c1, const number& c2, deadline_type deadline)
{
    if (n < 3 || e < 2 || e > largest_short_pad_exponent || passed(deadline))
        return std::nullopt;
    const std::string modulus = n.str(), exponent = e.str();
    const std::string expression = "Vecrev(lift(polresultant(Mod(1, " + modulus + ") * (x^" + exponent + " - " +
        number(c1 % n).str() + "), Mod(1, " + modulus + ") * ((x + y)^" + exponent + " - " + number(c2 % n).str() +
        "), x)))";
    const std::optional<std::string> answer = pari_answer(expression, deadline);
    if (!answer)
        return std::nullopt;
    std::optional<std::vector<number>> coefficients = vector_text(*answer);
    const auto degree = static_cast<std::size_t>(e * e);
    if (!coefficients || coefficients->size() != degree + 1)
        return std::nullopt;
    return coefficients;
}

namespace {

unsigned degree_of(unsigned long e)
{
    return static_cast<unsigned>(e * e);
}

} // namespace

std::vector<number> lattice_small_roots(
    const std::vector<number>& coefficients, const number& N, unsigned x_bits, deadline_type deadline)
{
    if (coefficients.size() < 2 || N < 3 || passed(deadline))
        return {};
    const std::optional<number> y = small_signed_root(coefficients, N, x_bits, deadline);
    return y ? std::vector<number>{*y} : std::vector<number>{};
}

std::optional<small_root_plan> short_pad_plan(unsigned n_bits, unsigned long e, unsigned pad_bits)
{
    if (e < 2 || e > largest_short_pad_exponent)
        return std::nullopt;
    return small_root_plan_for(n_bits, degree_of(e), pad_bits + 1);
}

unsigned short_pad_reach_bits(unsigned n_bits, unsigned long e)
{
    if (e < 2 || e > largest_short_pad_exponent)
        return 0;
    // The difference of the pads is signed: one bit of the lattice's reach holds its sign.
    const unsigned reach = small_root_reach_bits(n_bits, degree_of(e));
    return reach == 0 ? 0 : reach - 1;
}

std::optional<padded_pair> short_pad(const number& n, const number& e, const number& c1, const number& c2,
    unsigned pad_bits, const small_root_finder& small_roots, deadline_type deadline)
{
    const std::optional<std::vector<number>> polynomial = short_pad_polynomial(n, e, c1, c2, deadline);
    if (!polynomial)
        return std::nullopt;
    // r2 - r1 lies within 2^pad_bits either side of 0.
    for (const number& y : small_roots(*polynomial, n, pad_bits, deadline)) {
        if (y == 0 || passed(deadline))
            continue;
        if (const std::optional<number> m = franklin_reiter(n, {e, 1, 0, c1}, {e, 1, y, c2}, deadline)) {
            number second = (*m + y) % n;
            if (second < 0)
                second += n;
            return padded_pair{*m, second};
        }
    }
    return std::nullopt;
}
