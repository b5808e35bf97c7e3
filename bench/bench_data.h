// Inputs shared by the benchmarks.
#pragma once

#include <cstdlib>
#include <string>

#include <boost/multiprecision/miller_rabin.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "numtheory/number.h"
#include "numtheory/parallel.h"

// A word of `size` random bytes, none of them NUL, the same on every run.
inline std::string random_word(std::size_t size)
{
    boost::random::mt19937 engine(1);
    std::string word(size, '\0');
    for (char& c : word)
        c = static_cast<char>(engine() | 1);
    return word;
}

// Sets the thread count of the work that follows.
inline void use_threads(long count)
{
    set_thread_count(static_cast<int>(count));
}

// A product of two random primes of bits / 2 bits each, the same on every run.
inline number balanced(unsigned bits)
{
    boost::random::mt19937 engine(bits);
    boost::random::uniform_int_distribution<number> draw(number(1) << (bits / 2 - 1), (number(1) << (bits / 2)) - 1);
    auto prime = [&] {
        number p;
        do
            p = draw(engine) | 1;
        while (!miller_rabin_test(p, 25, engine));
        return p;
    };
    return prime() * prime();
}
