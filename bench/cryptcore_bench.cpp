// The digit-wise transform with a 2048-bit key on words of 1 KiB to 16 MiB, beside the plain
// digit-by-digit loop.
#include <benchmark/benchmark.h>

#include <boost/random/mersenne_twister.hpp>

#include "codec/codec.h"
#include "keygen/keygen.h"
#include "numtheory/numtheory.h"
#include "reference.h"

namespace {

// A 2048-bit modulus with e = 65537, made once from a fixed seed.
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

number random_data(std::size_t size)
{
    boost::random::mt19937 engine(1);
    std::string word(size, '\0');
    for (char& c : word)
        c = static_cast<char>(engine() | 1);
    return t2i(word);
}

void BM_cryptcore_encrypt(benchmark::State& state)
{
    const number data = random_data(state.range(0));
    const number e = 65537;
    const number& n = modulus();
    for (auto _ : state)
        benchmark::DoNotOptimize(cryptcore(n, e, data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_plain_cryptcore_encrypt(benchmark::State& state)
{
    const number data = random_data(state.range(0));
    const number e = 65537;
    const number& n = modulus();
    for (auto _ : state)
        benchmark::DoNotOptimize(ref_cryptcore(n, e, data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_cryptcore_encrypt)->RangeMultiplier(16)->Range(1 << 10, 1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_cryptcore_encrypt)->RangeMultiplier(16)->Range(1 << 10, 1 << 18)->Unit(benchmark::kMillisecond);
