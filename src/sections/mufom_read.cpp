/*
 * One object module read from memory as the only input file of a run. The
 * run goes through the steps of the passes that reading needs (binding the
 * file, reading in pass 1, the checks after it, value assignment, reading in
 * pass 2) and always ends through the exit routine, which here returns to
 * the call: a fatal message and the normal end take the same way out. The
 * frames between the call and the exit routine hold no object with a
 * destructor, so nothing is skipped by the jump; afterwards everything the
 * run made is taken apart again.
 */
#include "sections/mufom_read.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "driver/opt.h"
#include "driver/qd_mufom.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/extname.h"
#include "sections/mufom_act.h"
#include "sections/mufom_parse.h"
#include "sections/objlex.h"
#include "sections/qd_copytab.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "support/alloc.h"
#include "support/mmi.h"

namespace {

// What the call finds and gives back.
struct caller_state {
  file_rec *file_list;
  file_rec *cur_file;
  file_rec *start_point_file;
  struct sigaction interrupt, terminate;
  bool tree_existed;
  uint32_t space_mask;
};

}  // namespace

static const uint8_t *module_bytes = nullptr;
static size_t module_size = 0;
static FILE *module_stream = nullptr;
static file_rec *input_file = nullptr;
static qor_loadmod own_loadmod;          // the load module made for the file
static loadmod_udata own_client;
static u32 own_pid = 0;
static qor_loadmod *bound_loadmod = nullptr;
static bool client_attached = false;     // bound_loadmod had no client data of its own
static caller_state caller;

[[noreturn]] static void report_oom(int) { msg_print(MSG_F411); }

// The registrations of start-up that reading needs.
static void make_registrations() {
  alloc_set_handler(report_oom, MSG_F411);
  if (i3e_all1.mf_mufom_size != static_cast<int>(sizeof(qd_var)))
    i3e_mufom_init(sizeof(qd_var), report_oom, MSG_F411, nullptr, nullptr);
  if (!i3e_dbg_root()) i3e_dbg_init(0, report_oom, MSG_F411, nullptr);
}

static bool is_bound(const qor_loadmod *l) {
  return l->client && (static_cast<loadmod_udata *>(l->client)->flags & LOADMOD_BOUND);
}

// The start label of the last unnamed load module, else the default one.
static const char *default_start_label() {
  const char *start = qor_model.qor_start_label;
  for (qor_loadmod *l = qor_model.qor_loadmod_list; l; l = l->next)
    if (!l->name) start = l->start;
  return start;
}

// The description's load module named after the file, else one of its own
// with one process; the file's start variable is named by its start label.
static void bind_input_file(file_rec *f) {
  object_count = 1;
  qor_loadmod *l = qor_find_loadmod(f->name);
  if (!l || is_bound(l)) {
    own_loadmod = qor_loadmod{};
    own_loadmod.name = f->name;
    own_loadmod.start = const_cast<char *>(default_start_label());
    own_loadmod.pid_count = 1;
    own_loadmod.pids = &own_pid;
    own_loadmod.flags = QOR_LM_ADDED;
    l = &own_loadmod;
  }
  if (!l->client) {
    own_client = loadmod_udata{};
    l->client = &own_client;
    client_attached = true;
  }
  static_cast<loadmod_udata *>(l->client)->flags |= LOADMOD_BOUND;
  bound_loadmod = l;
  f->loadmod = l;
  f->start_var = i3e_mufom_new();
  const char *start = qor_loadmod_start(l);
  f->start_var->name = alloc_text(start);
}

static void open_module() {
  static uint8_t nothing = 0;  // a stream over no bytes still wants a buffer
  void *bytes = module_size ? const_cast<uint8_t *>(module_bytes) : &nothing;
  module_stream = fmemopen(bytes, module_size, "rb");
  if (!module_stream) msg_print(MSG_F401, input_file->name);
  obj_stream = module_stream;
}

static void close_module() {
  fclose(module_stream);
  module_stream = nullptr;
  obj_stream = nullptr;
}

static void read_in_pass(int pass) {
  cur_file = input_file;
  open_module();
  msg_file_in_progress(input_file->name);
  mufom_parse();
  if (pass == 1) {
    types_remap_symbols();
    mufom_null_hook();
  } else if (!start_point_file || start_point_file == input_file) {
    start_record = input_file->start_var;
  }
  close_module();
  mufom_vars_clear();
  sect_clear_index_map();
}

[[noreturn]] static void run(const char *name, int passes) {
  make_registrations();
  char *word = alloc_text(name ? name : "");
  input_file = opt_add_input_file(word);
  std::free(word);
  input_file->flags |= FILE_PASS_DEBUG;  // the last input file passes its debug information
  if (input_file->kind == FILE_KIND_OBJECT) bind_input_file(input_file);
  for (qor_loadmod *l = qor_model.qor_loadmod_list; l; l = l->next)
    if (l->name && !is_bound(l)) msg_print(MSG_W140, l->name);
  if (object_count == 0) {
    msg_print(MSG_W113, ".out");
    locator_exit();
  }
  cur_file = nullptr;

  pass_number = 1;
  msg_print(MSG_V002, 1);
  read_in_pass(1);
  cur_file = nullptr;
  if (!target_proc || !*target_proc || mau_bits == 0) locator_exit();
  mufom_resolve_globals();
  mufom_count_processes();
  if (error_count) locator_exit();
  if (passes >= 2) {
    mufom_assign_values();
    types_mark_base();
    pass_number = 2;
    msg_print(MSG_V002, 2);
    sect_reset_all_values();
    read_in_pass(2);
    cur_file = nullptr;
  }
  locator_exit();
}

void mufom_read_free_value(MUFOM *var) {
  i3e_expr_free(var->user);
  var->user = nullptr;
}

static void free_input_file() {
  if (!input_file) return;
  if (MUFOM *start = input_file->start_var) {
    mufom_read_free_value(start);
    std::free(start->name);
    start->name = nullptr;
    i3e_mufom_free(start);
  }
  sect_free_module(input_file);
  std::free(input_file->name);
  std::free(input_file->path);
  mmi_free(input_file, sizeof(file_rec));
  input_file = nullptr;
}

static void release_loadmod() {
  if (!bound_loadmod) return;
  auto *client = static_cast<loadmod_udata *>(bound_loadmod->client);
  client->flags &= static_cast<u16>(~LOADMOD_BOUND);
  if (client_attached) bound_loadmod->client = nullptr;
  client_attached = false;
  bound_loadmod = nullptr;
}

void mufom_read_reset(void (*free_files)()) {
  mufom_parse_abandon();
  mufom_vars_release_pages();
  types_release_all();  // walks the input files
  if (free_files) free_files();
  sect_index_map_release();
  sect_finish_forget_run();
  copytab_release();
  i3e_dbg_free_all();
  extname_reset();
  i3e_var_release_all(mufom_read_free_value);
  i3e_names_reset(mufom_read_free_value);
  mufom_act_reset_run();
  process_index = 0;
  data_part_offset = -1;
  pass_number = 0;
  mau_bits = 0;
  maus_per_address = 0;
  object_byte_order = 0;
  object_count = 0;
  input_process_total = 0;
  start_record = nullptr;
  sect_space_histogram_reset();
  run_status = RUN_OK;
  error_count = 0;
  warning_count = 0;
}

static void free_bound_file() {
  free_input_file();
  release_loadmod();
}

// Takes apart everything the run made and resets the run state.
static void take_apart() {
  if (module_stream) close_module();
  mufom_read_reset(free_bound_file);
  if (caller.tree_existed) i3e_dbg_init(0, report_oom, MSG_F411, nullptr);
}

int mufom_read_buffer(const char *name, const uint8_t *bytes, size_t size, int passes) {
  caller.file_list = file_list;
  caller.cur_file = cur_file;
  caller.start_point_file = start_point_file;
  caller.tree_existed = i3e_dbg_root() != nullptr;
  caller.space_mask = space_mask;
  sigaction(SIGINT, nullptr, &caller.interrupt);
  sigaction(SIGTERM, nullptr, &caller.terminate);
  file_list = nullptr;
  cur_file = nullptr;
  module_bytes = bytes;
  module_size = bytes ? size : 0;
  sigjmp_buf end_point;
  exit_return_point = &end_point;
  if (sigsetjmp(end_point, 1) == 0) run(name, passes);
  exit_return_point = nullptr;
  int code = exit_return_code;
  take_apart();
  exit_running = 0;
  file_list = caller.file_list;
  cur_file = caller.cur_file;
  start_point_file = caller.start_point_file;
  space_mask = caller.space_mask;
  sigaction(SIGINT, &caller.interrupt, nullptr);
  sigaction(SIGTERM, &caller.terminate, nullptr);
  return code;
}
