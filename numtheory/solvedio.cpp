// Linear Diophantine solver in three layers (signs, zeros and order, Euclid) and the inverse.
#include "numtheory/solvedio.h"

#include <utility>

#include "numtheory/numtheory.h"

namespace {

// Extended Euclid for a >= b >= 1, forward: it keeps only the last two remainders and their
// coefficients, so memory stays linear in the size of a (a stack of every remainder grows with
// its square), and it ends with the same pair as recomputing the quotients on the way back.
bool solvedio_pn(const number& a, const number& b, number& x, number& y)
{
    // Invariant: a * x_i + b * y_i = r_i for the two rows (r0, x0, y0) and (r1, x1, y1).
    number r0 = a;
    number r1 = b;
    number x0 = 1;
    number x1 = 0;
    number y0 = 0;
    number y1 = 1;
    number quotient;
    number remainder;
    for (;;) {
        divide_qr(r0, r1, quotient, remainder);
        if (remainder == 0)
            break;
        r0 = std::move(r1);
        r1 = std::move(remainder);
        x0 -= quotient * x1;
        std::swap(x0, x1);
        y0 -= quotient * y1;
        std::swap(y0, y1);
    }
    if (r1 != 1)
        return false;
    x = std::move(x1);
    y = std::move(y1);
    return true;
}

// a, b >= 0: settles zero operands and puts the larger number first.
bool solvedio_n(const number& a, const number& b, number& x, number& y)
{
    if (a == 0) {
        if (b != 1)
            return false;
        x = 0;
        y = 1;
        return true;
    }
    if (b == 0) {
        if (a != 1)
            return false;
        x = 1;
        y = 0;
        return true;
    }
    if (a < b)
        return solvedio_pn(b, a, y, x);
    return solvedio_pn(a, b, x, y);
}

} // namespace

bool solvedio(const number& a, const number& b, number& x, number& y)
{
    if (!solvedio_n(abs(a), abs(b), x, y))
        return false;
    if (a < 0)
        x = -x;
    if (b < 0)
        y = -y;
    return true;
}

bool getinv(const number& a, const number& m, number& out)
{
    if (m < 1)
        return false;
    number x = 0;
    number y = 0;
    if (!solvedio(a, m, x, y))
        return false;
    if (x < 0)
        out = m - (-x) % m;
    else
        out = x % m;
    return true;
}
