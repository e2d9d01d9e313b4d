#pragma once
// One allocation policy: heap blocks, growth and text copies; a failure goes to one handler that ends the run.

#include <cstddef>
#include <cstdint>

// The handler of a failed allocation; it must not return. arg is the value
// it was installed with (the object library's report takes a message position).
using alloc_fail_fn = void (*)(int arg);

// Installs the one handler of every failed allocation (the previous one is
// replaced). The driver installs its F411 report at start-up; the object
// library and the description install their hooks through this call.
void alloc_set_handler(alloc_fail_fn fn, int arg);

// Ends the run for an allocation that failed: the handler with its argument.
// Should it return, or none be installed, "Out of memory." goes to standard
// error and the process exits with 2. A failure met while the handler runs
// takes that second way at once.
[[noreturn]] void alloc_fail();

// Blocks from the heap, released with free. None of them returns null: a
// failure ends the run through alloc_fail. A size of 0 is served as 1.
void *alloc_bytes(size_t n);
void *alloc_zeroed(size_t n);
// block (null for none) moved to a block of n bytes, the contents kept.
void *alloc_grow(void *block, size_t n);
// A heap copy of text, of its first n bytes (a terminator added); null text gives null.
char *alloc_text(const char *text);
char *alloc_text_n(const char *text, size_t n);

// Backs the heap with huge pages where the host offers them (Linux with
// glibc): a large run touches hundreds of megabytes of small records, and
// one fault per 2 MB instead of per 4 KB page saves much of its time. The
// heap's next `step` bytes (at most 1 GB) are marked now; once the heap has
// grown past them, the allocations here mark a further step. The heap then
// keeps the memory it has taken until the end of the run. Elsewhere, and
// under the sanitizers, it does nothing.
void alloc_prefer_huge_pages(size_t step);
// Has each freed block merged with its free neighbours when it is freed (no
// fast bins), where the host's allocator would otherwise keep small freed
// blocks aside and merge them all in the one later call that frees or takes
// a large block: after a million small blocks, 50 to 80 ms in one call, with
// no safe point for a signal. Elsewhere, and under the sanitizers, nothing.
void alloc_merge_frees_at_once();

// The same without the policy, for the containers whose own error call-back
// reports a failure: null when no memory (a failed growth leaves block as it was).
void *alloc_try(size_t n);
void *alloc_try_zeroed(size_t n);
void *alloc_try_grow(void *block, size_t n);

// No handler, and the huge-page policy off (the heap keeps the settings it
// made); fault injection is left as it is.
void alloc_reset();

#ifdef QAVEN_TEST
// Fault injection, shared by every allocator of the program: after
// `successes` more successful allocations the next `failures` fail (-1: all
// of them); a negative `successes` switches it off.
void alloc_test_fail(int64_t successes, int64_t failures);
// The persistent form that unit tests use: every allocation after `successes`.
inline void alloc_test_fail_after(int64_t successes) { alloc_test_fail(successes, -1); }
// Counts one allocation; true when it is to fail. The allocators that serve
// blocks from their own pools (memory manager, record pools) ask it as well.
bool alloc_test_fault();
int64_t alloc_test_failed();   // allocations failed on purpose so far
// The same from the environment, for the program's runs: QAVEN_TEST_FAIL_ALLOC=n
// fails the n-th allocation of the run (once); a run that does not reach it
// writes "qaven test: allocation not reached" on standard error at exit.
void alloc_test_hooks();
#else
inline bool alloc_test_fault() { return false; }
inline void alloc_test_hooks() {}
#endif
