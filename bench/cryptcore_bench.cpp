// The digit-wise transform with a 2048-bit key and e = 65537 on words of 1 KiB to 16 MiB,
// beside the plain digit-by-digit loop.
#include <benchmark/benchmark.h>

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
