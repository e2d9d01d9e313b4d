#pragma once
// Runs of the absolute-module writers (IEEE 695, QUOB 695) as pass 1 and
// pass 2 drive them, into a scratch folder, and their bytes in hex.

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "e2e/harness.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "output/fmt.h"
#include "output/ieee_decode.h"
#include "output/out_settings.h"
#include "run/run_state.h"
#include "run/vars.h"

namespace absrun {

struct item {
  uint32_t section;
  uint32_t address;
  std::string bytes;
  uint32_t ld_flag = 1;
};

// One output run into a scratch folder: the settings of a TriCore run of
// 8-bit MAUs, 4 MAUs per address, fixed date, the output named name (-o);
// the run is reset when it goes, which closes the output and removes the
// data part's temporary file.
struct abs_run {
  e2e::scratch_dir dir;
  std::string folder;  // of the output and the temporary file: dir, unless given
  std::string path;
  MUFOM *start = nullptr;
  const out_format &format;

  // column 0 (QUOB 695) or 1 (IEEE 695, whose data records hold record_size bytes).
  explicit abs_run(int column, int32_t record_size = 124, const std::string &in = "",
                   const std::string &name = "t.abs")
      : folder(in.empty() ? dir.path : in), path(folder + "/t.abs"), format(out_format_table[column]) {
    i3e_mufom_init(sizeof(qd_var), nullptr, 0, nullptr, nullptr);
    setenv("VRD_KORVANE", "", 1);
    setenv("TMPDIR", folder.c_str(), 1);
    release_tables();
    fmt_set_ieee_o_option(0);  // as the TriCore set-up leaves it
    run_set_units(8, 4, 'L');
    run_set_target_proc("TRICORE");
    outset::option("o" + name);
    outset::sub_options(column, column == 0 ? "" : "b" + std::to_string(record_size));
    run_set_out_stream(fopen(path.c_str(), "wb"));
    run_set_start_record(nullptr);
  }
  ~abs_run() {
    if (start) {
      i3e_expr_free(start->user);
      start->user = nullptr;
      i3e_mufom_free(start);
    }
    unsetenv("TMPDIR");
    release_tables();
    run_reset();
  }
  // The library's variables and names as at start-up, so that N indexes
  // start at 32 again.
  static void release_tables() {
    auto free_value = [](MUFOM *v) {
      i3e_expr_free(v->user);
      v->user = nullptr;
    };
    i3e_var_release_all(free_value);
    i3e_names_reset(free_value);
  }
  void set_start(uint32_t value) {
    start = i3e_mufom_new();
    start->user = i3e_expr_new();
    i3e_num_set_ulong(value, &start->user->num);
    run_set_start_record(start);
  }
  void put(const item &it) {
    outset::item_at(it.address);
    std::vector<uint8_t> bytes(it.bytes.begin(), it.bytes.end());
    format.data(static_cast<uint32_t>(bytes.size()), bytes.data(), it.section, it.ld_flag);
  }
  std::vector<uint8_t> write(const std::vector<item> &items) {
    format.begin();
    for (const item &it : items) put(it);
    format.end();
    return close_and_read();
  }
  std::vector<uint8_t> close_and_read() {
    fclose(run.out_stream);
    run_set_out_stream(nullptr);
    return i695::bytes_of(e2e::read_file(path));
  }
};

// A fresh debug-block tree for a test, freed after it: the next test finds
// none, as a new run does.
struct debug_tree {
  debug_tree() { renew(); }
  ~debug_tree() { i3e_dbg_free_all(); }
  static void renew() {
    i3e_dbg_free_all();
    i3e_dbg_init(0, nullptr, 0, nullptr);
  }
};

inline std::string pattern(size_t n, int from = 0) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>((from + i) & 0xFF);
  return s;
}

inline std::string hex(const std::vector<uint8_t> &b, size_t from, size_t to) {
  std::string s;
  static const char *digits = "0123456789ABCDEF";
  for (size_t i = from; i < to && i < b.size(); i++) {
    if (!s.empty()) s += ' ';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

}  // namespace absrun
