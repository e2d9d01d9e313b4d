#pragma once
// Runs the preprocessor on description files written for the test, with its
// standard output and its messages captured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "description/cpp.h"
#include "description/qor_load.h"
#include "description/qor_report.h"
#include "driver/run_reset.h"
#include "e2e/harness.h"

namespace cpptest {

// Messages as "<severity> <file>: <text>", file "-" when none.
inline std::vector<std::string> messages;

inline void capture_message(int severity, const char *file, const char *text) {
  messages.push_back(std::to_string(severity) + " " + (file ? file : "-") + ": " + text);
}

struct run_result {
  int result;                    // of qor_preprocess_only
  std::string out;               // standard output
  std::vector<std::string> msgs;
};

using file_list = std::vector<std::pair<std::string, std::string>>;  // name, content

// A fresh directory that the files are written into; the run is made in it.
struct scratch : e2e::scratch_dir {
  const std::string dir = path;
  void write(const std::string &name, const std::string &text) const { e2e::write_file(at(name), text); }
};

// The state of a new run, and no message captured.
inline void reset() {
  run_reset();
  messages.clear();
}

inline run_result run_in(const scratch &s, const std::string &top) {
  char here[4096];
  if (!getcwd(here, sizeof here)) here[0] = 0;
  if (chdir(s.dir.c_str()) != 0) ADD_FAILURE() << "chdir " << s.dir;
  testing::internal::CaptureStdout();
  int result = qor_preprocess_only(top.c_str(), capture_message, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  if (chdir(here) != 0) ADD_FAILURE() << "chdir back";
  run_result r{result, out, messages};
  messages.clear();
  return r;
}

// Preprocesses files (the first is the description) after a reset; set_up,
// when given, runs in the new run before the files are read.
inline run_result preprocess(const file_list &files, const std::function<void()> &set_up = {}) {
  reset();
  if (set_up) set_up();
  scratch s;
  for (const auto &f : files) s.write(f.first, f.second);
  return run_in(s, files.front().first);
}

// The output of a one-file description t.dsc without its opening lines (an
// empty line and the line mark for line 1) and its two closing empty lines.
inline std::string body_of(const std::string &out) {
  const std::string head = "\n#line\t1\t\"t.dsc\"\n";
  const std::string tail = "\n\n";
  if (out.compare(0, head.size(), head) != 0 || out.size() < head.size() + tail.size() ||
      out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
    return "<unexpected frame>" + out;
  return out.substr(head.size(), out.size() - head.size() - tail.size());
}

inline std::string text_of(const std::string &source) { return body_of(preprocess({{"t.dsc", source}}).out); }

} // namespace cpptest
