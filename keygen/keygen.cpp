// Random probable primes and key pairs, all drawn from one engine.
#include "keygen/keygen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/multiprecision/miller_rabin.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "numtheory/numtheory.h"
#include "numtheory/parallel.h"

namespace {

// The program's probable-prime test rejects most candidates by small factors or its first
// round, at a fraction of the cost of the trials, and settles the values up to 227.
bool passes_screen(const number& n)
{
    return probable_prime(n);
}

// The 1000 Miller-Rabin trials on a screened n > 227, in fixed chunks, each with a witness
// generator of its own seeded by its index, so the witnesses are the same for every thread count.
// `progress`, when given, counts the trials passed: they are most of the time of a large prime.
bool passes_trials(const number& n, work_progress* progress = nullptr)
{
    constexpr int chunks = 20;
    constexpr unsigned trials_per_chunk = 50;
    std::atomic<bool> composite{false};
    if (progress)
        progress->trials.store(0, std::memory_order_relaxed);
#pragma omp parallel for num_threads(std::min(thread_count(), chunks)) schedule(dynamic)
    for (int chunk = 0; chunk < chunks; ++chunk) {
        if (composite.load(std::memory_order_relaxed))
            continue;
        boost::random::mt19937 witnesses(static_cast<std::uint32_t>(chunk + 1));
        if (!boost::multiprecision::miller_rabin_test(n, trials_per_chunk, witnesses))
            composite.store(true, std::memory_order_relaxed);
        else if (progress)
            progress->trials.fetch_add(trials_per_chunk, std::memory_order_relaxed);
    }
    if (progress)
        progress->trials.store(0, std::memory_order_relaxed);
    return !composite.load();
}

// Candidates drawn per batch on each thread: about one in ten survives the small factors and
// costs a Fermat test, so this gives each thread a few of those per batch, while the draws
// past the prime, screened for nothing, cost little beside the 1000 trials.
constexpr std::size_t draws_per_thread = 32;
// A bound on the saved engine states (about 2.5 KB each) for large thread settings.
constexpr std::size_t max_batch = 256;

// Two distinct probable primes of exactly `bits` bits; every candidate is a fresh draw over
// the whole interval, so nothing but the interval shapes a prime.
void draw_primes(unsigned bits, key_engine& engine, number& p, number& q, work_progress* progress)
{
    const number low = number(1) << (bits - 1);
    const number high = (number(1) << bits) - 1;
    boost::random::uniform_int_distribution<number> candidates(low, high);
    const int threads = thread_count();
    // One thread draws and tests one candidate at a time, as the engine order requires anyway.
    const std::size_t batch_size =
        threads == 1 ? 1 : std::min(max_batch, draws_per_thread * static_cast<std::size_t>(threads));
    std::vector<number> batch(batch_size);
    std::vector<key_engine> after_draw(batch_size);
    std::vector<char> screened(batch_size);
    // The screen runs on a batch of candidates at once; the engine state saved after each draw
    // lets the engine go back to just after the accepted one, so the engine sequence, and the
    // key a seed gives, is the same as when each candidate is drawn and tested in turn.
    const auto draw_prime = [&] {
        for (;;) {
            for (std::size_t i = 0; i < batch_size; ++i) {
                batch[i] = candidates(engine);
                after_draw[i] = engine;
            }
#pragma omp parallel for num_threads(std::min <std::size_t>(threads, batch_size)) schedule(dynamic) if (batch_size > 1)
            for (std::size_t i = 0; i < batch_size; ++i)
                screened[i] = passes_screen(batch[i]);
            for (std::size_t i = 0; i < batch_size; ++i) {
                if (!screened[i] || (batch[i] > 227 && !passes_trials(batch[i], progress)))
                    continue;
                engine = after_draw[i];
                if (progress) {
                    progress->done.fetch_add(i + 1, std::memory_order_relaxed);
                    progress->found.fetch_add(1, std::memory_order_relaxed);
                }
                return batch[i];
            }
            if (progress)
                progress->done.fetch_add(batch_size, std::memory_order_relaxed);
        }
    };
    p = draw_prime();
    do
        q = draw_prime();
    while (q == p);
}

} // namespace

bool wishprime(const number& n)
{
    return passes_screen(n) && (n <= 227 || passes_trials(n));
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
    private_exponent(e, {{p, 1}, {q, 1}}, d);
}
