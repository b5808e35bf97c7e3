// The digit-wise transform, by divide and conquer over the powers n^(2^i): long data costs a
// few big multiplications per halving level instead of one division of the whole number per
// digit, which is quadratic. The two halves of a block are independent, so they run as tasks
// on every thread the thread setting allows.
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "numtheory/numtheory.h"
#include "numtheory/parallel.h"

namespace {

// Blocks of fewer digits than this run on one thread: below it the cost of a task is no longer
// small beside the work, even for the cheapest digit powers (e = 65537 on 2048-bit digits).
constexpr std::size_t grain_digits = 16;

// What the divide and conquer needs: powers[i] = n^(2^i), the digit power, and the counter.
template <class DigitPower> struct transform_job {
    const std::vector<number>& powers;
    const DigitPower& power;
    bool zero_stays_zero; // true unless the exponent is 0, where a zero digit becomes 1
    work_progress* progress;
};

void count_digits(work_progress* progress, std::uint64_t digits)
{
    if (progress)
        progress->done.fetch_add(digits, std::memory_order_relaxed);
}

// Transforms x < n^(2^level). A block that holds the top digit (`top`) drops its high zero
// digits; any other block is a full 2^level digits, zeros included.
template <class DigitPower>
number transform_block(const transform_job<DigitPower>& job, const number& x, std::size_t level, bool top)
{
    if (level == 0) {
        number digit = job.power(x);
        count_digits(job.progress, 1);
        return digit;
    }
    if (!top && x == 0 && job.zero_stays_zero) {
        count_digits(job.progress, std::uint64_t{1} << level);
        return x;
    }
    const number& half = job.powers[level - 1];
    number high;
    number low;
    divide_qr(x, half, high, low);
    if (top && high == 0)
        return transform_block(job, low, level - 1, true);
    number high_result;
    number low_result;
    // The high half becomes a task of its own only where the block is worth it.
    const bool split = (std::size_t{1} << level) >= grain_digits;
#pragma omp task default(shared) if (split)
    high_result = transform_block(job, high, level - 1, top);
    low_result = transform_block(job, low, level - 1, false);
#pragma omp taskwait
    high_result *= half;
    high_result += low_result;
    return high_result;
}

// Builds the power table, then transforms; `n` >= 2 and data > 0.
template <class DigitPower>
number transform(const number& n, number data, const DigitPower& power, bool zero_stays_zero, work_progress* progress)
{
    // powers[i] = n^(2^i); afterwards data < n^(2^level).
    std::vector<number> powers{n};
    std::size_t level = 0;
    if (data >= n) {
        for (;;) {
            // With b = msb(powers.back()) the square is at least 2^(2b): data below that is below
            // the square, and the bit lengths spare the biggest squaring of all, one as long as
            // the data, which only the comparison would use.
            if (msb(data) < 2 * msb(powers.back()))
                break;
            number square = powers.back() * powers.back();
            if (data < square)
                break;
            powers.push_back(std::move(square));
        }
        level = powers.size();
    }
    if (progress) {
        // An estimate for the display: the digit count from the bit lengths.
        const double digits = std::floor(double(msb(data)) / double(msb(n) + 1)) + 1;
        progress->total.store(static_cast<std::uint64_t>(digits), std::memory_order_relaxed);
    }
    const transform_job<DigitPower> job{powers, power, zero_stays_zero, progress};
    const int threads = thread_count();
    // Data below the grain never splits, so it needs no threads, and a short word must not
    // depend on the runtime being able to start them.
    if (threads == 1 || (std::size_t{1} << level) < grain_digits)
        return transform_block(job, data, level, true);
    number result;
#pragma omp parallel num_threads(threads)
#pragma omp single
    result = transform_block(job, data, level, true);
    return result;
}

// An exponent of 0 modulo p - 1 would map a digit divisible by p to 1 instead of 0; p - 1 gives
// the same power for every other digit (Fermat) and keeps 0 at 0.
number reduced_exponent(const number& d, const number& p)
{
    number reduced = d % (p - 1);
    if (reduced == 0)
        reduced = p - 1;
    return reduced;
}

} // namespace

number cryptcore(const number& n, const number& e, number data, work_progress* progress)
{
    // A modulus of 0 would divide by zero and 1 would never shrink the data.
    if (n < 2)
        throw std::domain_error("the modulus must be at least 2");
    if (data == 0)
        return data;
    const auto power = [&n, &e](const number& digit) {
        number result = powm(digit, e, n);
        return result;
    };
    return transform(n, std::move(data), power, e != 0, progress);
}

number cryptcore_crt(const number& p, const number& q, const number& d, number data, work_progress* progress)
{
    const number n = p * q;
    // d = 0 is the one exponent that maps 0 to 1, and it only arises for p = q = 2.
    if (p == q || d <= 0 || !probable_prime(p) || !probable_prime(q))
        return cryptcore(n, d, std::move(data), progress);
    if (data == 0)
        return data;
    const number dp = reduced_exponent(d, p);
    const number dq = reduced_exponent(d, q);
    number q_inverse;
    getinv(q, p, q_inverse);
    // Garner: the digit is xq + q * ((xp - xq) * q^-1 mod p), which lies in [0, n).
    const auto power = [&](const number& digit) {
        const number xp = powm(number(digit % p), dp, p);
        const number xq = powm(number(digit % q), dq, q);
        number h = ((xp - xq) * q_inverse) % p;
        if (h < 0)
            h += p;
        h *= q;
        h += xq;
        return h;
    };
    return transform(n, std::move(data), power, true, progress);
}
