// A thread count for the scope of a test, set back to the default when it ends, even when a
// failed assertion leaves early.
#pragma once

#include "numtheory/parallel.h"

struct scoped_threads {
    explicit scoped_threads(int count)
    {
        set_thread_count(count);
    }
    ~scoped_threads()
    {
        set_thread_count(0);
    }
    scoped_threads(const scoped_threads&) = delete;
    scoped_threads& operator=(const scoped_threads&) = delete;
};
