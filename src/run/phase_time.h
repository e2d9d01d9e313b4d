#pragma once
// Wall time per phase of a run, printed on standard error when the
// environment variable QAVEN_PHASE_TIMES is set (non-empty).

// Reads the variable and starts the clock of the first phase.
void phase_time_start();
// When asked for: one line "phase <name>: <seconds> s" for the time since the
// previous mark (or the start), and the clock of the next phase starts.
void phase_time_mark(const char *name);
