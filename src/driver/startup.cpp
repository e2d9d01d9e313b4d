/*
 * Start-up: the front end (argument files, -V, -?, the banner), the program
 * name and the registrations the run makes before the options are read.
 */
#include "driver/startup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "description/qor_load.h"
#include "driver/argf.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_dbgs.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/vars.h"
#include "sections/mufom_act.h"
#include "support/alloc.h"
#include "support/avl.h"
#include "support/interrupt.h"
#include "support/mmi.h"
#include "support/path.h"

// The notice line of the banner.
static const char notice_text[] = "Copyright the qaven developers";
static const char brand_word[] = "KORVANE";

// The variable table's record: the library's part, then the locator's own words.
static const int locator_mufom_size = static_cast<int>(sizeof(qd_var));

namespace {

struct startup_state {
  int usage_if_no_args = 0;
  int no_banner = 0;
  int no_argfiles = 0;
  std::string prog_name_text;
  char *variant_word = nullptr;
  std::string product_line;   // the banner's first words, made on first use
  std::string banner;         // both banner lines, made on first use
  char **words = nullptr;     // the argument vector the front end made
  int word_count = 0;
};

}  // namespace

static startup_state st;

/* ---- Banner ---- */

const char *banner_product_line() {
  std::string &line = st.product_line;
  if (line.empty()) {
    line = brand_word;
    line += ' ';
    if (st.variant_word) {
      line += st.variant_word;
      line += ' ';
    }
    line += product_name;
  }
  return line.c_str();
}

void banner_set_variant(const char *word) {
  free(st.variant_word);
  st.variant_word = alloc_text(word);
}

const char *banner_text() {
  std::string &text = st.banner;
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

void startup_usage_if_no_args() { st.usage_if_no_args = 1; }
void startup_no_banner() { st.no_banner = 1; }
void startup_no_argfiles() { st.no_argfiles = 1; }

void startup_set_prog_name(const char *invocation) {
  std::string name = invocation ? invocation : "";
  path_strip_ext(name.data());   // in the base name only, so "./qaven" stays "qaven"
  str_lowercase(name.data());
  st.prog_name_text = path_basename(name.c_str());
  run_exit_set_prog_name(st.prog_name_text.c_str());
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
  if (st.no_argfiles)
    copy_words(argc, argv);
  else
    argf_expand(argc, argv);
  st.words = *argv;
  st.word_count = *argc;
  int version = 0, help = 0;
  for (int i = 1; i < *argc; i++) {
    if (strcmp((*argv)[i], "-V") == 0) version = 1;
    if (strcmp((*argv)[i], "-?") == 0) help = 1;
  }
  if (*argc <= 1 && st.usage_if_no_args) help = 1;
  if (version || help) {
    banner_print();
  } else if (!st.no_banner) {
    const char *copyright = getenv("COPYRIGHT");
    if (!copyright || strcmp(copyright, brand_word) != 0) banner_print();
  }
  if (help) usage(stdout);
  return version || help;
}

/* ---- Registrations ---- */

// The one out-of-memory report of the run: F411 "Out of memory.", which ends
// the run through the exit routine (inside it, the process). The object
// library takes it as its own hook, with the position of F411 as argument.
[[noreturn]] static void report_out_of_memory(int) { msg_print(MSG_F411); }

// A tree node or a block of a standard container that cannot be had ends the
// run as every other lack of memory does.
static void report_avl_oom(int, void *) { alloc_fail(); }
static void report_heap_oom() { alloc_fail(); }

void startup_alloc_init() {
  alloc_prefer_huge_pages(size_t{1} << 30);  // in steps of 1 GB, as the records need
  alloc_merge_frees_at_once();               // no long merge of freed blocks in one call
  alloc_set_handler(report_out_of_memory, MSG_F411);
  std::set_new_handler(report_heap_oom);
  mmi_set_error_hook(oom_handler);
  avl_set_fatal_hook(report_avl_oom, nullptr);
}

// A failed consistency check still drops the temporary files. A process
// that makes several runs registers this once: a registration cannot be
// taken back, so the reset leaves it, and one per run would pile up.
static void register_exit_cleanup() {
  static const bool registered = atexit(drop_temps_without_exit_routine) == 0;
  (void)registered;
}

void startup_init() {
  interrupt_set_action(abort_exit);   // what a safe point does with a pending signal
  sig_install(abort_signal_handler);
  register_exit_cleanup();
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

void startup_reset() {
  free(st.variant_word);
  argf_free_vector(st.word_count, st.words);  // the words as the option reader left them
  st = {};
}
