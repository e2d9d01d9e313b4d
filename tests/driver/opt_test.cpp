// Option reading into the run's settings.
//   opt-1.*: option letters and joined words
//   opt-2.*: debug-information marks of -g and -s
//   opt-3.*: input-file records and their kinds
//   opt-4.*: warning level and -S lists
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/opt.h"
#include "driver/run_reset.h"
#include "driver/target.h"
#include "output/map.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"

namespace {

// Runs opt_parse_args on fresh settings as the TriCore set-up leaves them;
// words are heap copies (the reader lower-cases and joins them in place).
// Messages go to a scratch stream, which the reset closes.
class OptTest : public ::testing::Test {
 protected:
  std::vector<char *> words;

  void SetUp() override { reset(); }

  void TearDown() override {
    release();
    run_reset();
  }

  void release() {
    for (char *w : words) free(w);
    words.clear();
  }

  // Fresh settings, and a fresh capture of the messages.
  void reset() {
    release();
    run_reset();
    target_desc_new();
    target_init();
    run_exit_set_streams(tmpfile(), stdout);
  }

  void parse(std::vector<std::string> args) {
    words = {strdup("qaven")};
    for (const std::string &a : args) words.push_back(strdup(a.c_str()));
    opt_parse_args(static_cast<int>(words.size()), words.data());
  }

  // The files of files.file_list as "name" or "name*" when marked to pass debug information.
  static std::string file_names() {
    std::string s;
    for (file_rec *f = files.file_list; f; f = f->next) {
      if (!s.empty()) s += ' ';
      s += f->name;
      if (f->flags & FILE_PASS_DEBUG) s += '*';
    }
    return s;
  }
};

TEST_F(OptTest, LettersReachTheirSettings) {
  struct letter_case {
    const char *id;
    std::vector<std::string> args;
    const char *out, *dsc;   // expected names
    const char *set;         // settings that must be 1: E M p c v e
    int format;
  };
  const letter_case cases[] = {
      {"opt-1.1 defaults", {}, "a.abs", nullptr, "", 1},
      {"opt-1.2 -o and the next word", {"-o", "x.abs"}, "x.abs", nullptr, "", 1},
      {"opt-1.3 -o joined", {"-oX.abs"}, "X.abs", nullptr, "", 1},
      {"opt-1.4 -Mo and the next word", {"-Mo", "x.abs"}, "x.abs", nullptr, "M", 1},
      {"opt-1.5 -M with a width", {"-M200"}, "a.abs", nullptr, "M", 1},
      {"opt-1.6 two letters in a word", {"-vp"}, "a.abs", nullptr, "vp", 1},
      {"opt-1.7 illegal letter then v", {"-xv"}, "a.abs", nullptr, "v", 1},
      {"opt-1.8 plain letters", {"-E", "-cN", "-e", "-t"}, "a.abs", nullptr, "Ecev", 1},
      {"opt-1.9 -d lower-cases", {"-dMy.DSC"}, "a.abs", "my.dsc", "", 1},
      {"opt-1.10 -d and the next word", {"-d", "a.dsc"}, "a.abs", "a.dsc", "", 1},
      {"opt-1.11 description word", {"Tri.Dsc"}, "a.abs", "tri.dsc", "", 1},
      {"opt-1.12 S records", {"-f2"}, "a.sre", nullptr, "", 2},
      {"opt-1.13 Intel hex", {"-f3"}, "a.hex", nullptr, "", 3},
      {"opt-1.14 ELF", {"-f4"}, "a.elf", nullptr, "", 4},
      {"opt-1.15 -o wins over the format's name", {"-f2", "-oout.x"}, "out.x", nullptr, "", 2},
      {"opt-1.16 -err reads on after err", {"-errv"}, "a.abs", nullptr, "v", 1},
      {"opt-1.17 -D takes the rest of the word", {"-Dpv"}, "a.abs", nullptr, "", 1},
      // Nothing after the letter: an empty name, which the default does not replace.
      {"opt-1.18 -o as the last word", {"-v", "-o"}, "", nullptr, "v", 1},
      {"opt-1.19 -d as the last word", {"-v", "-d"}, "a.abs", "", "v", 1},
  };
  for (const letter_case &c : cases) {
    reset();
    parse(c.args);
    EXPECT_STREQ(options.out_name, c.out) << c.id;
    if (c.dsc)
      EXPECT_STREQ(options.dsc_name, c.dsc) << c.id;
    else
      EXPECT_EQ(options.dsc_name, nullptr) << c.id;
    std::string set = c.set;
    auto want = [&](char letter) { return set.find(letter) != std::string::npos ? 1 : 0; };
    EXPECT_EQ(options.preprocess_only, want('E')) << c.id;
    EXPECT_EQ(options.map_enabled, want('M')) << c.id;
    EXPECT_EQ(options.proposal_wanted, want('p')) << c.id;
    EXPECT_EQ(options.no_rom_copy, want('c')) << c.id;
    EXPECT_EQ(options.gen_external_part, 1) << c.id;  // the TriCore set-up's, -N or not
    EXPECT_EQ(msg.verbose_level, want('v')) << c.id;
    EXPECT_EQ(options.remove_on_error, want('e')) << c.id;
    EXPECT_EQ(options.out_format_index, c.format) << c.id;
    EXPECT_NE(run.out_record_size, 0) << c.id;
  }
}

// On the core's own settings, without the TriCore set-up, the external part
// is off until -N turns it on.
TEST_F(OptTest, MinusNTurnsTheExternalPartOn) {
  for (bool minus_n : {false, true}) {
    release();
    run_reset();
    target_desc_new();
    run_exit_set_streams(tmpfile(), stdout);
    parse(minus_n ? std::vector<std::string>{"-N"} : std::vector<std::string>{});
    EXPECT_EQ(options.gen_external_part, minus_n ? 1 : 0) << minus_n;
  }
}

TEST_F(OptTest, DescriptionKeepsTheGivenSpellingForOpening) {
  parse({"-dMy.DSC"});
  EXPECT_STREQ(options.dsc_path, "My.DSC");
}

TEST_F(OptTest, DebugMarks) {
  struct mark_case {
    const char *id;
    std::vector<std::string> args;
    const char *files;   // "*" marks a file that passes its debug information
    int strip_after;     // options.strip_mode after the closing steps
    int warnings;        // W102 count
  };
  const mark_case cases[] = {
      {"opt-2.1 bare -g marks the next file", {"-g", "a.out", "b.out"}, "a.out* b.out",
       STRIP_MARKED, 0},
      {"opt-2.2 bare -g last: left pending", {"a.out", "b.out", "-g"}, "a.out b.out",
       STRIP_PENDING, 0},
      {"opt-2.3 nothing said: left pending", {"a.out", "b.out"}, "a.out b.out", STRIP_PENDING,
       0},
      {"opt-2.4 -s alone", {"a.out", "-s"}, "a.out", STRIP_NONE, 0},
      {"opt-2.5 -g<file> then -s", {"-gb.out", "-s"}, "b.out*", STRIP_NONE, 0},
      {"opt-2.6 -s then -g<file>", {"-s", "-gb.out"}, "b.out", STRIP_NONE, 1},
      {"opt-2.7 two bare -g", {"-g", "a.out", "-g", "b.out"}, "a.out* b.out*", STRIP_MARKED, 0},
      {"opt-2.8 two -g<file>", {"-ga.out", "-gb.out"}, "a.out* b.out", STRIP_MARKED, 1},
      {"opt-2.9 -g<file> lower-cased", {"-gA.OUT"}, "a.out*", STRIP_MARKED, 0},
      {"opt-2.10 -g<file> with two dots", {"-ga.b.out"}, "a.b.out*", STRIP_MARKED, 0},
      {"opt-2.11 -g<file> in a directory", {"-g./x/a.out"}, "./x/a.out*", STRIP_MARKED, 0},
      {"opt-2.12 -vg is a bare -g", {"-vg", "c.out"}, "c.out*", STRIP_MARKED, 0},
      // a macro ending in a joining letter does not swallow the next word
      {"opt-2.13 -em<mac> before a file", {"-emhello", "a.out"}, "a.out", STRIP_PENDING, 0},
      {"opt-2.14 -em<mac>=<def> before a file", {"-emX=ab", "-g", "b.out"}, "b.out*",
       STRIP_MARKED, 0},
      // a g in a macro's name is no -g: nothing is pending for the next file
      {"opt-2.15 -em<mac> with a g before a file", {"-emhug", "a.out", "b.out"}, "a.out b.out", STRIP_PENDING,
       0},
  };
  for (const mark_case &c : cases) {
    reset();
    parse(c.args);
    EXPECT_EQ(file_names(), c.files) << c.id;
    EXPECT_EQ(options.strip_mode, c.strip_after) << c.id;
    EXPECT_EQ(run_exit.warning_count, c.warnings) << c.id;
  }
}

TEST_F(OptTest, InputFileRecords) {
  parse({"Z.OUT", "-ga.out", "m.txt.out"});
  struct want {
    const char *name, *path;
    int kind;
  };
  const want expected[] = {
      {"z.out", "Z.OUT", FILE_KIND_OBJECT},
      {"a.out", "a.out", FILE_KIND_OBJECT},
      {"m.txt.out", "m.txt.out", FILE_KIND_OBJECT},
  };
  file_rec *f = files.file_list;
  for (const want &w : expected) {
    ASSERT_NE(f, nullptr) << w.name;
    EXPECT_STREQ(f->name, w.name);
    EXPECT_STREQ(f->path, w.path);
    EXPECT_EQ(f->kind, w.kind) << w.name;
    f = f->next;
  }
  EXPECT_EQ(f, nullptr);

  char library[] = "Lib.A", other[] = "notes.txt";
  EXPECT_EQ(opt_add_input_file(library)->kind, FILE_KIND_LIBRARY);
  EXPECT_STREQ(library, "lib.a");
  EXPECT_EQ(opt_add_input_file(other)->kind, FILE_KIND_OTHER);
}

TEST_F(OptTest, WarningLevelAndSpaces) {
  struct level_case {
    const char *id;
    std::vector<std::string> args;
    int level, warnings;
  };
  const level_case cases[] = {
      {"opt-4.1 a level", {"-w3"}, 3, 0},
      {"opt-4.2 only while still 8", {"-w5", "-w3"}, 5, 0},
      {"opt-4.3 after 8 given", {"-w8", "-w3"}, 3, 0},
      {"opt-4.4 zero", {"-w0"}, 0, 0},
      {"opt-4.5 negative", {"-w-1"}, 8, 1},
      {"opt-4.6 no number", {"-w"}, 8, 1},
  };
  for (const level_case &c : cases) {
    reset();
    parse(c.args);
    EXPECT_EQ(msg.warning_level, c.level) << c.id;
    EXPECT_EQ(run_exit.warning_count, c.warnings) << c.id;
  }

  reset();
  parse({"-SData", "-S", "code", "-Sx"});
  std::string names;
  for (space_option *s = options.space_options; s; s = s->next) names += std::string(s->name) + ";";
  EXPECT_EQ(names, "Data;code;x;");
}

TEST_F(OptTest, MapWidthReturnsTheDigitsRead) {
  EXPECT_EQ(opt_map_width("200x"), 3);
  EXPECT_EQ(opt_map_width(""), 0);
  EXPECT_EQ(opt_map_width("99999999999999999999"), 20);
  EXPECT_EQ(options.map_enabled, 1);
}

// -M200 widens the symbol lists to 200 columns; -M50 and -M leave them at 132.
TEST_F(OptTest, MapWidthIsRaisedNeverLowered) {
  struct width_case {
    const char *id, *digits;
    int32_t want;
  };
  const width_case cases[] = {
      {"opt-M.1 below 132", "50", 132}, {"opt-M.2 none", "", 132}, {"opt-M.3 zero", "0", 132},
      {"opt-M.4 above", "200", 200},    {"opt-M.5 huge", "99999999999999999999", INT32_MAX},
  };
  for (const width_case &c : cases) {
    reset();
    opt_map_width(c.digits);
    EXPECT_EQ(map.map_width, c.want) << c.id;
  }
  reset();
  opt_map_width("200");
  opt_map_width("150");
  EXPECT_EQ(map.map_width, 200);
}

}  // namespace
