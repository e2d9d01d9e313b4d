#pragma once
// Consistency checks: a failed one names its condition, source and line, and ends the process.

// Prints "Assertion failed: %s, file %s, line %d" on standard error and exits
// with 3; the exit routine does not run.
[[noreturn]] void check_failed(const char *condition, const char *file, int line);

// The condition's own text is printed; file is the module name the message gives.
#define CHECK_IN(c, file) ((c) ? (void)0 : check_failed(#c, file, __LINE__))

// Checks that cost a walk (unit starts, pool ownership) exist in builds
// without NDEBUG (the test builds among them) and sanitizer builds; a release
// build trusts its callers.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define CHECK_COSTLY 1
#else
#define CHECK_COSTLY 0
#endif
