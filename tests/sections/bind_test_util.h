#pragma once
// Helpers of the binding tests: a description loaded by the real loader
// with the driver's cluster client data, modules read as the passes read
// them, and the printed message lines.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/file_rec.h"
#include "modwriter/modwriter.h"
#include "obj_test_util.h"

namespace bindtest {

// The description, loaded with the clusters' client data; no message expected.
inline void load_description(const std::string &text) {
  modeltest::load_run r = objtest::load_description(text);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.msgs, std::vector<std::string>{});
}

// Printed lines with a broken line joined again and trailing blanks cut.
inline std::vector<std::string> message_lines(const std::string &out) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : out) {
    if (c != '\n') {
      line += c;
      continue;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!lines.empty() && !line.empty() && line[0] == ' ' && line.find_first_not_of(' ') != std::string::npos &&
        lines.back().rfind("qaven ", 0) == 0)
      lines.back() += " " + line.substr(line.find_first_not_of(' '));
    else
      lines.push_back(line);
    line.clear();
  }
  return lines;
}

// One module read in a pass, with the lines it printed.
inline std::vector<std::string> read(objtest::direct_reader &reader, const bytes_t &module, int pass,
                                     bool keep = false) {
  testing::internal::CaptureStdout();
  int result = reader.parse(module, pass, keep);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  return message_lines(out);
}

// The records of the file's load module by name: the newest of the name.
inline sect *record(file_rec *f, const char *name) {
  for (sect *s = static_cast<loadmod_udata *>(f->loadmod->client)->sections; s; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

inline std::string line(const char *code, const std::string &text, const char *file = "m.out") {
  return std::string("qaven ") + code + " " + file + ": " + text;
}

}  // namespace bindtest
