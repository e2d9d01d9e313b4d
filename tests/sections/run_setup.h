#pragma once
// A test's run set up through the program's own steps: option words read by
// the option reader, and the TriCore set-up.

#include <vector>

namespace setup {

// Reads one option word ("-c", "-N", "-M") as the option reader reads a
// word of the command line.
void option(const char *word);
// Reads the option words of a command line and takes the reader's closing
// steps: among them the output format's settings (IEEE 695 after the
// TriCore set-up: every space written, 124 bytes per record).
void command_line(const std::vector<const char *> &words);
// The TriCore set-up: the linker-label prefix "_qd_", the copy-table layout
// of four 4-byte fields, IEEE 695 output.
void tricore();

// The TriCore set-up while it lives; the run ends with it.
struct tricore_run {
  tricore_run() { tricore(); }
  ~tricore_run();
  tricore_run(const tricore_run &) = delete;
  tricore_run &operator=(const tricore_run &) = delete;
};

}  // namespace setup
