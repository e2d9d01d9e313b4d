#pragma once
// Shared by the description fuzz targets: a scratch folder that the run
// works in, the input written there as t.dsc beside a small included file,
// a search that opens nothing outside the folder, and a reset of every
// piece of preprocessor and report state between two inputs.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/cpp.h"
#include "description/cpp_input.h"
#include "description/cpp_macro.h"
#include "description/cpp_msg.h"
#include "description/qor_load.h"
#include "description/qor_report.h"

namespace fuzz_dsc {

// The cpu part that a description may name ("cpu \"clean.cpu\"" or an
// "#include"); the seed corpus uses it.
inline const char included_text[] =
    "cpu {\n"
    "    amode near, far {\n"
    "        mau 16;\n"
    "        attr Y3;\n"
    "        map src = 0 size = 0x10000 dst = 0x20 space = linear label = nearmap;\n"
    "    }\n"
    "    space linear {\n"
    "        mau 8;\n"
    "        map src = 0x2000 size = 0x20000 dst = 0 bus = ebus page = 0x100;\n"
    "    }\n"
    "}\n";

inline void write_file(const char *name, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(name, "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// Once per process: a fresh folder becomes the working directory, standard
// output (the -E text) goes nowhere, and the included file is written.
inline void enter_scratch() {
  char tmpl[] = "/tmp/qaven_fuzz_XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  write_file("clean.cpu", reinterpret_cast<const uint8_t *>(included_text), sizeof included_text - 1);
}

// Names with a separator would reach files outside the folder (devices,
// /proc): only plain names are searched.
inline FILE *find_in_scratch(const char *name) {
  if (std::strpbrk(name, "/\\:")) return nullptr;
  return qor_find_file(name);
}

inline void ignore_message(int, const char *, const char *) {}

// Everything a previous input left: its input frames before its macros.
inline void reset_preprocessor() {
  cpp_reset_input();
  cpp_free_macros();
  cpp_msg_reset();
  qor_error_count = 0;
  qor_warning_count = 0;
  qor_load_stop_clear();
  qor_message_hook = ignore_message;
  qor_cpp_set_finder(find_in_scratch);
}

// The input as t.dsc, opened for reading.
inline FILE *open_input(const uint8_t *data, size_t size) {
  write_file("t.dsc", data, size);
  FILE *f = std::fopen("t.dsc", "r");
  if (!f) std::abort();
  return f;
}

}  // namespace fuzz_dsc
