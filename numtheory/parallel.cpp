// The thread count of long work.
#include "numtheory/parallel.h"

#include <cstdlib>

#ifdef _OPENMP
#include <omp.h>
#endif

std::optional<int> thread_setting()
{
    const char* value = std::getenv(thread_variable);
    if (value == nullptr)
        return std::nullopt;
    const std::string text = value;
    // Decimal digits only, no sign or blanks, and no more than an int holds.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(text);
}

int thread_count()
{
#ifdef _OPENMP
    const int set = thread_setting().value_or(0);
    return set >= 1 ? set : omp_get_num_procs();
#else
    return 1;
#endif
}
