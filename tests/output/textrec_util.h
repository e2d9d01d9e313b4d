#pragma once
// Runs a text-format writer on data handed over by hand: the run state it
// reads, an output file in a scratch folder, the messages, and the readers
// of srecord on the result.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "description/qor_model_util.h"
#include "driver/run_reset.h"
#include "ieee695/i3e_exut.h"
#include "output/fmt.h"
#include "output/fmt_writers.h"
#include "output/image.h"
#include "output/out_settings.h"
#include "output/outside_reader.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"

namespace textrec_test {

using bytes_t = std::vector<uint8_t>;

// Message text with every run of blanks and line breaks as one blank (the
// printer wraps long lines).
inline std::string squeezed(const std::string &text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// n bytes counting up from from.
inline bytes_t ramp(uint8_t from, size_t n) {
  bytes_t b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

using e2e::read_file;

// A fresh run writing the output file out_file (-o), for modules of 8-bit
// MAUs and one MAU per address, messages to a scratch stream; begin() runs
// the format's handler first unless a test has (32-byte records). load()
// loads a description, which begins a new run, and sets the run up again.
// The reset closes the streams and frees the name.
class TextWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getcwd(here, sizeof here)) here[0] = 0;
    ASSERT_EQ(chdir(dir.dir.c_str()), 0);
    modeltest::fresh();
    begin_run();
  }
  void TearDown() override {
    if (start.user) i3e_expr_free(start.user);
    run_reset();
    if (chdir(here) != 0) ADD_FAILURE() << "chdir back";
  }
  void begin_run() {
    target_desc_new();
    run_exit_set_prog_name("qaven");
    msgs = std::tmpfile();
    run_exit_set_streams(msgs, stdout);
    run_set_units(8, 1, 0);
    outset::option(std::string("o") + out_file);
  }
  modeltest::load_run load(const std::string &dsc) {
    modeltest::load_run r = modeltest::load(dsc);
    begin_run();
    return r;
  }
  // The start label's variable with a value.
  void set_start(uint32_t value) {
    start.user = i3e_expr_new();
    i3e_num_set_ulong(value, &start.user->num);
    run_set_start_record(&start);
  }
  void begin(int column) {
    if (run.out_record_size == 0) outset::sub_options(column, "");
    run_set_out_stream(std::fopen(options.out_name, "w"));
    ASSERT_NE(run.out_stream, nullptr);
    out_format_table[column].begin();
  }
  void data(int column, uint32_t address, const bytes_t &b, int32_t space = 0) {
    outset::item_at(address, space);
    bytes_t copy = b;
    out_format_table[column].data(static_cast<uint32_t>(copy.size()), copy.data(), 0, 1);
  }
  // Ends the output and gives back the main file's text.
  std::string end(int column) {
    out_format_table[column].end();
    std::fclose(run.out_stream);
    run_set_out_stream(nullptr);
    return read_file(options.out_name);
  }
  std::string printed() {
    std::fflush(msgs);
    std::string text;
    std::rewind(msgs);
    for (int c; (c = std::fgetc(msgs)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  // srec_info's verdict on a file: exit 0 and nothing on standard error
  // but the warnings allowed.
  outside::result info(const std::string &file, bool intel = false) {
    std::vector<std::string> args = {"srec_info", file};
    if (intel) args.push_back("-Intel");
    return outside::run(args, dir.dir);
  }
  // The bytes srec_cat reads from addresses [lo, hi) of a file.
  std::string write_image(const std::string &file, uint32_t lo, uint32_t hi, bool intel = false) {
    std::vector<std::string> args = {"srec_cat", file};
    if (intel) args.push_back("-Intel");
    for (const std::string &a : {std::string("-crop"), std::to_string(lo), std::to_string(hi), std::string("-offset"),
                                 "-" + std::to_string(lo), std::string("-o"), std::string("-"), std::string("-binary")})
      args.push_back(a);
    return outside::run(args, dir.dir).out;
  }
  cpptest::scratch dir;
  char here[4096];
  const char *out_file = "out.txt";
  FILE *msgs = nullptr;
  MUFOM start{};
};

}  // namespace textrec_test
