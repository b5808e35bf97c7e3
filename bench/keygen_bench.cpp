// Key generation at 256 to 2048 bits, beside its floor: the 1000 Miller-Rabin trials on the two
// accepted primes; "gen" with e = 65537 on 1 and 2 threads from the same seeds. Also the
// modular inverse on 2048- and 4096-bit values.
#include <benchmark/benchmark.h>

#include <boost/random/uniform_int_distribution.hpp>

#include "bench_data.h"
#include "keygen/keygen.h"
#include "numtheory/numtheory.h"

namespace {

void BM_makekey(benchmark::State& state)
{
    const auto bits = static_cast<unsigned>(state.range(0));
    const bool fixed = state.range(1) != 0;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        key_engine engine(seed++);
        number n, e, d;
        makekey(bits, fixed, engine, n, e, d);
        benchmark::DoNotOptimize(d);
    }
}

// Arguments: bits, threads. The seeds are 1, 2, ... for every thread count, so each makes the
// same keys and the times compare the same work.
void BM_makekey_threads(benchmark::State& state)
{
    const auto bits = static_cast<unsigned>(state.range(0));
    use_threads(state.range(1));
    std::uint32_t seed = 1;
    for (auto _ : state) {
        key_engine engine(seed++);
        number n, e, d;
        makekey(bits, true, engine, n, e, d);
        benchmark::DoNotOptimize(d);
    }
}

// Two accepted primes cost two full runs of wishprime; this is the part makekey cannot avoid.
void BM_wishprime_two_primes(benchmark::State& state)
{
    const auto bits = static_cast<unsigned>(state.range(0));
    key_engine engine(7);
    boost::random::uniform_int_distribution<number> draw(number(1) << (bits - 1), (number(1) << bits) - 1);
    number primes[2];
    for (number& p : primes) {
        do
            p = draw(engine);
        while (!wishprime(p));
    }
    for (auto _ : state) {
        for (const number& p : primes)
            benchmark::DoNotOptimize(wishprime(p));
    }
}

void BM_getinv(benchmark::State& state)
{
    const auto bits = static_cast<unsigned>(state.range(0));
    key_engine engine(3);
    boost::random::uniform_int_distribution<number> draw(number(1) << (bits - 1), (number(1) << bits) - 1);
    number a, m;
    number out;
    do {
        a = draw(engine);
        m = draw(engine);
    } while (!getinv(a, m, out));
    for (auto _ : state)
        benchmark::DoNotOptimize(getinv(a, m, out));
}

} // namespace

BENCHMARK(BM_makekey)
    ->ArgsProduct({{256, 512, 1024, 2048}, {0, 1}})
    ->ArgNames({"bits", "c"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wishprime_two_primes)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getinv)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_makekey_threads)
    ->ArgsProduct({{1024, 2048}, {1, 2}})
    ->ArgNames({"bits", "threads"})
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
