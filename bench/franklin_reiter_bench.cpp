// Franklin and Reiter's related messages: m and m + 1 under one n, e = 3, 17, 257 and 65537 at
// 1024 and 2048 bits, the whole call (the child, its polynomials and the half-gcd), beside what
// franklin_reiter_seconds expects and the child's CPU seconds (the wall time on a busy machine
// is longer). Then Coppersmith's short pads under e = 3: the resultant and the lattice's small root.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include <sys/resource.h>

#include "factor/gmp_bridge.h"
#include "recover/franklin_reiter.h"
#include "recover/short_pad.h"

namespace {

// A modulus of two primes of bits / 2 bits each, the same on every run.
number fixed_modulus(unsigned bits)
{
    gmp_randclass random(gmp_randinit_mt);
    random.seed(bits);
    mpz_class product = 1;
    for (int i = 0; i < 2; ++i) {
        mpz_class start = random.get_z_bits(bits / 2), prime;
        mpz_setbit(start.get_mpz_t(), bits / 2 - 1);
        mpz_setbit(start.get_mpz_t(), bits / 2 - 2);
        mpz_nextprime(prime.get_mpz_t(), start.get_mpz_t());
        product *= prime;
    }
    return from_mpz(product);
}

// CPU seconds of the children reaped so far.
double children_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void BM_FranklinReiter(benchmark::State& state)
{
    const auto bits = static_cast<unsigned>(state.range(0));
    const number n = fixed_modulus(bits), e = state.range(1), m = n / 3 + 12345;
    const related_ciphertext first{e, 1, 0, powm(m, e, n)}, second{e, 1, 1, powm(m + 1, e, n)};
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
        if (franklin_reiter(n, first, second, deadline) != m)
            throw std::runtime_error("the related message was not found");
    }
    state.counters["expected_s"] = franklin_reiter_seconds(bits, e, e);
    state.counters["child_cpu_s"] = (children_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_FranklinReiter)
    ->ArgsProduct({{1024, 2048}, {3, 17, 257}})
    ->Args({1024, 4097})
    ->Args({2048, 4097})
    ->Args({1024, 16385})
    ->Args({2048, 16385})
    ->Args({1024, 65537})
    ->Args({2048, 65537})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

namespace {

// One message with two pads of pad_bits bits under e = 3.
void BM_ShortPad(benchmark::State& state)
{
    const auto bits = static_cast<unsigned>(state.range(0)), pad_bits = static_cast<unsigned>(state.range(1));
    const number n = fixed_modulus(bits), pad = number(1) << pad_bits;
    const number message = (n >> (pad_bits + 2)) / 3, r1 = pad / 3, r2 = pad - 12345;
    const number m1 = message * pad + r1, c1 = powm(m1, number(3), n), c2 = powm(message * pad + r2, number(3), n);
    for (auto _ : state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
        const std::optional<padded_pair> found = short_pad(n, 3, c1, c2, pad_bits, lattice_small_roots, deadline);
        if (!found || found->first != m1)
            throw std::runtime_error("the padded message was not found");
    }
}

} // namespace

BENCHMARK(BM_ShortPad)
    ->ArgsProduct({{1024}, {64, 80, 96}})
    ->ArgsProduct({{2048}, {128, 160, 180}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
