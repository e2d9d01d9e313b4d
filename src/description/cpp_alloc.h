#pragma once
// Description preprocessor: blocks that remember their size, from the preprocessor's arenas.

#include <cstddef>

constexpr int CPP_ARENA_MAIN = 0;   // the arena the preprocessor uses
constexpr int CPP_ARENA_HEAP = 3;   // the plain heap

// n bytes (rounded up to a multiple of 4); never null: no memory ends the run
// through the allocation handler.
void *cpp_malloc(int arena, size_t n);
void cpp_free(int arena, void *block);   // null does nothing
char *cpp_strdup(const char *text);       // into arena 0
void cpp_arena_free_all(int arena);
