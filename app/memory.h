// Running out of memory ends the program with the usual one line and status 1, on any thread.
#pragma once

#include <cstdlib>
#include <new>

#ifndef MODEX_CPP_INT
#include <gmp.h>
#endif

// Writes "modex: <command>: out of memory" to standard error and ends with status 1. It uses
// only write(2) and _exit(2): it runs inside allocators, on whichever thread ran out.
[[noreturn]] void out_of_memory(const char* command) noexcept;

// The hooks are instantiated per command word (an object with a name, not a literal), since
// allocators take no context and there is no global state to hold the word.
template <const char* command> [[noreturn]] void new_failed()
{
    out_of_memory(command);
}

#ifndef MODEX_CPP_INT
// GMP's default allocators abort, and GMP cannot take a null pointer back, so these never return one.
template <const char* command> void* gmp_allocate(std::size_t size)
{
    void* block = std::malloc(size);
    if (block == nullptr && size > 0)
        out_of_memory(command);
    return block;
}

template <const char* command> void* gmp_reallocate(void* block, std::size_t /*old_size*/, std::size_t size)
{
    void* moved = std::realloc(block, size);
    if (moved == nullptr && size > 0)
        out_of_memory(command);
    return moved;
}

inline void gmp_release(void* block, std::size_t /*size*/)
{
    std::free(block);
}
#endif

// From here on a failed allocation, in GMP or in operator new, ends through out_of_memory.
template <const char* command> void install_memory_hooks()
{
    std::set_new_handler(new_failed<command>);
#ifndef MODEX_CPP_INT
    mp_set_memory_functions(gmp_allocate<command>, gmp_reallocate<command>, gmp_release);
#endif
}
