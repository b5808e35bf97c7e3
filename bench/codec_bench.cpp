// The four codecs on words of 1 KiB to 16 MiB, beside the digit-by-digit references.
#include <benchmark/benchmark.h>

#include <boost/random/mersenne_twister.hpp>

#include "codec/codec.h"
#include "reference.h"

namespace {

std::string random_word(std::size_t size)
{
    boost::random::mt19937 engine(1);
    std::string word(size, '\0');
    for (char& c : word)
        c = static_cast<char>(engine() | 1);
    return word;
}

void sizes(benchmark::internal::Benchmark* bench)
{
    for (const long size : {1L << 10, 1L << 16, 1L << 20, 1L << 24})
        bench->Arg(size);
    bench->Unit(benchmark::kMillisecond);
}

void plain_sizes(benchmark::internal::Benchmark* bench)
{
    for (const long size : {1L << 10, 1L << 14, 1L << 16})
        bench->Arg(size);
    bench->Unit(benchmark::kMillisecond);
}

void BM_t2i(benchmark::State& state)
{
    const std::string word = random_word(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(t2i(word));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_i2t(benchmark::State& state)
{
    const number value = t2i(random_word(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(i2t(value));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_i2b(benchmark::State& state)
{
    const number value = t2i(random_word(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(i2b(value));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_b2i(benchmark::State& state)
{
    const std::string numeral = i2b(t2i(random_word(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(b2i(numeral));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_plain_i2b(benchmark::State& state)
{
    const number value = t2i(random_word(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ref_i2b(value));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_plain_t2i(benchmark::State& state)
{
    const std::string word = random_word(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ref_t2i(word));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_t2i)->Apply(sizes);
BENCHMARK(BM_i2t)->Apply(sizes);
BENCHMARK(BM_i2b)->Apply(sizes);
BENCHMARK(BM_b2i)->Apply(sizes);
BENCHMARK(BM_plain_t2i)->Apply(plain_sizes);
BENCHMARK(BM_plain_i2b)->Apply(plain_sizes);
