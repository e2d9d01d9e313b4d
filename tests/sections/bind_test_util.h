#pragma once
// Helpers of the binding tests: a description loaded by the real loader
// with the driver's cluster client data, modules read as the passes read
// them, and the printed message lines.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/msg_lines.h"
#include "modwriter/modwriter.h"
#include "run/file_rec.h"
#include "obj_test_util.h"

namespace bindtest {

// The processor and memory of the binding tests' descriptions: modes far
// and near over space s, whose ranges rom (a flash chip at 0) and ram (a
// static RAM at 0x8000) lie on bus m; the software part follows.
inline const std::string rom_ram_hardware = R"(
cpu {
  amode far { attr Y1; map src=0 size=0x10000 dst=0 space=s; }
  amode near { attr Y2; map src=0 size=0x100 dst=0 space=s; }
  space s {
    map src=0 size=0x8000 dst=0 bus=m label=rom;
    map src=0x8000 size=0x8000 dst=0x8000 bus=m label=ram;
  }
}
memory {
  chips flash size=0x8000 attr=r;
  chips sram size=0x8000 attr=w;
  bus m { mem addr=0 chips=flash; mem addr=0x8000 chips=sram; }
}
)";

// The description, loaded with the clusters' client data; no message expected.
inline void load_description(const std::string &text) {
  modeltest::load_run r = objtest::load_description(text);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.msgs, std::vector<std::string>{});
}

// One module read in a pass, with the lines it printed.
inline std::vector<std::string> read(objtest::direct_reader &reader, const bytes_t &module, int pass,
                                     bool keep = false) {
  testing::internal::CaptureStdout();
  int result = reader.parse(module, pass, keep);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  return msglines::joined(out, 12);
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
