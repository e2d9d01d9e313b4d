#pragma once
// One object module read from memory as the only input file of a run, and
// the reset of the reader's run state that such a run (and a test) ends with.

#include <cstddef>
#include <cstdint>

#include "sections/qd_copytab.h"
#include "sections/read_sink.h"

struct MUFOM;

// Reads the module `bytes` (size bytes) under the input-file name `name`,
// bound to a load module as the description phase binds an input file, in
// pass 1 (passes 1) or in pass 1 and then pass 2 (passes 2), printing the
// messages a run would; returns the run's exit code. A fatal message ends
// the call, not the process; the exit code counts the call's messages alone.
// The call leaves no state behind: the run state (but for the pass number and
// the process count, see read_buffer_reset), the variable tables, the section
// records and the debug tree are as they were (a loaded description stays
// loaded, with a load module added for the name when binding adds one). Start-up registrations (startup_init)
// are made by the call when they are missing.
int read_buffer(const char *name, const uint8_t *bytes, size_t size, int passes);

// Takes apart what reading modules made and resets the reader's run state:
// every module of the sections (the debug types with the maps of the input
// files), vars.var_table's pages, then (when given) the input files through
// free_files, the debug tree, the library's names and values, and what the
// modules gave the run: the processor name, the units, the object count, the
// start record and the outcome. The library's sections and run.space_mask
// stay, and so do the pass number and the process count, which every run sets
// again, and the registrations in the sections: the linker-label prefix, the
// copy-table layout and the sink.
void read_buffer_reset(void (*free_files)());
// Frees the value of a variable record (for the library's releases).
void read_buffer_free_value(MUFOM *var);

// The registrations in the sections (the linker-label prefix, the copy-table
// layout and the sink) taken when made
// and made again when it goes: a test's own set-up outlives a new run begun
// in its course, as when a reader loads the default description.
class read_buffer_kept_registrations {
 public:
  read_buffer_kept_registrations();
  ~read_buffer_kept_registrations();
  read_buffer_kept_registrations(const read_buffer_kept_registrations &) = delete;
  read_buffer_kept_registrations &operator=(const read_buffer_kept_registrations &) = delete;

 private:
  const char *linker_label_prefix_;
  copytab_layout copy_table_layout_;
  const read_sink *sink_;
};
