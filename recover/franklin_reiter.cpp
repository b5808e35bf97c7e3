// Franklin and Reiter's related messages, by NTL's half-gcd over Z/n in a child process: at
// degree 65537 and 2048 bits it took 24 s of CPU where FLINT 2.9's took 64 s and PARI's 114 s.
#include "recover/franklin_reiter.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <NTL/ZZ_pX.h>
#include <gmpxx.h>

#include "factor/child.h"
#include "factor/gmp_bridge.h"

namespace {

NTL::ZZ to_ntl(const mpz_class& value)
{
    std::vector<unsigned char> bytes((mpz_sizeinbase(value.get_mpz_t(), 2) + 7) / 8);
    std::size_t count = 0;
    mpz_export(bytes.data(), &count, -1, 1, 0, 0, value.get_mpz_t());
    return NTL::ZZFromBytes(bytes.data(), static_cast<long>(count));
}

mpz_class from_ntl(const NTL::ZZ& value)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(NTL::NumBytes(value)));
    NTL::BytesFromZZ(bytes.data(), value, static_cast<long>(bytes.size()));
    mpz_class result;
    mpz_import(result.get_mpz_t(), bytes.size(), -1, 1, 0, 0, bytes.data());
    return result;
}

// One relation made monic: (a x + b)^e - c divided by a^e is (x + beta)^e - gamma.
struct monic_relation {
    unsigned long e;
    mpz_class beta;
    mpz_class gamma;
};

// (x + beta)^e - gamma: coefficient k is C(e, k) beta^(e - k), the binomials from the factorials
// with one inversion in all (it throws when e! shares a prime with n).
NTL::ZZ_pX monic_power(const monic_relation& relation)
{
    const auto e = static_cast<long>(relation.e);
    NTL::ZZ_p factorial(1);
    for (long k = 2; k <= e; ++k)
        factorial *= k;
    std::vector<NTL::ZZ_p> inverse_factorial(static_cast<std::size_t>(e) + 1);
    inverse_factorial[e] = NTL::inv(factorial);
    for (long k = e; k > 0; --k)
        inverse_factorial[k - 1] = inverse_factorial[k] * k;
    const NTL::ZZ_p beta = NTL::conv<NTL::ZZ_p>(to_ntl(relation.beta));
    NTL::ZZ_pX power;
    power.SetLength(e + 1);
    NTL::ZZ_p beta_power(1);
    for (long k = e; k >= 0; --k) {
        power[k] = factorial * inverse_factorial[k] * inverse_factorial[e - k] * beta_power;
        beta_power *= beta;
    }
    power[0] -= NTL::conv<NTL::ZZ_p>(to_ntl(relation.gamma));
    power.normalize();
    return power;
}

// NTL here is built without exceptions, but it calls this handler before it gives up on an
// element with no inverse, and a throw from it unwinds through NTL's frames to related_gcd.
struct shared_factor {
    NTL::ZZ factor;
};

[[noreturn]] void throw_shared_factor(const NTL::ZZ_p& element)
{
    throw shared_factor{NTL::GCD(NTL::rep(element), NTL::ZZ_p::modulus())};
}

// The handler set for the child's lifetime of the gcd, and the one before it put back.
struct division_handler {
    NTL::ZZ_p::DivHandlerPtr before = NTL::ZZ_p::DivHandler;
    division_handler()
    {
        NTL::ZZ_p::DivHandler = throw_shared_factor;
    }
    ~division_handler()
    {
        NTL::ZZ_p::DivHandler = before;
    }
    division_handler(const division_handler&) = delete;
    division_handler& operator=(const division_handler&) = delete;
};

// The child's answer: "m" and the root of a linear gcd, "f" and a factor of n whose inverse the
// gcd needed, or "0".
std::string related_gcd(const mpz_class& n, const monic_relation& first, const monic_relation& second)
{
    const NTL::ZZ_pPush context(to_ntl(n));
    const division_handler handler;
    try {
        NTL::ZZ_pX gcd;
        NTL::GCD(gcd, monic_power(first), monic_power(second));
        if (NTL::deg(gcd) != 1)
            return "0";
        // The gcd is monic: x - m.
        return "m " + from_ntl(NTL::rep(-NTL::ConstTerm(gcd))).get_str();
    } catch (const shared_factor& shared) {
        return "f " + from_ntl(shared.factor).get_str();
    }
}

mpz_class reduced(const number& value, const mpz_class& n)
{
    mpz_class r = to_mpz(value) % n;
    return r < 0 ? mpz_class(r + n) : r;
}

// Whether m encrypts to the ciphertext: (a m + b)^e = c modulo n.
bool encrypts_to(const mpz_class& m, const related_ciphertext& relation, const mpz_class& n)
{
    const mpz_class plain = (reduced(relation.a, n) * m + reduced(relation.b, n)) % n;
    mpz_class power;
    mpz_powm(power.get_mpz_t(), plain.get_mpz_t(), to_mpz(relation.e).get_mpz_t(), n.get_mpz_t());
    return power == reduced(relation.c, n);
}

// The relation made monic, or the factor that a shares with n (0 when a is 0 modulo n).
std::optional<monic_relation> make_monic(const related_ciphertext& relation, const mpz_class& n, mpz_class& shared)
{
    const mpz_class a = reduced(relation.a, n);
    mpz_gcd(shared.get_mpz_t(), a.get_mpz_t(), n.get_mpz_t());
    if (shared != 1)
        return std::nullopt;
    shared = 0;
    mpz_class inverse, inverse_power;
    mpz_invert(inverse.get_mpz_t(), a.get_mpz_t(), n.get_mpz_t());
    const auto e = static_cast<unsigned long>(relation.e);
    mpz_powm_ui(inverse_power.get_mpz_t(), inverse.get_mpz_t(), e, n.get_mpz_t());
    return monic_relation{e, reduced(relation.b, n) * inverse % n, reduced(relation.c, n) * inverse_power % n};
}

bool within_reach(const number& e)
{
    return e >= 1 && e <= largest_related_exponent;
}

} // namespace

related_answer franklin_reiter_answer(
    const number& n, const related_ciphertext& first, const related_ciphertext& second, deadline_type deadline)
{
    if (n < 3 || !within_reach(first.e) || !within_reach(second.e) || passed(deadline))
        return {};
    const mpz_class modulus = to_mpz(n);
    mpz_class shared;
    const std::optional<monic_relation> one = make_monic(first, modulus, shared);
    const std::optional<monic_relation> two = one ? make_monic(second, modulus, shared) : std::nullopt;
    if (!one || !two) {
        if (shared > 1 && shared < modulus)
            return {std::nullopt, from_mpz(shared)};
        return {};
    }
    std::optional<std::string> answer;
    try {
        answer = forked_answer({"modex-related", "related message worker", child_library::none,
                                   [&] { return related_gcd(modulus, *one, *two); }},
            deadline);
    } catch (const std::runtime_error&) {
        return {};
    }
    if (!answer || answer->size() < 3 || (*answer)[1] != ' ' || !decimal_word(answer->substr(2)))
        return {};
    const mpz_class value(answer->substr(2));
    if ((*answer)[0] == 'm' && value < modulus && encrypts_to(value, first, modulus) &&
        encrypts_to(value, second, modulus))
        return {from_mpz(value), std::nullopt};
    if ((*answer)[0] == 'f')
        return {std::nullopt, proper_factor_text(answer->substr(2), n)};
    return {};
}

std::optional<number> franklin_reiter(
    const number& n, const related_ciphertext& first, const related_ciphertext& second, deadline_type deadline)
{
    return franklin_reiter_answer(n, first, second, deadline).message;
}

double franklin_reiter_seconds(unsigned n_bits, const number& e1, const number& e2)
{
    if (!within_reach(e1) || !within_reach(e2))
        return HUGE_VAL;
    // The half-gcd costs log d multiplications of degree d, each d log d here: d log^2 d. The
    // child at 2048 bits took 0.034 s of CPU at d = 257, 1.0 s at 4097, 5.1 s at 16385 and 25 s
    // at 65537 (up to 1.5 times that in wall time on a loaded machine); 1024 bits took 0.37 of
    // that. The fork and the polynomials add a few milliseconds.
    const double degree = static_cast<double>(e1 > e2 ? e1 : e2), log_degree = std::log2(degree + 1);
    return 0.005 + 2.5e-6 * degree * log_degree * log_degree * std::pow(n_bits / 2048.0, 1.4);
}
