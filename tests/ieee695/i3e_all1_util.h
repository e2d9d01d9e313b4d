#pragma once
// Test helpers: library set-up and checks run in a fresh process.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ieee695/i3e_all1.h"

inline void lib_init() { i3e_mufom_init(sizeof(MUFOM), i3e_default_exit, 1, nullptr, nullptr); }

// Runs body in a child that starts the test program afresh, so that the
// library's counters and tables hold only what body makes. Inside body,
// FRESH_EXPECT reports a failed condition on standard error; the child
// exits with 0 only when every one held.
#define FRESH(...)                                                                    \
  do {                                                                                \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                   \
    EXPECT_EXIT(                                                                      \
        {                                                                             \
          int fresh_failures = 0;                                                     \
          lib_init();                                                                 \
          __VA_ARGS__;                                                                     \
          std::exit(fresh_failures == 0 ? 0 : 1);                                     \
        },                                                                            \
        testing::ExitedWithCode(0), "");                                              \
  } while (0)

#define FRESH_EXPECT(c)                                                               \
  do {                                                                                \
    if (!(c)) {                                                                       \
      std::fprintf(stderr, "line %d: %s\n", __LINE__, #c);                            \
      fresh_failures++;                                                               \
    }                                                                                 \
  } while (0)
