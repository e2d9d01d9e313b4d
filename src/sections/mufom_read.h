#pragma once
// One object module read from memory as the only input file of a run.

#include <cstddef>
#include <cstdint>

// Reads the module `bytes` (size bytes) under the input-file name `name`,
// bound to a load module as the description phase binds an input file, in
// pass 1 (passes 1) or in pass 1 and then pass 2 (passes 2), printing the
// messages a run would; returns the run's exit code. A fatal message ends
// the call, not the process. The call leaves no state behind: the run
// state, the variable tables, the section records and the debug tree are as
// they were (a loaded description stays loaded). Start-up registrations
// (startup_init) are made by the call when they are missing.
int mufom_read_buffer(const char *name, const uint8_t *bytes, size_t size, int passes);
