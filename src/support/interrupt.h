#pragma once
// An asynchronous stop request: a signal handler only records it; the program acts on it at safe points.

#include <csignal>
#include <cstdint>
#include <cstdio>

using interrupt_action_fn = void (*)();   // must not return

struct interrupt_state {
  // The signal that asked for the stop, 0 while none did.
  volatile sig_atomic_t interrupt_pending = 0;
  // 1 while the program blocks reading standard input, where the handler may
  // leave at once (nothing is half done there).
  volatile sig_atomic_t interrupt_blocking = 0;
  // The module's own:
  interrupt_action_fn stop_action = nullptr;
};
extern interrupt_state interrupt;

// Records a stop request, as a signal handler does (safe inside one).
void interrupt_request(int sig);

// What a safe point does with a pending stop (the driver's abort path).
void interrupt_set_action(interrupt_action_fn action);

// A safe point: runs the action when a stop is pending; without an action
// the request stays pending. The readers call it per line, record and
// section, the locating engine per section placed, the writers per section
// written, the driver before each pass.
void interrupt_poll();

// Around a read of standard input that may block: from begin on a pending
// stop is acted on at once and a new one may leave through the handler;
// end returns to polling.
void interrupt_blocking_begin();
void interrupt_blocking_end();

// Opens a file as fopen does (mode "r", "w" or "a", then "b", "+" or "x"),
// so that a stop never leaves the program waiting on it:
// - the open is a safe point, and an open that a signal cuts short (a FIFO
//   waiting for its other end) goes to the safe point again, then is tried
//   again;
// - once a stop is pending, a read fails at once, and a write that the file
//   cannot take without waiting (a FIFO or device nobody reads) is dropped:
//   the run, which ends as an abort, reaches its next safe point at once.
// A regular file takes every write as before. An old regular file opened
// with "w" (without "+") is emptied in steps, a safe point before each, and
// holds what was written once it is closed. None, with errno, when the file
// cannot be opened or the mode is none of these.
FILE *interrupt_fopen(const char *name, const char *mode);

// No stop pending or blocking, no action. The files still open keep their
// records (their streams own them); the test hooks stay as they are.
void interrupt_reset();

#ifdef QAVEN_TEST
// Test hooks from the environment, so that a test meets a signal at a known
// safe point without waiting: QAVEN_TEST_SIGNAL_AT_POLL=n[,sig] makes the
// n-th safe point raise sig (SIGINT) itself before it looks; with
// QAVEN_TEST_COUNT_POLLS set, "qaven test: <n> safe points" on standard
// error at exit tells how many the run met.
void interrupt_test_hooks();
#else
inline void interrupt_test_hooks() {}
#endif
