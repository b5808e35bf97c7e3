// Counters that long work advances and that a progress display reads from another thread.
#pragma once

#include <atomic>
#include <cstdint>

struct work_progress {
    std::atomic<std::uint64_t> done{0};      // digits transformed, or prime candidates tried
    std::atomic<std::uint64_t> total{0};     // digits in all; 0 while unknown
    std::atomic<std::uint64_t> found{0};     // primes found so far
    std::atomic<std::uint64_t> trials{0};    // Miller-Rabin trials passed by the candidate under test
    std::atomic<const char*> stage{nullptr}; // the method being tried, a string literal
};
