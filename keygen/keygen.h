// Key generation: the probable-prime predicate, the key engine and the making of one key.
#pragma once

#include <cstdint>
#include <functional>

#include <boost/random/mersenne_twister.hpp>

#include "numtheory/number.h"
#include "numtheory/progress.h"

using key_engine = boost::random::mt19937;

// Miller-Rabin with 1000 trials, split over the threads, each chunk of trials with a witness
// generator of its own (the same for every thread count), so testing a
// candidate takes nothing from the key engine.
bool wishprime(const number& n);

// Seeds the whole engine state (624 words) from `source`; a failing source becomes one clear
// error.
void seed_engine(key_engine& engine, const std::function<std::uint32_t()>& source);

// Seeds the engine from the system's non-deterministic source.
void seed_from_system(key_engine& engine);

// Makes one key with two distinct `bits`-bit probable primes, drawing every candidate from
// `engine` in a fixed order: primes first, then exponents. `fixed_exponent` selects e = 65537
// (bits >= 2); otherwise e is drawn from [2, phi - 1] (bits >= 3).
// `progress`, when given, counts the candidates tried and the primes found.
void makekey(unsigned bits, bool fixed_exponent, key_engine& engine, number& n, number& e, number& d,
    work_progress* progress = nullptr);
