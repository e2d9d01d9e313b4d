#pragma once
// Shared by the description fuzz targets: the input written in the scratch
// folder as t.dsc beside a small included file,
// a search that opens nothing outside the folder, and a new run for each
// input.

#include <cstdio>
#include <cstring>

#include "description/cpp.h"
#include "description/cpp_input.h"
#include "description/qor_load.h"
#include "description/qor_model.h"
#include "description/qor_report.h"
#include "driver/run_reset.h"
#include "fuzz_scratch.h"
#include "ieee695/i3e_all1.h"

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

// Under the sanitizers a character read costs about half a microsecond on a
// loaded machine: a description ends after this many, well under a second.
constexpr long read_limit = 500000;

// A mapping record cut at a page and checked for overlaps costs tens of
// microseconds there: the load stops as out of memory past this many, a
// tenth of a second (the included file's space alone is cut in 512 pages).
constexpr u32 mapping_record_limit = u32(1) << 12;

// Once per process: the scratch folder with the included file in it.
inline void enter_scratch() {
  fuzz_scratch::enter();
  fuzz_scratch::write_text("clean.cpu", included_text);
}

// Names with a separator would reach files outside the folder (devices,
// /proc): only plain names are searched.
inline FILE *find_in_scratch(const char *name) {
  if (std::strpbrk(name, "/\\:")) return nullptr;
  return qor_find_file(name);
}

inline void ignore_message(int, const char *, const char *) {}

// A new run for each input, as the program starts one: everything a previous
// input left is freed (the nodes of a parse that failed too), then the bound
// on what one input reads and on the mapping records it makes, the messages dropped, the search kept in the
// folder and the records of the names.
inline void new_run() {
  run_reset();
  cpp_set_read_limit(read_limit);
  qor_set_mapping_record_limit(mapping_record_limit);
  qor_set_message_hook(ignore_message);
  qor_cpp_set_finder(find_in_scratch);
  i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
}

// The input as t.dsc, opened for reading.
inline FILE *open_input(const uint8_t *data, size_t size) {
  fuzz_scratch::write_file("t.dsc", data, size);
  FILE *f = std::fopen("t.dsc", "r");
  if (!f) std::abort();
  return f;
}

}  // namespace fuzz_dsc
