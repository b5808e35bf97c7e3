// Random probable primes and key pairs, all drawn from one engine.
#include "keygen/keygen.h"

#include <array>
#include <atomic>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include <boost/multiprecision/miller_rabin.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "numtheory/numtheory.h"
#include "numtheory/parallel.h"

namespace {

// Two distinct probable primes of exactly `bits` bits; every candidate is a fresh draw over
// the whole interval, so nothing but the interval shapes a prime.
void draw_primes(unsigned bits, key_engine& engine, number& p, number& q, work_progress* progress)
{
    const number low = number(1) << (bits - 1);
    const number high = (number(1) << bits) - 1;
    boost::random::uniform_int_distribution<number> candidates(low, high);
    const auto draw_prime = [&] {
        number candidate;
        do {
            candidate = candidates(engine);
            if (progress)
                progress->done.fetch_add(1, std::memory_order_relaxed);
        } while (!wishprime(candidate));
        if (progress)
            progress->found.fetch_add(1, std::memory_order_relaxed);
        return candidate;
    };
    p = draw_prime();
    do
        q = draw_prime();
    while (q == p);
}

} // namespace

bool wishprime(const number& n)
{
    using boost::multiprecision::miller_rabin_test;
    // The trials run in fixed chunks, each with a witness generator of its own seeded by its
    // index, so the witnesses are the same for every thread count.
    constexpr int chunks = 20;
    constexpr unsigned trials_per_chunk = 50;
    // Small factors and one Fermat test first: they reject most candidates at a fraction of
    // the cost, and the small values are settled there.
    boost::random::mt19937 unused;
    if (!miller_rabin_test(n, 0, unused))
        return false;
    if (n <= 227)
        return true;
    std::atomic<bool> composite{false};
#pragma omp parallel for num_threads(thread_count()) schedule(dynamic)
    for (int chunk = 0; chunk < chunks; ++chunk) {
        if (composite.load(std::memory_order_relaxed))
            continue;
        boost::random::mt19937 witnesses(static_cast<std::uint32_t>(chunk + 1));
        if (!miller_rabin_test(n, trials_per_chunk, witnesses))
            composite.store(true, std::memory_order_relaxed);
    }
    return !composite.load();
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

void makekey(
    unsigned bits, bool fixed_exponent, key_engine& engine, number& n, number& e, number& d, work_progress* progress)
{
    constexpr unsigned fixed_value = 65537;
    number p;
    number q;
    number phi;
    // 65537 has no inverse when it divides phi: draw new primes rather than fail.
    do {
        draw_primes(bits, engine, p, q, progress);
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
