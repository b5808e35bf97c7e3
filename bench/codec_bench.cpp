// The four codecs on words of 1 KiB to 16 MiB, beside the digit-by-digit references.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "codec/codec.h"
#include "reference.h"

namespace {

void sizes(benchmark::internal::Benchmark* bench)
{
    for (const long size : {1L << 10, 1L << 16, 1L << 20, 1L << 24})
        bench->Arg(size);
    bench->Unit(benchmark::kMillisecond);
}

// The quadratic references stop at 64 KiB.
void plain_sizes(benchmark::internal::Benchmark* bench)
{
    for (const long size : {1L << 10, 1L << 14, 1L << 16})
        bench->Arg(size);
    bench->Unit(benchmark::kMillisecond);
}

// Decoders read text: the word itself, or the numeral of its packed value.
template <class Decode> void BM_decode(benchmark::State& state, Decode decode, bool numeral)
{
    const std::string word = random_word(state.range(0));
    const std::string text = numeral ? i2b(t2i(word)) : word;
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <class Encode> void BM_encode(benchmark::State& state, Encode encode)
{
    const number value = t2i(random_word(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(encode(value));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK_CAPTURE(BM_decode, t2i, t2i, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_encode, i2t, i2t)->Apply(sizes);
BENCHMARK_CAPTURE(BM_encode, i2b, i2b)->Apply(sizes);
BENCHMARK_CAPTURE(BM_decode, b2i, b2i, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_decode, plain_t2i, ref_t2i, false)->Apply(plain_sizes);
BENCHMARK_CAPTURE(BM_encode, plain_i2b, ref_i2b)->Apply(plain_sizes);
