// Coppersmith's method for small roots modulo N: a stereotyped message under e = 3 (known bytes
// around one run of unknown ones) at 1024 and 2048 bits, with the unknown a little under what one
// lattice reaches. The lattice child reduces with fplll on one core.
#include <benchmark/benchmark.h>

#include "bench_data.h"

#include <stdexcept>
#include <vector>

#include <boost/multiprecision/miller_rabin.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "factor/lattice/small_roots.h"

namespace {

// (K + 2^shift x)^3 - c modulo n for the message K + 2^shift x, its unknown x of `unknown` bits
// 64 bits above its end, and that x.
struct stereotyped {
    number n, x;
    std::vector<number> f;
};

stereotyped stereotyped_message(unsigned bits, unsigned unknown)
{
    const number n = balanced(bits);
    boost::random::mt19937 engine(unknown);
    boost::random::uniform_int_distribution<number> draw(0, (number(1) << unknown) - 1);
    const unsigned shift = 64;
    const number x = draw(engine);
    const number run = ((number(1) << unknown) - 1) << shift;
    const number known = ((number(1) << (bits - 8)) / 3) & ~run;
    const number message = known + (x << shift);
    const number c = powm(message, number(3), n);
    const number a = number(1) << shift;
    std::vector<number> f{(known * known % n * known % n - c + n) % n, 3 * known * known % n * a % n,
        3 * known * a % n * a % n, a * a % n * a % n};
    return {n, x, f};
}

void stereotyped_e3(benchmark::State& state)
{
    const auto bits = static_cast<unsigned>(state.range(0)), unknown = static_cast<unsigned>(state.range(1));
    const stereotyped message = stereotyped_message(bits, unknown);
    const auto plan = small_root_plan_for(bits, 3, unknown);
    for (auto _ : state) {
        const auto x = small_root(message.f, message.n, unknown, no_deadline);
        if (!x || *x != message.x)
            throw std::runtime_error("small root not found");
    }
    if (plan)
        state.counters["dimension"] = plan->dimension;
}

// One lattice reaches 327 bits at 1024 and 648 at 2048 (of the bounds 341 and 682).
BENCHMARK(stereotyped_e3)
    ->Args({1024, 280})
    ->Args({1024, 310})
    ->Args({1024, 320})
    ->Args({2048, 600})
    ->Args({2048, 630})
    ->Args({2048, 640})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace
