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

struct run_exit_state {
  int32_t run_status = RUN_OK;             // a run_outcome value
  int32_t error_count = 0;                 // E messages printed
  int32_t warning_count = 0;               // W messages printed
  FILE *msg_stream = nullptr;              // messages; stdout unless -err took a file
  FILE *listing_stream = nullptr;          // the proposal; always stdout
  const char *prog_name = "";              // lower-case base name without extension
  sigjmp_buf abort_point = {};             // set by locator_run before anything else
  volatile sig_atomic_t exit_running = 0;  // 1 once locator_exit has begun
  // While set, the exit routine ends the run by jumping here (with 1) instead
  // of ending the process, the exit code in exit_return_code: a run inside a
  // call (a module read from memory). No frame between the jump and the point
  // may hold an object with a destructor.
  sigjmp_buf *exit_return_point = nullptr;
  int exit_return_code = 0;
  // The module's own:
  int exit_codes[EXIT_IDX_COUNT] = {0, 0, 1, 2, 2};  // exit code per outcome
};
extern run_exit_state run_exit;

// Where messages and the proposal go; none for messages is standard output.
// A stream other than a standard one is closed by the exit routine (the
// error file of -err) or by the reset.
void run_exit_set_streams(FILE *messages, FILE *listing);
// The program name messages begin with; the caller keeps the text.
void run_exit_set_prog_name(const char *name);
// A run inside a call: the exit routine jumps to point. Null: the exit
// routine ends the process. Either way a run begins afresh: no outcome, no
// message counted, and the exit routine not yet run.
void run_exit_return_to(sigjmp_buf *point);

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

// The outcome, the counts and the streams as at start-up; closes a message
// or listing stream other than a standard one.
void run_exit_reset();
