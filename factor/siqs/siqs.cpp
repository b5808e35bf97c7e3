// The quadratic sieve's driver: the factor base, the workers sharing the polynomials, the
// relations merged in the order of their polynomials, and the algebra at the end.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "factor/gmp_bridge.h"
#include "factor/siqs/siqs_internal.h"

namespace {

// Work shared by the workers and the merging thread.
struct shared_work {
    const siqs_base& base;
    deadline_type deadline;
    std::mutex lock;
    std::condition_variable done;
    siqs_a_source a_source;
    std::size_t next_unit = 0;
    std::map<std::size_t, std::vector<siqs_relation>> finished;
    std::atomic<bool> stop{false};
    std::size_t units_per_a = 1, polys_per_unit = 1;
};

constexpr std::uint32_t most_polys_per_unit = 64;

void worker(shared_work& work)
{
    siqs_scratch scratch;
    for (;;) {
        siqs_unit unit;
        std::size_t number;
        {
            std::lock_guard guard(work.lock);
            if (work.stop)
                return;
            number = work.next_unit++;
            unit.a = siqs_a_at(work.a_source, work.base, number / work.units_per_a);
        }
        const std::size_t polys = siqs_polys_per_a(unit.a);
        unit.first = static_cast<std::uint32_t>(number % work.units_per_a * work.polys_per_unit);
        unit.count = static_cast<std::uint32_t>(std::min(work.polys_per_unit, polys - unit.first));
        auto relations = siqs_sieve_unit(work.base, unit, scratch, work.deadline, work.stop);
        {
            std::lock_guard guard(work.lock);
            work.finished.emplace(number, std::move(relations));
        }
        work.done.notify_one();
        if (passed(work.deadline))
            return;
    }
}

// Pollard and Brent's rho for the inputs too small for the sieve's parameters.
std::optional<mpz_class> rho_factor(const mpz_class& n, deadline_type deadline)
{
    for (unsigned long c = 1; c < 100; ++c) {
        mpz_class x = 2, y = 2, d = 1, product = 1;
        for (std::uint64_t step = 1; d == 1; ++step) {
            if (passed_at_step(step, 1024, deadline))
                return std::nullopt;
            x = (x * x + c) % n;
            y = (y * y + c) % n;
            y = (y * y + c) % n;
            const mpz_class difference = x - y;
            product = product * difference % n;
            if (step % 64 == 0 || product == 0) {
                mpz_gcd(d.get_mpz_t(), product.get_mpz_t(), n.get_mpz_t());
                if (product == 0)
                    break;
            }
        }
        if (d > 1 && d < n)
            return d;
    }
    return std::nullopt;
}

constexpr unsigned smallest_sieve_bits = 90;

} // namespace

siqs_outcome siqs_run(
    const number& n_in, int threads, deadline_type deadline, std::atomic<int>* percent, const siqs_tamper& tamper)
{
    siqs_outcome outcome;
    const auto started = factor_clock::now();
    const mpz_class n = to_mpz(n_in);
    if (n < 4 || passed(deadline))
        return outcome;
    if (mpz_even_p(n.get_mpz_t())) {
        outcome.factor = number(2);
        return outcome;
    }
    // A prime or a prime power gives only trivial squares: the sieve would run to the deadline.
    if (mpz_probab_prime_p(n.get_mpz_t(), 25) || mpz_perfect_power_p(n.get_mpz_t()))
        return outcome;
    const unsigned bits = static_cast<unsigned>(mpz_sizeinbase(n.get_mpz_t(), 2));
    if (bits < smallest_sieve_bits) {
        if (auto f = rho_factor(n, deadline))
            outcome.factor = from_mpz(*f);
        return outcome;
    }
    const siqs_setup setup = siqs_make_base(n, siqs_params_for(bits));
    if (setup.factor) {
        outcome.factor = from_mpz(*setup.factor);
        return outcome;
    }
    const siqs_base& base = setup.base;
    outcome.factor_base = base.prime.size();

    shared_work work{base, deadline, {}, {}, siqs_make_a_source(base), 0, {}, {false}, 1, 1};
    const std::size_t polys_per_a = std::size_t{1} << (work.a_source.q_count - 1);
    work.polys_per_unit = std::min<std::size_t>(polys_per_a, most_polys_per_unit);
    work.units_per_a = (polys_per_a + work.polys_per_unit - 1) / work.polys_per_unit;

    const int workers = std::clamp(threads, 1, 64);
    std::vector<std::thread> pool;
    for (int t = 0; t < workers; ++t)
        pool.emplace_back(worker, std::ref(work));

    siqs_collection collection;
    std::size_t needed = base.prime.size() + 64;
    std::size_t merged_units = 0;
    for (;;) {
        std::vector<siqs_relation> relations;
        {
            std::unique_lock guard(work.lock);
            while (!work.finished.contains(merged_units) && !passed(deadline))
                work.done.wait_for(guard, std::chrono::milliseconds(50));
            if (!work.finished.contains(merged_units))
                break;
            relations = std::move(work.finished[merged_units]);
            work.finished.erase(merged_units);
        }
        if (tamper)
            tamper(merged_units, relations);
        ++merged_units;
        for (auto& relation : relations) {
            if (!siqs_relation_verifies(base, relation)) {
                ++outcome.relations_rejected;
                continue;
            }
            siqs_add(collection, std::move(relation));
        }
        const std::size_t have = collection.fulls + collection.cycles;
        if (percent)
            percent->store(static_cast<int>(std::min<std::size_t>(99, 100 * have / needed)));
        if (have < needed)
            continue;
        work.stop = true;
        for (auto& thread : pool)
            thread.join();
        pool.clear();
        const auto sieved = factor_clock::now();
        outcome.sieve_seconds = std::chrono::duration<double>(sieved - started).count();
        const auto found = siqs_finish(base, collection, deadline);
        outcome.algebra_seconds = std::chrono::duration<double>(factor_clock::now() - sieved).count();
        if (found) {
            outcome.factor = from_mpz(*found);
            break;
        }
        if (passed(deadline))
            break;
        // Every dependency gave a trivial factor (very rarely): sieve some more.
        needed += 64;
        work.stop = false;
        work.finished.erase(work.finished.lower_bound(merged_units), work.finished.end());
        work.next_unit = merged_units;
        for (int t = 0; t < workers; ++t)
            pool.emplace_back(worker, std::ref(work));
    }
    work.stop = true;
    for (auto& thread : pool)
        thread.join();
    outcome.relations_kept = collection.relations.size();
    outcome.polynomials = merged_units * work.polys_per_unit;
    if (percent && outcome.factor)
        percent->store(100);
    return outcome;
}

std::optional<number> siqs_factor(const number& n, int threads, deadline_type deadline, std::atomic<int>* percent)
{
    auto outcome = siqs_run(n, threads, deadline, percent);
    if (outcome.factor && *outcome.factor > 1 && *outcome.factor < n && n % *outcome.factor == 0)
        return outcome.factor;
    return std::nullopt;
}

namespace {

struct timing {
    unsigned bits;
    double seconds;
};

// Wall seconds on 2 threads (bench/siqs_bench.cpp, the stored balanced moduli of tests/data/siqs.vec)
// on the machine of 15 cores, beside gp's factorint on one core on the same moduli (1.7 to 2.8 s
// at 192 bits, 15 to 19 s at 224, 154 s at 256, 52 minutes at 288). 192 bits took 0.40 to 0.58 s,
// 224 bits 2.7 to 3.6 s, 256 bits 22 to 26 s, 288 bits 199 to 245 s; the slower end is kept: a
// sieve started on too low an estimate spends the whole budget and then fails. 128 and 160 bits
// are from the first machine.
constexpr std::array<timing, 6> measured_two_threads{{
    {128, 0.015},
    {160, 0.06},
    {192, 0.6},
    {224, 3.6},
    {256, 26},
    {288, 250},
}};

// The growth from 288 to 320 bits (2060 s measured under load, against the 250 above), carried on.
constexpr double growth_per_32_bits = 8;

} // namespace

double siqs_seconds(unsigned bits, int threads)
{
    double seconds;
    if (bits <= measured_two_threads.front().bits) {
        seconds = measured_two_threads.front().seconds;
    } else {
        const timing last = measured_two_threads.back();
        seconds = last.seconds * std::pow(growth_per_32_bits, (double(bits) - last.bits) / 32.0);
        for (std::size_t i = 1; i < measured_two_threads.size(); ++i) {
            if (bits <= measured_two_threads[i].bits) {
                const timing low = measured_two_threads[i - 1], high = measured_two_threads[i];
                const double share = double(bits - low.bits) / (high.bits - low.bits);
                seconds = low.seconds * std::pow(high.seconds / low.seconds, share);
                break;
            }
        }
    }
    const int workers = std::clamp(threads, 1, 64);
    if (workers <= 2)
        return seconds * 2.0 / workers;
    // Beyond two threads each doubling made the sieve about 1.7 times faster (224 and 256 bits, 2
    // to 16 threads on 15 cores that share their caches), and the algebra, 6 to 11 % of the time
    // on 2 threads, runs on one.
    constexpr double algebra_share = 0.08;
    constexpr double speedup_exponent = 0.77;
    return seconds * (algebra_share + (1 - algebra_share) / std::pow(workers / 2.0, speedup_exponent));
}
