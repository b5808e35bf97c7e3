// Deadlines of key recovery.
#include "factor/budget.h"

#include <algorithm>

deadline_type deadline_after(double budget_seconds)
{
    const double seconds = std::clamp(budget_seconds, 0.0, 365.0 * 24 * 3600);
    return factor_clock::now() +
        std::chrono::duration_cast<factor_clock::duration>(std::chrono::duration<double>(seconds));
}

double seconds_left(deadline_type deadline)
{
    return std::chrono::duration<double>(deadline - factor_clock::now()).count();
}

double seconds_left(const budget_clock& clock)
{
    return seconds_left(clock.deadline);
}

bool passed(deadline_type deadline)
{
    return factor_clock::now() >= deadline;
}

bool fits(double seconds, deadline_type deadline)
{
    if (deadline == no_deadline)
        return true;
    return seconds <= seconds_left(deadline);
}

budget_clock budget_after(double budget_seconds)
{
    return {deadline_after(budget_seconds), deadline_after(gamble_share * budget_seconds), budget_seconds};
}

budget_clock budget_until(deadline_type deadline)
{
    if (deadline == no_deadline)
        return {no_deadline, no_deadline, 0};
    const auto now = factor_clock::now();
    const auto left = std::max(deadline - now, factor_clock::duration::zero());
    return {deadline, now + std::chrono::duration_cast<factor_clock::duration>(left * gamble_share),
        std::chrono::duration<double>(left).count()};
}
