// Random probable primes and key pairs, all drawn from one engine.
#include "keygen/keygen.h"

#include <array>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include <boost/multiprecision/miller_rabin.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "numtheory/numtheory.h"

namespace {

// Two distinct probable primes of exactly `bits` bits; every candidate is a fresh draw over
// the whole interval, so nothing but the interval shapes a prime.
void draw_primes(unsigned bits, key_engine& engine, number& p, number& q)
{
    const number low = number(1) << (bits - 1);
    const number high = (number(1) << bits) - 1;
    boost::random::uniform_int_distribution<number> candidates(low, high);
    do
        p = candidates(engine);
    while (!wishprime(p));
    do
        q = candidates(engine);
    while (!wishprime(q) || q == p);
}

} // namespace

bool wishprime(const number& n)
{
    return boost::multiprecision::miller_rabin_test(n, 1000);
}

void seed_engine(key_engine& engine, const std::function<std::uint32_t()>& source)
{
    std::array<std::uint32_t, key_engine::state_size> state{};
    try {
        for (auto& word : state)
            word = source();
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("cannot read the system random source: ") + error.what());
    }
    auto first = state.begin();
    engine.seed(first, state.end());
}

void seed_from_system(key_engine& engine)
{
    // Opened inside the source, so that a device that cannot be opened is reported like one
    // that cannot be read.
    std::optional<std::random_device> device;
    seed_engine(engine, [&device] {
        if (!device)
            device.emplace();
        return static_cast<std::uint32_t>((*device)());
    });
}

void makekey(unsigned bits, bool fixed_exponent, key_engine& engine, number& n, number& e, number& d)
{
    constexpr unsigned fixed_value = 65537;
    number p;
    number q;
    number phi;
    // 65537 has no inverse when it divides phi: draw new primes rather than fail.
    do {
        draw_primes(bits, engine, p, q);
        phi = (p - 1) * (q - 1);
    } while (fixed_exponent && phi % fixed_value == 0);
    n = p * q;
    if (fixed_exponent) {
        e = fixed_value;
    } else {
        boost::random::uniform_int_distribution<number> exponents(number(2), phi - 1);
        do
            e = exponents(engine);
        while (gcd(e, phi) != 1);
    }
    d = 0;
    getinv(e, phi, d);
}
