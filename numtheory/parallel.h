// The thread count of long work, from the one setting that sets it.
#pragma once

#include <optional>
#include <string>

// The variable that sets the thread count; unset means every online core. It is our own rather
// than OMP_NUM_THREADS because the OpenMP runtime reads that one before main and writes a line
// of its own about a bad value.
inline constexpr const char* thread_variable = "MODEX_THREADS";

// The thread setting as a count: nothing when it is unset, 0 when it is not a positive integer.
std::optional<int> thread_setting();

// The threads that long work may use: the setting when it is valid, else every online core.
int thread_count();
