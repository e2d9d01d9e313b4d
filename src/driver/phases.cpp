/*
 * The phases of a locate run after the options: the description phase,
 * pass 1 and pass 2, called by locator_run in that order (the passes only
 * without -E). Each phase ends the run itself (locator_exit) at its check
 * points.
 */
#include "driver/phases.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "description/qor_load.h"
#include "description/qor_locsec.h"
#include "description/qor_query.h"
#include "ieee695/i3e_all1.h"
#include "locate/assign_values.h"
#include "locate/loc_drive.h"
#include "output/fmt.h"
#include "output/map.h"
#include "output/out_sink.h"
#include "output/proposal.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "run/options.h"
#include "run/phase_time.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/mufom_parse.h"
#include "sections/qd_bank.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "sections/read_collect.h"
#include "sections/read_emit.h"
#include "sections/read_sink.h"
#include "support/alloc.h"
#include "support/interrupt.h"
#include "support/path.h"

// A file is known by its lower-cased name; one that exists only under the
// name as it was given is opened under that name.
static const char *open_name(const char *name, const char *path) {
  struct stat st;
  if (!path || std::strcmp(path, name) == 0) return name;
  if (stat(name, &st) == 0 || stat(path, &st) != 0) return name;
  return path;
}

void msg_cannot_open_dsc(const char *name, const char *default_name) {
  if (!name) name = "";
  bool is_default = default_name && std::strcmp(name, default_name) == 0;
  size_t size = std::strlen(name) + 32;
  char *text = static_cast<char *>(alloc_bytes(size));  // no destructor on the abort path
  snprintf(text, size, "%sdescription file %s", is_default ? "default " : "", name);
  msg_print(MSG_F401, text);
}

void map_open() {
  run.map_name = path_change_ext(options.out_name ? options.out_name : run.out_default_name, ext_map());
  run.map_stream = interrupt_fopen(run.map_name, "w");
  if (run.map_stream) return;
  msg_print(MSG_W101, run.map_name);
  options.map_enabled = 0;
  std::free(run.map_name);
  run.map_name = nullptr;
}

/* ---- Binding the input files ---- */

// The input file names the output file: by its name, or by being the very
// file the output name reaches (the output is truncated in pass 1, before
// pass 2 reads every input again).
static bool is_output_file(const file_rec *f) {
  if (!f->name || !options.out_name) return false;
  if (std::strcmp(f->name, options.out_name) == 0) return true;
  struct stat in, out;
  if (stat(open_name(f->name, f->path), &in) != 0 || stat(options.out_name, &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

static loadmod_udata *loadmod_client(const qor_loadmod *l) {
  return static_cast<loadmod_udata *>(l->client);
}

static bool loadmod_bound(const qor_loadmod *l) {
  return loadmod_client(l) && (loadmod_client(l)->flags & LOADMOD_BOUND);
}

// The description's load module named after the file, or a new one of one
// process when there is none or an earlier file took it.
static void bind_object_file(file_rec *f) {
  qor_loadmod *l = qor_find_loadmod(f->name);
  if (!l || loadmod_bound(l)) l = qor_add_loadmod(f->name, 1);
  loadmod_client(l)->flags |= LOADMOD_BOUND;
  f->loadmod = l;
  f->start_var = i3e_mufom_new();
  f->start_var->name = alloc_text(qor_loadmod_start(l));
  if (options.strip_mode == STRIP_PENDING && !f->next) {
    f->flags |= FILE_PASS_DEBUG;
    options.strip_mode = STRIP_MARKED;
  }
}

static void bind_object_files() {
  int32_t objects = 0;
  for (file_rec *f = files.file_list; f; f = f->next) {
    interrupt_poll();  // a safe point per input file
    file_rec_set_current(f);
    if (is_output_file(f)) msg_print(MSG_F422, f->name);
    if (f->kind != FILE_KIND_OBJECT) continue;
    bind_object_file(f);
    objects++;
  }
  run_set_object_count(objects);
  for (qor_loadmod *l = qor_first_loadmod(); l; l = qor_next_loadmod(l))
    if (!loadmod_bound(l)) msg_print(MSG_W140, qor_loadmod_name(l));
}

/* ---- Output spaces ---- */

static uint32_t space_bit(const qor_space *s) { return 1u << (qor_space_index(s) % 32); }

static void choose_output_spaces() {
  uint32_t mask = 0;
  if (!options.space_options) {
    if (run.space_mask != 1) return;
    for (qor_space *s = qor_first_space(); s; s = qor_next_space(s)) mask |= space_bit(s);
    run_set_space_mask(mask);
    return;
  }
  for (qor_space *s = qor_first_space(); s; s = qor_next_space(s))
    for (space_option *o = options.space_options; o; o = o->next)
      if (o->name && std::strcmp(o->name, qor_space_name(s)) == 0) {
        mask |= space_bit(s);
        std::free(o->name);
        o->name = nullptr;
      }
  run_set_space_mask(mask);
  for (space_option *o = options.space_options; o; o = o->next)
    if (o->name) msg_print(MSG_W141, o->name);
}

void dsc_phase() {
  tgt_before_description();             // slot 18
  const char *name = options.dsc_name ? open_name(options.dsc_name, options.dsc_path) : run.dsc_default_name ? run.dsc_default_name : run.target_proc;
  if (!name) msg_print(MSG_F407);
  udata_install_hooks();
  // The description, or with -E only its preprocessed text on standard output.
  int result = options.preprocess_only ? qor_preprocess_only(name, msg_dsc_error, nullptr)
                               : qor_load_description(name, msg_dsc_error, nullptr);
  switch (result) {
  case QOR_LOAD_ERRORS: locator_exit();   // already reported
  case QOR_LOAD_NOT_FOUND: msg_cannot_open_dsc(qor_dsc_name() ? qor_dsc_name() : name, run.dsc_default_name);
  case QOR_LOAD_NO_MEMORY: msg_print(MSG_F411);
  }
  if (options.preprocess_only) return;
  if (options.map_enabled) map_open();
  bind_input_files();
}

void bind_input_files() {
  bind_object_files();
  if (run.object_count == 0) {
    msg_print(MSG_W113, ext_object());
    locator_exit();
  }
  file_rec_set_current(nullptr);
  choose_output_spaces();
}

/* ---- The passes ---- */

static bool is_read(const file_rec *f) { return f->kind != 0 && f->kind != 8; }

// Opens the module of f through the registry (F401 when it cannot be opened).
static void open_module(file_rec *f) {
  file_rec_set_current(f);
  run_set_obj_stream(ofile_open(open_name(f->name, f->path), "rb"));
  msg_file_in_progress(f->name);
}

static void close_module() {
  FILE *stream = run.obj_stream;
  run_set_obj_stream(nullptr);
  ofile_close(stream);
}

static const out_format &out_format_selected() { return out_format_table[options.out_format_index]; }

static void open_output() {
  const char *mode = out_format_selected().mode();
  run_set_out_stream(interrupt_fopen(options.out_name, mode));
  if (!run.out_stream) msg_print(MSG_F401, options.out_name);
}

void pass_begin(int pass) {
  run.pass_number = pass;
  msg_print(MSG_V002, pass);
  if (pass == 1) return;
  sect_reset_all_values();
  read_sink_install(&out_sink);          // data, debug parts and map rows go to the output
}

void pass1_read_module() {
  mufom_parse(&read_collect);
  types_remap_symbols();
  mufom_null_hook();                    // kept empty: nothing runs after a module's first read
  mufom_vars_clear();
  sect_clear_index_map();
}

void pass1_check_modules() {
  // A module that named no processor or unit size is no object to locate.
  if (!run.target_proc || run.mau_bits == 0) msg_print(MSG_F413);
  mufom_resolve_globals();              // kept empty: no module lists external references to bind
  mufom_count_processes();
}

void pass2_read_module(file_rec *f) {
  mufom_parse(&read_emit);
  if (!run.start_point_file || run.start_point_file == f) run_set_start_record(f->start_var);
  if (options.map_enabled) map_write_sections_part();
  bank_expand_stubs();                  // kept empty: this target has no banks
  mufom_vars_clear();
  sect_clear_index_map();
}

void pass1() {
  pass_begin(1);
  for (file_rec *f = files.file_list; f; f = f->next) {
    if (!is_read(f)) continue;
    open_module(f);
    pass1_read_module();                // sections, symbols and types collected
    close_module();
  }
  pass1_check_modules();                // a processor named; globals resolved
  bank_read_templates();                // kept empty: this target has no banks
  phase_time_mark("pass 1");
  qor_locsec_drop_index();              // every module is bound: locating reuses that memory
  tgt_before_locate();                  // slot 7
  locate_sections();
  if (options.map_enabled) map_write_cluster_part();  // the process table and the map per cluster
  tgt_after_locate();                   // slot 8
  if (options.proposal_wanted) proposal_write();
  phase_time_mark("locating");
  if (run_exit.error_count) locator_exit();      // no output file after locating errors
  sect_define_cluster_sections();
  assign_values();                      // the public symbols take their located values
  tgt_after_values();                   // slot 9
  phase_time_mark("value assignment");
  types_mark_base();
  open_output();
  sect_drop_template_symbols();
  out_format_selected().begin();
  file_rec_set_current(nullptr);
}

void pass2() {
  pass_begin(2);
  for (file_rec *f = files.file_list; f; f = f->next) {
    if (!is_read(f)) continue;
    open_module(f);
    pass2_read_module(f);               // data, debug part and map rows to the sink
    close_module();
  }
  phase_time_mark("pass 2");
  file_rec_set_current(nullptr);
  amode_map_free();
  out_format_selected().end();
  phase_time_mark("writing");
}
