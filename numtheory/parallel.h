// The thread count of long work. The program sets it once from its own setting; this module
// never reads the environment.
#pragma once

// Sets the threads that long work may use; 0 means every online core, the default.
void set_thread_count(int count);

// The threads that long work may use: the count set, else every online core.
int thread_count();
