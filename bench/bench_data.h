// Inputs shared by the benchmarks.
#pragma once

#include <cstdlib>
#include <string>

#include <boost/random/mersenne_twister.hpp>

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
