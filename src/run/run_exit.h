#pragma once
// The run's outcome, the abort path and the exit routine.

#include <setjmp.h>
#include <signal.h>
#include <cstdint>
#include <cstdio>

// Outcome of the run; it only ever rises (a status of 3 stays 3).
enum run_outcome : int32_t {
  RUN_OK = 0,
  RUN_ERRORS = 1,
  RUN_FATAL = 2,
  RUN_ABORT = 3,
};

// Indexes of exit_codes.
enum exit_code_index {
  EXIT_IDX_OK,
  EXIT_IDX_WARNINGS,
  EXIT_IDX_ERRORS,
  EXIT_IDX_FATAL,
  EXIT_IDX_ABORT,
  EXIT_IDX_COUNT
};

extern int32_t run_status;               // a run_outcome value
extern int32_t error_count;              // E messages printed
extern int32_t warning_count;            // W messages printed
extern int exit_codes[EXIT_IDX_COUNT];   // exit code per outcome
extern FILE *msg_stream;                 // messages; stdout unless -err took a file
extern FILE *listing_stream;             // the proposal; always stdout
extern const char *prog_name;            // lower-case base name without extension
extern sigjmp_buf abort_point;           // set in main before anything else
extern volatile sig_atomic_t exit_running;  // 1 once locator_exit has begun

// While set, the exit routine ends the run by jumping here (with 1) instead
// of ending the process, the exit code in exit_return_code: a run inside a
// call (a module read from memory). No frame between the jump and the point
// may hold an object with a destructor.
extern sigjmp_buf *exit_return_point;
extern int exit_return_code;

// Ends the run: closes, checks and removes files, exits with the status's code.
[[noreturn]] void locator_exit();

// Closes a stream the driver keeps itself (output, map); a set error flag or
// a failed close prints "Error writing file %s \n" on stdout and raises the
// status to fatal.
void check_write_error(FILE *stream, const char *name);

// Records the signal for the next safe point (interrupt_poll) and for the
// exit routine, which ends a run that met it as an abort; while standard
// input is read (interrupt.interrupt_blocking) it also jumps back to abort_point.
void abort_signal_handler(int sig);
[[noreturn]] void abort_exit();          // newline, V003, status abort, exit routine
void sig_install(void (*handler)(int));  // signals ignored at start stay ignored
void sig_ignore_all();

// A failed consistency check ends the process without the exit routine
// (an atexit registration of start-up): its temporary files still go.
void drop_temps_without_exit_routine();
void oom_handler(int code);                // memory manager call-back: 1 gives F411
