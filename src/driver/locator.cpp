/*
 * Run driver: start-up, the banner, the abort path and the exit routine.
 * Every way out of the program except a failed consistency check passes
 * through locator_exit, which runs once: it closes and checks the files the
 * run kept open, removes what must not survive, and maps run_status (which
 * only rises) to the exit code.
 */
#include "driver/locator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "driver/argf.h"
#include "driver/msg.h"
#include "driver/ofile.h"
#include "driver/opt.h"
#include "driver/phases.h"
#include "driver/qd_mufom.h"
#include "driver/target.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_dbgs.h"
#include "description/qor_load.h"
#include "output/fmt.h"
#include "sections/mufom_act.h"
#include "support/alloc.h"
#include "support/avl.h"
#include "support/interrupt.h"
#include "support/mmi.h"
#include "support/path.h"

// The notice line of the banner.
static const char notice_text[] = "Copyright the qaven developers";
static const char brand_word[] = "KORVANE";

// Signals that return to the abort point; the list ends at 0.
static const int handled_signals[] = {SIGINT, SIGTERM, 0};

// The variable table's record: the library's part, then the locator's own words.
static const int locator_mufom_size = static_cast<int>(sizeof(qd_var));

int32_t run_status = RUN_OK;
int32_t error_count = 0;
int32_t warning_count = 0;
int exit_codes[EXIT_IDX_COUNT] = {0, 0, 1, 2, 2};
FILE *msg_stream = nullptr;
FILE *listing_stream = nullptr;
const char *prog_name = "";
sigjmp_buf abort_point;
volatile sig_atomic_t exit_running = 0;
sigjmp_buf *exit_return_point = nullptr;
int exit_return_code = 0;

static int usage_if_no_args = 0;
static int no_banner = 0;
static int no_argfiles = 0;
static std::string prog_name_text;
static char *variant_word = nullptr;

/* ---- Banner ---- */

const char *banner_product_line() {
  static std::string line;
  if (line.empty()) {
    line = brand_word;
    line += ' ';
    if (variant_word) {
      line += variant_word;
      line += ' ';
    }
    line += product_name;
  }
  return line.c_str();
}

void banner_set_variant(const char *word) {
  free(variant_word);
  variant_word = alloc_text(word);
}

const char *banner_text() {
  static std::string text;
  if (!text.empty()) return text.c_str();
  const char *product = banner_product_line();
  size_t notice_len = strlen(notice_text);
  while (notice_len > 0 && notice_text[notice_len - 1] == ' ') notice_len--;
  int width = static_cast<int>(std::max(strlen(product), notice_len)) + 3;
  std::string line1 = product;
  line1.resize(std::max<size_t>(line1.size(), width), ' ');
  line1 += std::string("v") + version_text + "r" + revision_text + " Build " + build_text + "\n";
  std::string line2 = notice_text;
  line2.resize(std::max<size_t>(line2.size(), width), ' ');
  text = line1 + line2 + "\n";
  return text.c_str();
}

void banner_print() { fprintf(stderr, "%s", banner_text()); }

/* ---- Front end ---- */

void startup_usage_if_no_args() { usage_if_no_args = 1; }
void startup_no_banner() { no_banner = 1; }
void startup_no_argfiles() { no_argfiles = 1; }

void startup_set_prog_name(const char *invocation) {
  std::string name = invocation ? invocation : "";
  path_strip_ext(name.data());   // in the base name only, so "./qaven" stays "qaven"
  str_lowercase(name.data());
  prog_name_text = path_basename(name.c_str());
  prog_name = prog_name_text.c_str();
}

// A heap copy of the argument vector, as argument-file expansion makes one:
// the option reader replaces words of the list it is given.
static void copy_words(int *argc, char ***argv) {
  char **copy = nullptr;
  int count = 0, capacity = 0;
  for (int i = 0; i < *argc; i++) argf_append((*argv)[i], &count, &copy, &capacity);
  argf_terminate(count, &copy, &capacity);
  *argc = count;
  *argv = copy;
}

int startup_front(int *argc, char ***argv, usage_fn usage) {
  if (no_argfiles)
    copy_words(argc, argv);
  else
    argf_expand(argc, argv);
  int version = 0, help = 0;
  for (int i = 1; i < *argc; i++) {
    if (strcmp((*argv)[i], "-V") == 0) version = 1;
    if (strcmp((*argv)[i], "-?") == 0) help = 1;
  }
  if (*argc <= 1 && usage_if_no_args) help = 1;
  if (version || help) {
    banner_print();
  } else if (!no_banner) {
    const char *copyright = getenv("COPYRIGHT");
    if (!copyright || strcmp(copyright, brand_word) != 0) banner_print();
  }
  if (help) usage(stdout);
  return version || help;
}

/* ---- Signals and the abort path ---- */

// Once the exit routine has begun, a signal that slipped in before the
// routine's first step ignored it changes nothing. Anywhere else but a
// blocking read of standard input the program may be inside malloc or
// stdio: the signal is only recorded, and the next safe point takes the
// abort path.
void abort_signal_handler(int sig) {
  if (exit_running) return;
  interrupt_pending = sig;
  if (interrupt_blocking) siglongjmp(abort_point, 1);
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
  run_status = RUN_ABORT;
}

void abort_exit() {
  sig_ignore_all();  // a second signal does not start the abort path again
  report_abort();
  locator_exit();
}

/* ---- Registrations ---- */

// The one out-of-memory report of the run: F411 "Out of memory.", which ends
// the run through the exit routine (inside it, the process). The object
// library takes it as its own hook, with the position of F411 as argument.
[[noreturn]] static void report_out_of_memory(int) { msg_print(MSG_F411); }

void oom_handler(int code) {
  if (code == MMI_ERR_NO_MEMORY) alloc_fail();
}

// A tree node or a block of a standard container that cannot be had ends the
// run as every other lack of memory does.
static void report_avl_oom(int, void *) { alloc_fail(); }
static void report_heap_oom() { alloc_fail(); }

void startup_alloc_init() {
  alloc_prefer_huge_pages(size_t{1} << 30);  // in steps of 1 GB, as the records need
  alloc_set_handler(report_out_of_memory, MSG_F411);
  std::set_new_handler(report_heap_oom);
  mmi_set_error_hook(oom_handler);
  avl_set_fatal_hook(report_avl_oom, nullptr);
}

// A failed consistency check ends the process without the exit routine;
// its temporary files still go.
static void drop_temps_without_exit_routine() {
  if (!exit_running) ofile_drop_temps();
}

#ifdef QAVEN_TEST
// A run that was to fail an allocation but never reached it says so, so that
// a fault test can tell "not reached" from "failed and went on".
static void report_unreached_fault() {
  if (alloc_test_failed() == 0) fputs("qaven test: allocation not reached\n", stderr);
}

void startup_test_hooks() {
  if (const char *n = getenv("QAVEN_TEST_FAIL_ALLOC")) {
    alloc_test_fail(atoll(n) - 1, 1);
    atexit(report_unreached_fault);
  }
  interrupt_test_hooks();
}

void test_stop_before_pass2() {
  if (getenv("QAVEN_TEST_STOP_BEFORE_PASS2")) raise(SIGSTOP);
}
#endif

void startup_init() {
  interrupt_set_action(abort_exit);   // what a safe point does with a pending signal
  sig_install(abort_signal_handler);
  atexit(drop_temps_without_exit_routine);
  // The section index map is allocated by the section records' module.
  i3e_mufom_init(locator_mufom_size, report_out_of_memory, MSG_F411, nullptr, nullptr);
  i3e_fold_set_error_hook(msg_label_reference);
  msg_set_position_hook(mufom_data_position);
  mmi_pool(12, 100, 50);
  mmi_pool(16, 50, 25);
  mmi_pool(40, 100, 50);
  mmi_pool(64, 100, 50);
  char *dir = path_search_exe(nullptr, nullptr, nullptr);
  qor_set_program_dir(dir);  // for the description search in "../etc/"
  free(dir);
  // The debug-type tables are set up here once the object reader is part of
  // the program.
  i3e_dbg_init(0, report_out_of_memory, MSG_F411, nullptr);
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
  if (tgt_warnings_as_errors) exit_codes[EXIT_IDX_WARNINGS] = exit_codes[EXIT_IDX_ERRORS];
  switch (run_status) {
    case RUN_OK:
      return warning_count >= 1 ? exit_codes[EXIT_IDX_WARNINGS] : exit_codes[EXIT_IDX_OK];
    case RUN_ERRORS: return exit_codes[EXIT_IDX_ERRORS];
    case RUN_FATAL: return exit_codes[EXIT_IDX_FATAL];
    case RUN_ABORT: return exit_codes[EXIT_IDX_ABORT];
    default: return 2;
  }
}

// Closes the error file of -err; one that received nothing is removed.
static void close_error_file() {
  if (!errors_to_file || msg_stream == stdout || !msg_stream) return;
  FILE *stream = msg_stream;
  msg_stream = stdout;
  if (ftell(stream) == 0) {
    fclose(stream);
    remove(err_name);
  } else {
    check_write_error(stream, err_name);
  }
}

// The output, the map and every registered file written to, flushed.
static void flush_written_files() {
  if (out_stream) fflush(out_stream);
  if (map_stream) fflush(map_stream);
  ofile_flush_all();
}

[[noreturn]] static void end_run(int code) {
  if (exit_return_point) {
    exit_return_code = code;
    siglongjmp(*exit_return_point, 1);
  }
  exit(code);
}

void locator_exit() {
  if (exit_running) {      // never entered a second time: a failure inside it ends it here,
    ofile_drop_temps();    // and the temporary files still registered go
    end_run(exit_code_of_run());
  }
  // A file that waits for its reader (a FIFO) takes what the run wrote while
  // a signal still cuts that wait short.
  flush_written_files();
  sig_ignore_all();
  exit_running = 1;
  // A stop met after the last safe point (an error check point, a fatal
  // message, the flush above) still ends the run as an abort.
  if (interrupt_pending && run_status != RUN_ABORT) report_abort();
  if (out_temp_stream) {  // the IEEE 695 data part: no check, its copy was checked
    fclose(out_temp_stream);
    out_temp_stream = nullptr;
  }
  int output_opened = 0;
  if (out_stream) {
    FILE *stream = out_stream;
    out_stream = nullptr;
    check_write_error(stream, out_name);
    output_opened = 1;
  }
  int map_opened = 0;
  if (map_stream) {
    FILE *stream = map_stream;
    map_stream = nullptr;
    check_write_error(stream, map_name);
    map_opened = 1;
  }
  if (out_temp_name) {
    msg_print(MSG_V005, out_temp_name);
    remove(out_temp_name);
    free(out_temp_name);
    out_temp_name = nullptr;
  }
  // Standard output is checked before -e decides, so that a lost message or
  // proposal counts as a failure there too; it is checked again at the end
  // for what the exit routine itself prints.
  int stdout_failed = msg_check_stdout();
  // A run whose exit code tells a failure (with -WAE also warnings) is an
  // erroneous result for -e.
  if (remove_on_error && exit_code_of_run() != 0) {
    if (output_opened && out_name) {
      msg_print(MSG_V005, out_name);
      path_remove_file(out_name);   // a device named by -o stays
    }
    if (map_opened && map_name) {   // the map of an erroneous result goes with it
      msg_print(MSG_V005, map_name);
      path_remove_file(map_name);
    }
    if (obj_stream && ofile_is_open(obj_stream)) ofile_close(obj_stream);
    obj_stream = nullptr;
    ofile_close_all_remove();
  } else {
    ofile_close_all_remove_temps();
  }
  close_error_file();
  free(dsc_name);
  free(dsc_path);
  dsc_name = dsc_path = nullptr;
  if (!stdout_failed) msg_check_stdout();
  end_run(exit_code_of_run());
}
