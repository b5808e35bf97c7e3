// The digit-wise transform with a 2048-bit key and e = 65537 on words of 1 KiB to 16 MiB,
// beside the plain digit-by-digit loop; then "en", "de" and the CRT decryption of "cra" on 1
// and 2 threads.
#include <benchmark/benchmark.h>

#include <boost/random/uniform_int_distribution.hpp>

#include "bench_data.h"
#include "codec/codec.h"
#include "keygen/keygen.h"
#include "numtheory/numtheory.h"
#include "reference.h"

namespace {

// A 2048-bit modulus, made once from a fixed seed.
const number& modulus()
{
    static const number n = [] {
        key_engine engine(2048);
        number made, e, d;
        makekey(1024, true, engine, made, e, d);
        return made;
    }();
    return n;
}

// A key as "gen 1024 c" makes it, with its primes, which "cra" is given.
struct crt_key {
    number p, q, n, d;
};

const crt_key& key_with_primes()
{
    static const crt_key key = [] {
        key_engine engine(1024);
        boost::random::uniform_int_distribution<number> draw(number(1) << 1023, (number(1) << 1024) - 1);
        crt_key made;
        do {
            do
                made.p = draw(engine);
            while (!wishprime(made.p));
            do
                made.q = draw(engine);
            while (!wishprime(made.q));
        } while (made.p == made.q || !getinv(65537, (made.p - 1) * (made.q - 1), made.d));
        made.n = made.p * made.q;
        return made;
    }();
    return key;
}

// The ciphertext of a random word of `size` bytes under key_with_primes().
number ciphertext(std::size_t size)
{
    use_threads(2);
    return cryptcore(key_with_primes().n, 65537, t2i(random_word(size)));
}

// Arguments: word size, threads.
void BM_en_threads(benchmark::State& state)
{
    const number data = t2i(random_word(state.range(0)));
    const crt_key& key = key_with_primes();
    use_threads(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(cryptcore(key.n, 65537, data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_de_threads(benchmark::State& state)
{
    const number data = ciphertext(state.range(0));
    const crt_key& key = key_with_primes();
    use_threads(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(cryptcore(key.n, key.d, data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_cra_threads(benchmark::State& state)
{
    const number data = ciphertext(state.range(0));
    const crt_key& key = key_with_primes();
    use_threads(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(cryptcore_crt(key.p, key.q, key.d, data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <class Transform> void BM_encrypt(benchmark::State& state, Transform transform)
{
    const number data = t2i(random_word(state.range(0)));
    const number e = 65537;
    const number& n = modulus();
    for (auto _ : state)
        benchmark::DoNotOptimize(transform(n, e, data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK_CAPTURE(
    BM_encrypt, cryptcore, [](const number& n, const number& e, const number& data) { return cryptcore(n, e, data); })
    ->RangeMultiplier(16)
    ->Range(1 << 10, 1 << 24)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_encrypt, plain, ref_cryptcore)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_en_threads)
    ->ArgsProduct({{1 << 20, 1 << 24}, {1, 2}})
    ->ArgNames({"bytes", "threads"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_de_threads)
    ->ArgsProduct({{1 << 16, 1 << 20}, {1, 2}})
    ->ArgNames({"bytes", "threads"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cra_threads)
    ->ArgsProduct({{1 << 16, 1 << 20}, {1, 2}})
    ->ArgNames({"bytes", "threads"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
