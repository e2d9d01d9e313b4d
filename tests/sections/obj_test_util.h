#pragma once
// Helpers of the object reader's tests: runs of read_buffer with their
// printed lines and exit code, and a reader driven directly as the passes
// drive it (an input file bound to a load module, the pass begun, the
// module on the run's stream).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../description/qor_model_util.h"
#include "tools/modwriter/mw_bytes.h"
#include "modwriter/modwriter.h"

struct file_rec;
struct sect;

namespace objtest {

struct run_result {
  int status;
  std::vector<std::string> lines;  // printed lines, trailing blanks cut
  std::string joined() const;
};

// Loads a description for the reader's runs, with the driver's client data
// on its clusters.
modeltest::load_run load_description(const std::string &text);
// The description a test reads its modules against: the one the test loaded,
// else a default whose one cluster takes a section of any kind and mode.
void ensure_description();
// The test reads its modules without a description: nothing binds them.
void no_description();

// The public that names the start label of the reader's runs ("__START", as
// the TriCore set-up names it), with a value: a module read in pass 2 has
// one, or W114 follows.
mw_public start_public(mw_expr value = {mw_num(0)});
// An external that pass 2 gives a value in any module: the base of a page
// group that nothing names (0).
mw_external valued_external();

// One run of read_buffer; the program's name in the messages is "qaven".
run_result read_module(const bytes_t &module, int passes, const char *name = "m.out");

// Printed text as lines, trailing blanks cut.
std::vector<std::string> lines_of(const std::string &text);

// The section records of a file's load module, oldest first.
std::vector<sect *> module_sections(file_rec *f);

// The message lines a fatal message ends with: "qaven F402 (0) m.out: ...".
std::string fatal_line(const char *code, const std::string &text, const char *file = "m.out");

// A reader driven as the passes drive it, for modules that end without a
// fatal message: one input file bound to a load module of `processes`
// processes, the library set up as start-up sets it. The run ends with the
// reader (the test's registrations stay); the next reader loads its
// description again.
class direct_reader {
 public:
  explicit direct_reader(const char *name = "m.out", uint32_t processes = 1);
  ~direct_reader();
  direct_reader(const direct_reader &) = delete;
  direct_reader &operator=(const direct_reader &) = delete;
  // Reads the module in the pass: 0 when accepted. Afterwards the variable
  // table and the index map are emptied unless keep is set.
  int parse(const bytes_t &module, int pass, bool keep = false);
  file_rec *file() { return file_; }
  // A further input file of the same run, bound to a load module of its own.
  file_rec *add_file(const char *name, uint32_t processes = 1);
  void use(file_rec *f) { current_ = f; }

 private:
  file_rec *file_;
  file_rec *current_;
  std::vector<file_rec *> files_;
};

}  // namespace objtest
