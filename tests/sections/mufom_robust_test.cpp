// Malformed input: whatever the bytes, a read ends with a status of the run
// and, when it is not 0, a numbered message; and it leaves nothing behind.
//   robust-1.*: every proper prefix of a module with every part
//   robust-2.*: the writer's damaged forms
//   robust-3.*: seeded random changes of bytes
//   robust-4.*: a read leaves no state: the same module reads the same way again
//   robust-5.*: reads ended by the actions themselves leave nothing behind
//               either (names too long to be held in place, checked under the
//               sanitizers' leak detection)

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "modwriter/modwriter.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "obj_test_util.h"
#include "run_setup.h"
#include "sections/objval.h"

using namespace objtest;

namespace {

// A module with every part, every debug block and every data item.
mw_module full_module() {
  mw_module m;
  m.name = "m.out";
  m.comments = {{53, "lab"}};
  m.date = std::vector<u64>{1952, 9, 15, 10, 15, 0};
  m.sections = {
      {.name = "code", .letters = "RXY3", .align = 2, .size = 15, .bytes = {1, 2, 3, 4}},  // the LR items too
      {.name = "data", .letters = "WB", .mau_bits = 16, .page = 0x40, .odd = true, .size = 0x10, .address = 0x100},
  };
  m.externals = {{.name = "ext", .attr = mw_attr{.values = {mw_num(2)}}, .wx = true, .wx_size = 6}};
  m.publics = {
      {.name = "main", .value = {mw_var('L', 1), mw_num(4), mw_op(MW_ADD)}},
      {.name = "tbl", .index = 7, .attr = mw_attr{.type = 0x20, .values = {mw_num(0x1234), mw_num(5, 4)}}},
      start_public({mw_var('L', 1)}),
  };
  mw_block global = mw_bb2("g");
  global.add(mw_nn(40, "gname")).add(mw_ty(0x101, {mw_num(5), mw_var('T', 0x101)}));
  mw_block types = mw_bb1("t");
  types.add(mw_ty(0x102, {mw_num(1)}));
  mw_block fn = mw_bb4("f", {mw_num(1), mw_num(2)}, {mw_num(0x10)});
  fn.add(mw_nn(8, "local")).add(mw_as('N', 8, {mw_num(3)}));
  fn.add(mw_bb6("inner", {mw_num(0)}, {mw_num(0x20)}));
  mw_block mod = mw_bb3("mod", {mw_num(5)});
  mod.add(fn).add(mw_at('I', 7, 0x101, {mw_num(1), mw_num(2), mw_num(3)}));
  mw_block lines = mw_bb5("lines", {1, 2});
  lines.add(mw_as('H', 1, {mw_num(10)})).add(mw_as('Q', 2, {mw_num(20)})).add(mw_at('Q', 2, {}, {mw_num(4)}));
  mw_block asm_block = mw_bb10("asm", "tool", 3, {mw_name("x"), mw_num(1), mw_num(2)});
  asm_block.add(mw_bb11("code", 1, 1, {mw_var('L', 1)}, {mw_num(4)}));
  m.debug = {global, types, mod, lines, asm_block, mw_bb0()};
  // Only the absolute section has its address in pass 2 until binding
  // gives the others theirs; a weak external never folds.
  m.data = {mw_lr({
      mw_lr_value({mw_var('L', 2), mw_num(4), mw_op(MW_SUB)}),
      mw_lr_bytes({0xAA}),
      mw_lr_value({mw_var('L', 2)}, 2),
      mw_lr_bracket({mw_num(0x123456789)}),
  })};
  m.start = {mw_var('I', 1)};
  return m;
}

const std::regex numbered("qaven [EFW][0-9]{3} \\([0-9]\\) m\\.out: .*");

// A status of the run; not 0: an E or F message, the last message numbered
// (the names listed under a message are indented below it).
void expect_reported(const run_result &r, const std::string &what) {
  EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << what << ": status " << r.status;
  if (r.status != 0) {
    auto last = std::find_if(r.lines.rbegin(), r.lines.rend(), [](const std::string &l) { return l.rfind(' ', 0) != 0; });
    ASSERT_NE(last, r.lines.rend()) << what;
    EXPECT_TRUE(std::regex_match(*last, numbered)) << what << ": " << *last;
  }
  EXPECT_EQ(objval_count(), 0u) << what;
  EXPECT_EQ(files.file_list, nullptr) << what;
}

// The modules' blank section is cleared by no copy table: W125, which these
// tests do not look at, is suppressed once the description has begun the run.
class Robust : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_description();
    msg_suppress_warning(125);
  }
  void TearDown() override { run_reset(); }
};

TEST_F(Robust, TheFullModuleReadsClean) {
  for (int passes : {1, 2}) {
    run_result r = read_module(mw_write(full_module()), passes);
    EXPECT_EQ(r.status, 0) << r.joined();
    EXPECT_EQ(r.joined(), "");
  }
}

TEST_F(Robust, EveryProperPrefix) {
  bytes_t full = mw_write(full_module());
  for (int passes : {1, 2})
    for (size_t n = 0; n < full.size(); n++)
      expect_reported(read_module(mw_cut(full, n), passes), "robust-1.1 prefix " + std::to_string(n) + " pass " + std::to_string(passes));
}

TEST_F(Robust, TheWritersDamagedForms) {
  std::vector<mw_rec> base = mw_records(full_module());
  std::vector<std::pair<std::string, std::vector<mw_rec>>> forms;
  // A wrong record code in place of each record in turn.
  for (int code : {0xF3, 0xFC, 0xE3, 0xE0, 0xE1, 0xF9, 0xC0})
    for (size_t i = 0; i < base.size(); i += 3) {
      std::vector<mw_rec> r = base;
      r[i].code = code;
      forms.push_back({"code " + std::to_string(code) + " at " + std::to_string(i), r});
    }
  // Records moved out of place.
  for (size_t from = 0; from < base.size(); from += 2)
    for (size_t to : {size_t{0}, base.size() / 2, base.size() - 1}) {
      std::vector<mw_rec> r = base;
      mw_move(r, from, to);
      forms.push_back({"move " + std::to_string(from) + " to " + std::to_string(to), r});
    }
  // A wrong processor, other unit sizes, a deep expression, a name past the end.
  mw_module m = full_module();
  m.processor = "ARM";
  forms.push_back({"processor", mw_records(m)});
  for (u64 bits : {u64{7}, u64{16}, u64{256}}) {
    m = full_module();
    m.mau_bits = bits;
    m.maus_per_address = bits == 16 ? 2 : 12;
    forms.push_back({"units " + std::to_string(bits), mw_records(m)});
  }
  m = full_module();
  m.publics[0].value = mw_deep_expr(600);
  forms.push_back({"parser stack", mw_records(m)});
  std::vector<mw_rec> r = base;
  r.push_back(mw_record(MW_NN, {mw_num(1), mw_name_declared("abc", 300)}));
  forms.push_back({"name past the end", r});
  for (const auto &[name, recs] : forms)
    for (int passes : {1, 2}) expect_reported(read_module(mw_write_records(recs).bytes, passes), "robust-2 " + name);
}

TEST_F(Robust, SeededRandomChanges) {
  bytes_t full = mw_write(full_module());
  std::mt19937 random(20261216);
  for (int round = 0; round < 1500; round++) {
    bytes_t b = full;
    int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; k++) {
      size_t at = random() % b.size();
      switch (random() % 4) {
        case 0: b[at] = static_cast<u8>(random()); break;                 // a byte replaced
        case 1: b[at] ^= static_cast<u8>(1u << (random() % 8)); break;   // a bit flipped
        case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<u8>(random())); break;
      }
    }
    for (int passes : {1, 2})
      expect_reported(read_module(b, passes), "robust-3.1 round " + std::to_string(round) + " pass " + std::to_string(passes));
    if (HasFailure()) break;
  }
}

TEST_F(Robust, AReadLeavesNothingBehind) {
  bytes_t full = mw_write(full_module());
  run_result first = read_module(full, 2);
  // A fatal read, a read with errors and a different module between.
  read_module(mw_cut(full, full.size() / 2), 2);
  mw_module other = full_module();
  other.name = "x.out";
  other.processor = "TRICORE2";
  other.mau_bits = 16;
  read_module(mw_write(other), 2);
  run_result again = read_module(full, 2);
  EXPECT_EQ(again.status, first.status);
  EXPECT_EQ(again.joined(), first.joined());
  EXPECT_EQ(files.cur_file, nullptr);
}

// Pass 2 meets a section of index 0, or a public (with -N) qualified by a
// module that is no input file: the run ends in the reader's own actions,
// with long names in play.
TEST_F(Robust, FatalEndsInTheActionsLeaveNothingBehind) {
  const std::string long_name(40, 's');
  mw_module m;
  m.name = "m.out";
  m.sections = {{.name = long_name, .letters = "R", .bytes = {1, 2}}};
  std::vector<mw_rec> recs = mw_records(m);
  recs[mw_find(recs, MW_ST)].fields[0] = mw_num(0);
  bytes_t zero = mw_write_records(recs).bytes;
  run_result r = read_module(zero, 1);
  EXPECT_EQ(r.status, 0) << "robust-5.1 " << r.joined();
  r = read_module(zero, 2);
  EXPECT_EQ(r.status, 2) << "robust-5.2";
  EXPECT_EQ(r.joined(), fatal_line("F413", "Illegal object") + "\n") << "robust-5.2";
  expect_reported(r, "robust-5.2");

  m.sections[0].name = "code";
  m.publics = {{.name = long_name + ".out:x", .value = {mw_var('L', 1), mw_num(1), mw_op(MW_ADD)}}};
  setup::option("-N");  // the publics are the library's
  r = read_module(mw_write(m), 2);
  EXPECT_EQ(r.status, 2) << "robust-5.3";
  EXPECT_EQ(r.joined(), fatal_line("F413", "Illegal object") + "\n") << "robust-5.3";
  expect_reported(r, "robust-5.3");
}

}  // namespace
