/*
 * One object module read from memory as the only input file of a run. The
 * run takes the phases' own steps (driver/phases.h): binding the file,
 * reading it in pass 1, the checks after pass 1, value assignment and
 * reading it in pass 2. It leaves out locating, the map and the output:
 * locating changes the loaded description and its clusters, which the call
 * could not give back, so the sections keep the addresses they were read
 * with. The run always ends through the exit routine, which here returns to
 * the call: a fatal message and the normal end take the same way out. The
 * frames between the call and the exit routine hold no object with a
 * destructor, so nothing is skipped by the jump; afterwards everything the
 * run made is taken apart again.
 */
#include "harness/read_buffer.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "description/qor_model.h"
#include "driver/opt.h"
#include "driver/phases.h"
#include "driver/run_reset.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "locate/assign_values.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/qd_copytab.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "sections/read_sink.h"
#include "support/alloc.h"
#include "support/mmi.h"

namespace {

// What the call finds and gives back.
struct caller_state {
  file_rec *first_file;
  file_rec *current_file;
  file_rec *start_file;
  struct sigaction interrupt, terminate;
  bool tree_existed;
  uint32_t spaces;
  qor_create_fn loadmod_create;
  qor_free_fn loadmod_free;
  const read_sink *sink;
};

}  // namespace

static const uint8_t *module_bytes = nullptr;
static size_t module_size = 0;
static FILE *module_stream = nullptr;
static file_rec *input_file = nullptr;
static std::vector<qor_loadmod *> given_clients;  // load modules given client data by the call
static std::vector<qor_loadmod *> held_loadmods;  // added by earlier calls, bound during this one
static caller_state caller;

[[noreturn]] static void report_oom(int) { msg_print(MSG_F411); }

// The registrations of start-up and of the description phase that reading
// needs: a load module that binding adds gets its client data.
static void make_registrations() {
  alloc_set_handler(report_oom, MSG_F411);
  if (i3e_all1.mf_mufom_size != static_cast<int>(sizeof(qd_var)))
    i3e_mufom_init(sizeof(qd_var), report_oom, MSG_F411, nullptr, nullptr);
  if (!i3e_dbg_root()) i3e_dbg_init(0, report_oom, MSG_F411, nullptr);
  qor_set_loadmod_hooks(loadmod_udata_new, loadmod_udata_free);
}

// The load modules of a description loaded without the run's hooks get
// client data for the call.
static void give_clients() {
  for (qor_loadmod *l = qor_model.qor_loadmod_list; l; l = l->next)
    if (!l->client) {
      l->client = loadmod_udata_new();
      given_clients.push_back(l);
    }
}

static void take_clients() {
  for (qor_loadmod *l : given_clients) {
    mmi_free(l->client, sizeof(loadmod_udata));
    l->client = nullptr;
  }
  given_clients.clear();
}

static loadmod_udata *client_of(const qor_loadmod *l) { return static_cast<loadmod_udata *>(l->client); }

// The load modules that earlier calls added for other names stand bound
// during the call, as in a run a module added for a file is that file's;
// one added for this name is bound again.
static void hold_added_loadmods() {
  for (qor_loadmod *l = qor_model.qor_loadmod_list; l; l = l->next)
    if ((l->flags & QOR_LM_ADDED) && !(client_of(l)->flags & LOADMOD_BOUND) &&
        std::strcmp(l->name, input_file->name) != 0) {
      client_of(l)->flags |= LOADMOD_BOUND;
      held_loadmods.push_back(l);
    }
}

static void release_loadmods() {
  for (qor_loadmod *l : held_loadmods) client_of(l)->flags &= static_cast<u16>(~LOADMOD_BOUND);
  held_loadmods.clear();
}

static void open_module() {
  static uint8_t nothing = 0;  // a stream over no bytes still wants a buffer
  file_rec_set_current(input_file);
  void *bytes = module_size ? const_cast<uint8_t *>(module_bytes) : &nothing;
  module_stream = fmemopen(bytes, module_size, "rb");
  if (!module_stream) msg_print(MSG_F401, input_file->name);
  run_set_obj_stream(module_stream);
  msg_file_in_progress(input_file->name);
}

static void close_module() {
  fclose(module_stream);
  module_stream = nullptr;
  run_set_obj_stream(nullptr);
}

[[noreturn]] static void run_module(const char *name, int passes) {
  make_registrations();
  char *word = alloc_text(name ? name : "");
  input_file = opt_add_input_file(word);
  std::free(word);
  input_file->flags |= FILE_PASS_DEBUG;  // the last input file passes its debug information
  give_clients();
  hold_added_loadmods();
  bind_input_files();
  pass_begin(1);
  open_module();
  pass1_read_module();
  close_module();
  pass1_check_modules();
  if (run_exit.error_count) locator_exit();
  if (passes >= 2) {
    assign_values();
    types_mark_base();
    pass_begin(2);
    open_module();
    pass2_read_module(input_file);
    close_module();
  }
  file_rec_set_current(nullptr);
  locator_exit();
}

void read_buffer_free_value(MUFOM *var) {
  i3e_expr_free(var->user);
  var->user = nullptr;
}

// The call's list holds the input file alone: the list goes with it.
static void free_input_file() {
  if (!input_file) return;
  file_rec_take_list();
  if (MUFOM *start = input_file->start_var) {
    read_buffer_free_value(start);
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

read_buffer_kept_registrations::read_buffer_kept_registrations()
    : linker_label_prefix_(qd_label.label_prefix),
      copy_table_layout_(qd_copytab.copytab_fields),
      sink_(&read_sink_used()) {}

read_buffer_kept_registrations::~read_buffer_kept_registrations() {
  qd_label_set_prefix(linker_label_prefix_);
  copytab_set_layout(copy_table_layout_);
  read_sink_install(sink_);
}

void read_buffer_reset(void (*free_files)()) {
  read_buffer_kept_registrations kept;
  run_reset_sections();
  mufom_vars_release_pages();
  if (free_files) free_files();
  i3e_dbg_free_all();
  i3e_var_release_all(read_buffer_free_value);
  i3e_names_reset(read_buffer_free_value);
  const run_state start_up;
  run_set_target_proc(start_up.target_proc);
  run_set_units(start_up.mau_bits, start_up.maus_per_address, start_up.object_byte_order);
  run_set_object_count(start_up.object_count);
  run_set_start_record(start_up.start_record);
  run_exit_return_to(nullptr);
}

// The file's load module is free for the next call to bind.
static void free_bound_file() {
  if (input_file && input_file->loadmod) client_of(input_file->loadmod)->flags &= static_cast<u16>(~LOADMOD_BOUND);
  free_input_file();
}

// Takes apart everything the run made and resets the run state.
static void take_apart() {
  if (module_stream) close_module();
  read_buffer_reset(free_bound_file);
  release_loadmods();
  take_clients();
  if (caller.tree_existed) i3e_dbg_init(0, report_oom, MSG_F411, nullptr);
}

int read_buffer(const char *name, const uint8_t *bytes, size_t size, int passes) {
  caller.first_file = file_rec_take_list();
  caller.current_file = files.cur_file;
  caller.start_file = run.start_point_file;
  caller.tree_existed = i3e_dbg_root() != nullptr;
  caller.spaces = run.space_mask;
  caller.loadmod_create = qor_model.qor_loadmod_create;
  caller.loadmod_free = qor_model.qor_loadmod_free;
  caller.sink = &read_sink_used();
  sigaction(SIGINT, nullptr, &caller.interrupt);
  sigaction(SIGTERM, nullptr, &caller.terminate);
  file_rec_set_current(nullptr);
  module_bytes = bytes;
  module_size = bytes ? size : 0;
  sigjmp_buf end_point;
  run_exit_return_to(&end_point);
  if (sigsetjmp(end_point, 1) == 0) run_module(name, passes);
  int code = run_exit.exit_return_code;
  run_exit_return_to(nullptr);
  take_apart();
  if (caller.first_file) file_rec_append(caller.first_file);
  file_rec_set_current(caller.current_file);
  run_set_start_point_file(caller.start_file);
  run_set_space_mask(caller.spaces);
  // A load module that binding added keeps its client data past the call:
  // the free hook stays for the model's reset, unless the caller has its own.
  qor_set_loadmod_hooks(caller.loadmod_create, caller.loadmod_free ? caller.loadmod_free : loadmod_udata_free);
  read_sink_install(caller.sink);
  sigaction(SIGINT, &caller.interrupt, nullptr);
  sigaction(SIGTERM, &caller.terminate, nullptr);
  return code;
}
