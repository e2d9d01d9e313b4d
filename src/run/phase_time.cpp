/*
 * The phase timer: a monotonic clock read at each phase boundary. Off (no
 * clock read, nothing printed) unless QAVEN_PHASE_TIMES is set.
 */
#include "run/phase_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
struct phase_clock {
  bool on;
  timespec last;  // the start of the phase being timed
};
phase_clock clock_state;
}  // namespace

void phase_time_start() {
  const char *wanted = std::getenv("QAVEN_PHASE_TIMES");
  clock_state.on = wanted && *wanted;
  if (clock_state.on) clock_gettime(CLOCK_MONOTONIC, &clock_state.last);
}

void phase_time_mark(const char *name) {
  if (!clock_state.on) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  double seconds = double(now.tv_sec - clock_state.last.tv_sec) + double(now.tv_nsec - clock_state.last.tv_nsec) / 1e9;
  std::fprintf(stderr, "phase %s: %.3f s\n", name, seconds);
  clock_state.last = now;
}
