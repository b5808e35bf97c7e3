// The thread count of long work.
#include "numtheory/parallel.h"

#include <atomic>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// The one setting of the process, like a library's own thread count (primesieve's
// setNumThreads): written once before any work, read by the work itself.
std::atomic<int> chosen_count{0};

} // namespace

void set_thread_count(int count)
{
    chosen_count.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

int thread_count()
{
#ifdef _OPENMP
    const int set = chosen_count.load(std::memory_order_relaxed);
    return set >= 1 ? set : omp_get_num_procs();
#else
    return 1;
#endif
}
