/*
 * Builds the fixtures the object reader's tests run on. read_module drives the whole read_buffer
 * path and returns its status with the captured standard output as lines. direct_reader instead
 * makes input files bound to calloc'd load modules and feeds each module through mufom_parse one
 * pass at a time. Both call ensure_description first, which loads a default description unless the
 * running test already chose one; a gtest listener clears that choice at every test start, and the
 * reader's destructor clears it again after resetting the run. The destructor frees only the load
 * modules of files recorded in files_.
 */
#include "obj_test_util.h"

#include <cstdlib>
#include <cstring>

#include "description/qor_model.h"
#include "driver/phases.h"
#include "driver/run_reset.h"
#include "driver/startup.h"
#include "harness/read_buffer.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/extname.h"
#include "sections/mufom_act.h"
#include "sections/mufom_parse.h"
#include "sections/objlex.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "sections/read_collect.h"
#include "sections/read_emit.h"
#include "sections/read_sink.h"

namespace objtest {

// Every line gets a newline, the last one included, so {"a", "b"} gives "a\nb\n" and no lines
// gives an empty string.
std::string run_result::joined() const {
  std::string all;
  for (const std::string &l : lines) all += l + "\n";
  return all;
}

modeltest::load_run load_description(const std::string &text) {
  // The hooks are set before the load so that each cluster the description creates is given the
  // driver's client data.
  qor_set_cluster_hooks(cluster_udata_new, cluster_udata_free);
  return modeltest::load(text);
}

// Modes 1 to 15 over one space of 2 GB; every section finds room in the
// cluster, which lists no mode.
static const char *const default_description = R"(
cpu {
  amode m1 { attr Y1; map src=0 size=0x80000000 dst=0 space=s; }
  amode m2 { attr Y2; map src=0 size=0x80000000 dst=0 space=s; }
  amode m3 { attr Y3; map src=0 size=0x80000000 dst=0 space=s; }
  amode m4 { attr Y4; map src=0 size=0x80000000 dst=0 space=s; }
  amode m5 { attr Y5; map src=0 size=0x80000000 dst=0 space=s; }
  amode m6 { attr Y6; map src=0 size=0x80000000 dst=0 space=s; }
  amode m7 { attr Y7; map src=0 size=0x80000000 dst=0 space=s; }
  amode m8 { attr Y8; map src=0 size=0x80000000 dst=0 space=s; }
  amode m9 { attr Y9; map src=0 size=0x80000000 dst=0 space=s; }
  amode m10 { attr Y10; map src=0 size=0x80000000 dst=0 space=s; }
  amode m11 { attr Y11; map src=0 size=0x80000000 dst=0 space=s; }
  amode m12 { attr Y12; map src=0 size=0x80000000 dst=0 space=s; }
  amode m13 { attr Y13; map src=0 size=0x80000000 dst=0 space=s; }
  amode m14 { attr Y14; map src=0 size=0x80000000 dst=0 space=s; }
  amode m15 { attr Y15; map src=0 size=0x80000000 dst=0 space=s; }
  space s { map src=0 size=0x80000000 dst=0 bus=m label=all; }
}
memory { chips r size=0x80000000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s { block all { cluster c; } } } }
)";

// The new run of a load keeps what the test registered in the sections.
void ensure_description() {
  // A test that loaded its own description, or called no_description, keeps it; only otherwise is
  // the default loaded.
  if (modeltest::loaded_in_test) return;
  // The guard lives to the end of the function, spanning the load that begins a new run.
  read_buffer_kept_registrations kept;
  modeltest::load_run r = load_description(default_description);
  // A default that fails to load or prints any message fails the test, though the test goes on.
  EXPECT_EQ(r.result, 0) << "the default description";
  EXPECT_EQ(r.msgs, std::vector<std::string>{});
}

void no_description() {
  read_buffer_kept_registrations kept;
  // fresh empties the model, and setting the flag stops ensure_description from loading the
  // default for the rest of this test.
  modeltest::fresh();
  modeltest::loaded_in_test = true;
}

namespace {

// Each test starts without a description of its own.
struct description_per_test : testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override { modeltest::loaded_in_test = false; }
};
// Initialising a namespace-scope constant runs the lambda during static initialisation, so the
// listener is appended before any test starts; gtest owns the listener from then on.
const bool listener_added = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new description_per_test);
  return true;
}();

}  // namespace

// Each newline closes a line, so empty lines are kept; a final piece with no newline is kept only
// when it is non-empty. Example: "a  \n\nb" gives {"a", "", "b"}.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

mw_public start_public(mw_expr value) { return {.name = "__START", .value = std::move(value)}; }

mw_external valued_external() { return {.name = std::string(qd_label.label_prefix) + "gb_nothing"}; }

run_result read_module(const bytes_t &module, int passes, const char *name) {
  ensure_description();
  // The name set here is the one that opens every message, which is why fatal_line starts its
  // lines with "qaven".
  startup_set_prog_name("qaven");
  // Stdout is captured around read_buffer alone, so the lines hold only what the read printed.
  testing::internal::CaptureStdout();
  int status = read_buffer(name, module.data(), module.size(), passes);
  std::string out = testing::internal::GetCapturedStdout();
  return {status, lines_of(out)};
}

std::vector<sect *> module_sections(file_rec *f) {
  std::vector<sect *> list;
  // The client's list runs newest first, and inserting each record at the front reverses it.
  // Example: c->b->a gives {a, b, c}.
  for (sect *s = static_cast<loadmod_udata *>(f->loadmod->client)->sections; s; s = s->next) list.insert(list.begin(), s);
  return list;
}

std::string fatal_line(const char *code, const std::string &text, const char *file) {
  // Example: fatal_line("F402", "Unknown command") gives "qaven F402 (0) m.out: Unknown command".
  return std::string("qaven ") + code + " (0) " + file + ": " + text;
}

// The out-of-memory handler given to both library inits; it ends the test process at once.
static void library_oom(int) { std::abort(); }

// An input file as binding leaves it: counted, bound to a load module of
// the test's own (not the description's), with its start label's variable.
static file_rec *new_file(const char *name, uint32_t processes) {
  file_rec *f = file_rec_new();
  f->name = strdup(name);
  f->kind = FILE_KIND_OBJECT;
  f->flags = FILE_PASS_DEBUG;
  // calloc leaves every field of the load module zero except those set below.
  auto *l = static_cast<qor_loadmod *>(std::calloc(1, sizeof(qor_loadmod)));
  // The load module shares the file's name string, and start points at the model's label, so
  // free_loadmod frees neither.
  l->name = f->name;
  l->start = const_cast<char *>(qor_model.qor_start_label);
  l->pid_count = processes;
  // The array gets processes + 1 entries, all zero.
  l->pids = static_cast<u32 *>(std::calloc(processes + 1, sizeof(u32)));
  l->client = std::calloc(1, sizeof(loadmod_udata));
  f->loadmod = l;
  f->start_var = i3e_mufom_new();
  f->start_var->name = strdup(qor_model.qor_start_label);
  // The file joins the run's file list and the run's object count grows by one, as each file made
  // by binding would count.
  file_rec_append(f);
  run_set_object_count(run.object_count + 1);
  return f;
}

direct_reader::direct_reader(const char *name, uint32_t processes) {
  ensure_description();
  startup_set_prog_name("qaven");
  // The library is set up again only when its variable size is not qd_var's, and the debug root
  // only when none exists. Later readers in the same process therefore reuse what the first one
  // set up.
  if (i3e_all1.mf_mufom_size != static_cast<int>(sizeof(qd_var)))
    i3e_mufom_init(sizeof(qd_var), library_oom, 0, nullptr, nullptr);
  if (!i3e_dbg_root()) i3e_dbg_init(0, library_oom, 0, nullptr);
  // Parsing goes to the first file until use picks another.
  file_ = current_ = new_file(name, processes);
  files_.push_back(file_);
}

file_rec *direct_reader::add_file(const char *name, uint32_t processes) {
  file_rec *f = new_file(name, processes);
  files_.push_back(f);
  return f;
}

// A pass begins as the phases begin it, once; the sink stays the test's.
static void begin_pass(int pass) {
  const read_sink &sink = read_sink_used();
  pass_begin(pass);
  read_sink_install(&sink);
}

int direct_reader::parse(const bytes_t &module, int pass, bool keep) {
  // The pass is begun only when the run is in another pass, so several modules parsed in the same
  // pass share one start.
  if (run.pass_number != pass) begin_pass(pass);
  file_rec_set_current(current_);
  // The stream reads the caller's bytes in place, so module must outlive the parse; the cast only
  // satisfies fmemopen's signature, since the mode is read-only.
  FILE *stream = fmemopen(const_cast<u8 *>(module.data()), module.size(), "rb");
  run_set_obj_stream(stream);
  // Pass 1 gives the parser read_collect; every other pass gives it read_emit.
  int result = mufom_parse(pass == 1 ? &read_collect : &read_emit);
  // The run's stream is cleared before it is closed, so the run never holds a closed stream.
  run_set_obj_stream(nullptr);
  fclose(stream);
  if (!keep) {
    // Tests that inspect the variables or the index map after a parse pass keep as true.
    mufom_vars_clear();
    sect_clear_index_map();
  }
  return result;
}

// The load module made for the file, with its section records.
static void free_loadmod(file_rec *f) {
  // The sections are freed first, while f->loadmod still points at the module, and the module
  // itself is freed last.
  sect_free_module(f);
  std::free(f->loadmod->pids);
  std::free(f->loadmod->client);
  std::free(f->loadmod);
  f->loadmod = nullptr;
}

// The run ends with the reader: the next one begins a new run, with its
// description loaded again. The test's registrations stay.
direct_reader::~direct_reader() {
  // The guard spans run_reset, so the test's registrations survive the reset.
  read_buffer_kept_registrations kept;
  for (file_rec *f : files_) free_loadmod(f);
  run_reset();
  // Clearing the flag makes the next ensure_description load a description again for the new run.
  modeltest::loaded_in_test = false;
}

}  // namespace objtest
