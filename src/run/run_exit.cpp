/*
 * The exit routine and the abort path. Every way out of the program except a
 * failed consistency check passes through locator_exit, which runs once: it
 * closes and checks the files the run kept open, removes what must not
 * survive, and maps run_exit.run_status (which only rises) to the exit code.
 */
#include "run/run_exit.h"

#include <cstdlib>
#include <cstring>

#include "run/msg.h"
#include "run/ofile.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "support/alloc.h"
#include "support/interrupt.h"
#include "support/mmi.h"
#include "support/path.h"

// Signals that return to the abort point; the list ends at 0.
static const int handled_signals[] = {SIGINT, SIGTERM, 0};

run_exit_state run_exit;

void run_exit_set_streams(FILE *messages, FILE *listing) {
  run_exit.msg_stream = messages;
  run_exit.listing_stream = listing;
}

void run_exit_set_prog_name(const char *name) { run_exit.prog_name = name; }

void run_exit_return_to(sigjmp_buf *point) {
  run_exit.exit_return_point = point;
  run_exit.exit_running = 0;
}

/* ---- Signals and the abort path ---- */

// Once the exit routine has begun, a signal that slipped in before the
// routine's first step ignored it changes nothing. Anywhere else but a
// blocking read of standard input the program may be inside malloc or
// stdio: the signal is only recorded, and the next safe point takes the
// abort path.
void abort_signal_handler(int sig) {
  if (run_exit.exit_running) return;
  interrupt.interrupt_pending = sig;
  if (interrupt.interrupt_blocking) siglongjmp(run_exit.abort_point, 1);
}

void sig_install(void (*handler)(int)) {
  for (const int *s = handled_signals; *s; s++) {
    struct sigaction old;
    if (sigaction(*s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = handler;
    act.sa_flags = 0;   // an open, read or write that waits comes back with EINTR
    sigemptyset(&act.sa_mask);
    sigaction(*s, &act, nullptr);
  }
}

void sig_ignore_all() {
  for (const int *s = handled_signals; *s; s++) {
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = SIG_IGN;
    sigemptyset(&act.sa_mask);
    sigaction(*s, &act, nullptr);
  }
}

// The abort's own lines: a newline on standard output, then V003.
static void report_abort() {
  fputc('\n', stdout);
  msg_print(MSG_V003);
  run_exit.run_status = RUN_ABORT;
}

void abort_exit() {
  sig_ignore_all();  // a second signal does not start the abort path again
  report_abort();
  locator_exit();
}

/* ---- Memory and checks ---- */

void oom_handler(int code) {
  if (code == MMI_ERR_NO_MEMORY) alloc_fail();
}

// A failed consistency check ends the process without the exit routine;
// its temporary files still go.
void drop_temps_without_exit_routine() {
  if (!run_exit.exit_running) ofile_drop_temps();
}

/* ---- Exit ---- */

void check_write_error(FILE *stream, const char *name) {
  int failed = ferror(stream);
  if (fclose(stream) != 0) failed = 1;
  if (failed) {
    fprintf(stdout, "Error writing file %s \n", name ? name : "?");
    msg_raise_fatal();
  }
}

// The code of the outcome; -WAE gives warnings the errors code.
static int exit_code_of_run() {
  if (tgt.tgt_warnings_as_errors) run_exit.exit_codes[EXIT_IDX_WARNINGS] = run_exit.exit_codes[EXIT_IDX_ERRORS];
  switch (run_exit.run_status) {
    case RUN_OK:
      return run_exit.exit_codes[run_exit.warning_count >= 1 ? EXIT_IDX_WARNINGS : EXIT_IDX_OK];
    case RUN_ERRORS: return run_exit.exit_codes[EXIT_IDX_ERRORS];
    case RUN_FATAL: return run_exit.exit_codes[EXIT_IDX_FATAL];
    case RUN_ABORT: return run_exit.exit_codes[EXIT_IDX_ABORT];
    default: return 2;
  }
}

// Closes the error file of -err; one that received nothing is removed.
static void close_error_file() {
  if (!options.errors_to_file || run_exit.msg_stream == stdout || !run_exit.msg_stream) return;
  FILE *stream = run_exit.msg_stream;
  run_exit.msg_stream = stdout;
  if (ftell(stream) == 0) {
    fclose(stream);
    remove(options.err_name);
  } else {
    check_write_error(stream, options.err_name);
  }
}

// The output, the map and every registered file written to, flushed.
static void flush_written_files() {
  if (run.out_stream) fflush(run.out_stream);
  if (run.map_stream) fflush(run.map_stream);
  ofile_flush_all();
}

[[noreturn]] static void end_run(int code) {
  if (run_exit.exit_return_point) {
    run_exit.exit_return_code = code;
    siglongjmp(*run_exit.exit_return_point, 1);
  }
  exit(code);
}

void locator_exit() {
  if (run_exit.exit_running) {  // never entered a second time: a failure inside it ends it here,
    ofile_drop_temps();         // and the temporary files still registered go
    end_run(exit_code_of_run());
  }
  // A file that waits for its reader (a FIFO) takes what the run wrote while
  // a signal still cuts that wait short.
  flush_written_files();
  sig_ignore_all();
  run_exit.exit_running = 1;
  // A stop met after the last safe point (an error check point, a fatal
  // message, the flush above) still ends the run as an abort.
  if (interrupt.interrupt_pending && run_exit.run_status != RUN_ABORT) report_abort();
  if (run.out_temp_stream) {  // the IEEE 695 data part: no check, its copy was checked
    fclose(run.out_temp_stream);
    run.out_temp_stream = nullptr;
  }
  int output_opened = 0;
  if (run.out_stream) {
    FILE *stream = run.out_stream;
    run.out_stream = nullptr;
    check_write_error(stream, options.out_name);
    output_opened = 1;
  }
  int map_opened = 0;
  if (run.map_stream) {
    FILE *stream = run.map_stream;
    run.map_stream = nullptr;
    check_write_error(stream, run.map_name);
    map_opened = 1;
  }
  if (run.out_temp_name) {
    msg_print(MSG_V005, run.out_temp_name);
    remove(run.out_temp_name);
    free(run.out_temp_name);
    run.out_temp_name = nullptr;
  }
  // Standard output is checked before -e decides, so that a lost message or
  // proposal counts as a failure there too; it is checked again at the end
  // for what the exit routine itself prints.
  int stdout_failed = msg_check_stdout();
  // A run whose exit code tells a failure (with -WAE also warnings) is an
  // erroneous result for -e.
  if (options.remove_on_error && exit_code_of_run() != 0) {
    if (output_opened && options.out_name) {
      msg_print(MSG_V005, options.out_name);
      path_remove_file(options.out_name);   // a device named by -o stays
    }
    if (map_opened && run.map_name) {   // the map of an erroneous result goes with it
      msg_print(MSG_V005, run.map_name);
      path_remove_file(run.map_name);
    }
    if (run.obj_stream && ofile_is_open(run.obj_stream)) ofile_close(run.obj_stream);
    run_set_obj_stream(nullptr);
    ofile_close_all_remove();
  } else {
    ofile_close_all_remove_temps();
  }
  close_error_file();
  free(options.dsc_name);
  free(options.dsc_path);
  options.dsc_name = options.dsc_path = nullptr;
  if (!stdout_failed) msg_check_stdout();
  end_run(exit_code_of_run());
}

void run_exit_reset() {
  ofile_close_held(run_exit.msg_stream);
  if (run_exit.listing_stream != run_exit.msg_stream) ofile_close_held(run_exit.listing_stream);
  run_exit = {};
}
