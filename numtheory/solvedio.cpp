// Linear Diophantine solver in three layers (signs, zeros and order, Euclid) and the inverse.
#include "numtheory/solvedio.h"

#include <stack>

#include "numtheory/numtheory.h"

namespace {

// Extended Euclid for a >= b >= 1, keeping every remainder on a stack and recomputing the
// quotients on the way back.
bool solvedio_pn(const number& a, const number& b, number& x, number& y)
{
    number u = a;
    number v = b;
    std::stack<number> remainders;
    remainders.push(u);
    remainders.push(v);
    for (number r = u % v; r != 0; r = u % v) {
        remainders.push(r);
        u = v;
        v = remainders.top();
    }
    if (v != 1)
        return false;
    number cx = 0;
    number cy = 1;
    remainders.pop();
    remainders.pop();
    while (!remainders.empty()) {
        const number f = remainders.top();
        const number q = (f - v) / u;
        number next_y = cx - q * cy;
        cx = cy;
        cy = std::move(next_y);
        v = u;
        u = f;
        remainders.pop();
    }
    x = cx;
    y = cy;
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
