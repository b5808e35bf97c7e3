// The quadratic sieve's driver: the factor base, the workers sharing the polynomials, the
// relations merged in the order of their polynomials, and the algebra at the end.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "factor/child.h"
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
    bool out_of_memory = false; // a worker's allocation failed: the sieve ends
};

constexpr std::uint32_t most_polys_per_unit = 64;

void sieve_units(shared_work& work)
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

// A failed allocation on a worker ends the sieve through the merging thread, never std::terminate.
void worker(shared_work& work)
{
    try {
        sieve_units(work);
    } catch (const std::bad_alloc&) {
        {
            std::lock_guard guard(work.lock);
            work.out_of_memory = true;
            work.stop = true;
        }
        work.done.notify_one();
    }
}

// The address space a new thread reserves for its stack: glibc's default, from RLIMIT_STACK.
std::size_t thread_stack_bytes()
{
    std::size_t stack = std::size_t{8} << 20, guard = 4096;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_getguardsize(&attributes, &guard);
        pthread_attr_destroy(&attributes);
    }
    return stack + guard;
}

// The address space one worker holds: its stack, the malloc arena glibc reserves for a new
// thread (64 MB on 64 bits, measured: 73.7 MB a worker with the 8 MB stack at 192 bits), and
// twice the scratch its vectors reach, for the allocator's rounding and the unit's relations.
std::size_t worker_bytes(const siqs_base& base, unsigned q_count)
{
    constexpr std::size_t arena = 2 * (std::size_t{4} << 20) * sizeof(long);
    const std::size_t primes = base.prime.size();
    const std::size_t capacity = 2 * (primes - base.first_bucket) + 2;
    std::size_t scratch = (6 + q_count) * 4 * primes + primes  // roots, their steps and the logarithms
        + 4 * capacity * std::max<std::size_t>(8, base.blocks) // the buckets
        + 8 * capacity                                         // the large primes of a block's candidates
        + 5 * siqs_block_bytes                                 // the sieve and its candidates
        + 2 * 4 * (2 * 1024 + 8);                              // the hits above the interval
    if (base.blocks > 8)
        scratch += 16 * (base.blocks + 1) * (primes - base.first_bucket); // the hits before filing
    return thread_stack_bytes() + arena + 2 * scratch + (std::size_t{1} << 20);
}

// The merging thread's relations and the matrix of the algebra, kept out of the workers' room.
std::size_t merge_bytes(const siqs_base& base)
{
    const std::size_t rows = base.prime.size() + 64;
    return rows * rows / 8 + 1024 * rows;
}

// The running workers, stopped and joined on every way out, a failed start or allocation included.
struct worker_pool {
    shared_work& work;
    std::vector<std::thread> threads;

    // As many workers as asked for, or the ones before a thread that cannot start; none at all
    // is running out of memory.
    void start(int workers)
    {
        for (int t = 0; t < workers; ++t) {
            try {
                threads.emplace_back(worker, std::ref(work));
            } catch (const std::system_error&) {
                break;
            }
        }
        if (threads.empty())
            throw std::bad_alloc();
    }
    void join()
    {
        {
            std::lock_guard guard(work.lock);
            work.stop = true;
        }
        for (auto& thread : threads)
            thread.join();
        threads.clear();
    }
    explicit worker_pool(shared_work& shared) : work(shared) { }
    ~worker_pool()
    {
        join();
    }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
};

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

    // Threads the memory cap cannot hold would fail to start or run the process out: fewer
    // workers give the same relations in the same order, only later.
    const std::size_t room = child_memory_room(child_library::none);
    const std::size_t reserved = merge_bytes(base);
    const std::size_t fitting = room > reserved ? (room - reserved) / worker_bytes(base, work.a_source.q_count) : 0;
    const int workers =
        static_cast<int>(std::clamp<std::size_t>(fitting, 1, static_cast<std::size_t>(std::clamp(threads, 1, 64))));
    worker_pool pool(work);
    pool.start(workers);

    siqs_collection collection;
    std::size_t needed = base.prime.size() + 64;
    std::size_t merged_units = 0;
    for (;;) {
        std::vector<siqs_relation> relations;
        {
            std::unique_lock guard(work.lock);
            while (!work.finished.contains(merged_units) && !work.out_of_memory && !passed(deadline))
                work.done.wait_for(guard, std::chrono::milliseconds(50));
            if (work.out_of_memory || !work.finished.contains(merged_units))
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
        pool.join();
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
        pool.start(workers);
    }
    pool.join();
    if (work.out_of_memory)
        throw std::bad_alloc();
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
