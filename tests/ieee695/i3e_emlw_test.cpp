// Byte emitter tests.
//   emlw-1.*: numbers, letters, function codes, record tokens and names, byte for byte
//   emlw-2.*: expressions in postfix form, in both dialects, pair nodes and sized indexes
//   emlw-3.*: the repeated-LR rule and counting mode
//   emlw-4.*: write errors stop the emitter at the failing byte
//   emlw-5.*: consistency checks
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "i3e_emlw_sink.h"
#include "ieee695/i3e_exp.h"

namespace {

using bytes = std::vector<u8>;
using emit_call = std::function<int(FILE *)>;

struct emit_case {
  const char *id;
  emit_call emit;
  bytes want;
};

bytes name_bytes(bytes prefix, size_t length) {
  prefix.insert(prefix.end(), length, 'n');
  return prefix;
}

class EmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_reset();
    i3e_mufom_init(sizeof(MUFOM), i3e_default_exit, 1, nullptr, nullptr);
  }
  void TearDown() override { run_reset(); }

  // Each case written to the sink and counted with a null stream: the same
  // bytes, and the same count both ways.
  void check(const std::vector<emit_case> &cases) {
    for (const emit_case &c : cases) {
      mem_sink sink;
      int written = c.emit(sink.stream);
      EXPECT_EQ(sink.bytes, c.want) << c.id;
      EXPECT_EQ(written, static_cast<int>(c.want.size())) << c.id;
      EXPECT_EQ(c.emit(nullptr), static_cast<int>(c.want.size())) << c.id << " counted";
      EXPECT_EQ(sink.bytes.size(), c.want.size()) << c.id << ": counting wrote";
      i3e_emit_command(I3E_TOK_ME, sink.stream);  // ends any open LR on this stream
    }
  }
};

emit_call num16(u32 v) { return [v](FILE *s) { return i3e_emit_num16(v, s); }; }
emit_call num32(u32 v) { return [v](FILE *s) { return i3e_emit_num32(v, s); }; }
emit_call command(int t) { return [t](FILE *s) { return i3e_emit_command(t, s); }; }
emit_call name(const std::string *text) {
  return [text](FILE *s) { return i3e_emit_name(text ? text->c_str() : nullptr, s); };
}

TEST_F(EmitTest, NumbersAndLetters) {
  check({
      {"emlw-1.1", num16(0), {0x00}},
      {"emlw-1.2", num16(127), {0x7F}},
      {"emlw-1.3", num16(128), {0x81, 0x80}},
      {"emlw-1.4", num16(255), {0x81, 0xFF}},
      {"emlw-1.5", num16(300), {0x82, 0x01, 0x2C}},
      {"emlw-1.6", num16(0xFFFF), {0x82, 0xFF, 0xFF}},
      {"emlw-1.7", num16(0x12345), {0x82, 0x23, 0x45}},
      {"emlw-1.8", num16(static_cast<u32>(static_cast<i16>(-2))), {0x82, 0xFF, 0xFE}},
      {"emlw-1.8a", num16(0xFFFF0010), {0x82, 0x00, 0x10}},  // sized by the whole value
      {"emlw-1.8b", num16(0xFFFF0000), {0x82, 0x00, 0x00}},
      {"emlw-1.9", num32(127), {0x7F}},
      {"emlw-1.10", num32(200), {0x81, 0xC8}},
      {"emlw-1.11", num32(0x1234), {0x82, 0x12, 0x34}},
      {"emlw-1.12", num32(0xFFFFFF), {0x83, 0xFF, 0xFF, 0xFF}},
      {"emlw-1.13", num32(0x1000000), {0x84, 0x01, 0x00, 0x00, 0x00}},
      {"emlw-1.14", num32(0xFFFFFFFF), {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"emlw-1.15", [](FILE *s) { return i3e_emit_letter('R', s); }, {0xD2}},
      {"emlw-1.16", [](FILE *s) { return i3e_emit_letter('n', s); }, {0xCE}},
      {"emlw-1.17", [](FILE *s) { return i3e_emit_function(0x90, s); }, {0x90}},
      {"emlw-1.18", [](FILE *s) { return i3e_emit_function(0xBF, s); }, {0xBF}},
  });
}

TEST_F(EmitTest, RecordTokens) {
  // Every token and its record byte, with the block type of the BB tokens.
  const bytes record = {0xE0, 0xEC, 0xE2, 0xF1, 0xF0, 0xE6, 0xE7, 0xE8, 0xE9, 0xF4, 0xE5,
                        0xED, 0xE3, 0xE4, 0xF7, 0xE1, 0xEE, 0xEF, 0xF8, 0xF8, 0xF8, 0xF8,
                        0xF8, 0xF8, 0xF8, 0xF9, 0xF2, 0xF8, 0xEA, 0xEB, 0xF8, 0xF6, 0xFB};
  const int block[] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, 1,  3,  4,  5,  6,  10, 11, -1, -1, 2,  -1, -1, 0,  -1, -1};
  std::vector<emit_case> cases;
  std::vector<std::string> ids;
  for (int token = 257; token <= 289; token++) ids.push_back("emlw-1.t" + std::to_string(token));
  for (int token = 257; token <= 289; token++) {
    bytes want = {record[token - 257]};
    if (block[token - 257] >= 0) want.push_back(static_cast<u8>(block[token - 257]));
    cases.push_back({ids[token - 257].c_str(), command(token), want});
  }
  check(cases);
}

TEST_F(EmitTest, Names) {
  const std::string empty, abc = "abc", n127(127, 'n'), n128(128, 'n'), n200(200, 'n'),
                           n255(255, 'n'), n256(256, 'n'), n300(300, 'n'), n65535(65535, 'n');
  check({
      {"emlw-1.20", name(nullptr), {0x00}},
      {"emlw-1.21", name(&empty), {0x00}},
      {"emlw-1.22", name(&abc), {0x03, 'a', 'b', 'c'}},
      {"emlw-1.23", name(&n127), name_bytes({0x7F}, 127)},
      {"emlw-1.24", name(&n128), name_bytes({0xDE, 0x80}, 128)},
      {"emlw-1.25", name(&n200), name_bytes({0xDE, 0xC8}, 200)},
      {"emlw-1.26", name(&n255), name_bytes({0xDE, 0xFF}, 255)},
      {"emlw-1.27", name(&n256), name_bytes({0xDF, 0x01, 0x00}, 256)},
      {"emlw-1.28", name(&n300), name_bytes({0xDF, 0x01, 0x2C}, 300)},
      {"emlw-1.29", name(&n65535), name_bytes({0xDF, 0xFF, 0xFF}, 65535)},
  });
}

// Expressions are built on the expression stack as the object reader builds
// them; each test frees what it made.
class ExprTest : public EmitTest {
 protected:
  std::vector<EXPR *> made;
  void TearDown() override {
    for (EXPR *e : made) i3e_expr_free(e);
    EmitTest::TearDown();
  }
  EXPR *pop() {
    made.push_back(i3e_exp_pop());
    return made.back();
  }
  // A number node of the given kind and significant bytes.
  EXPR *number(u16 kind, bytes value) {
    EXPR *e = i3e_expr_new();
    e->num.kind = kind;
    std::copy(value.begin(), value.end(), e->num.value + 8 - value.size());
    made.push_back(e);
    return e;
  }
  emit_call expr(const EXPR *e) { return [e](FILE *s) { return i3e_emit_expr(e, s); }; }
  emit_call sized(const EXPR *e) { return [e](FILE *s) { return i3e_emit_expr_sized(e, s); }; }
};

TEST_F(ExprTest, NumbersInBothDialects) {
  bytes ones(8, 0xFF);
  EXPR *minus1 = number(0x88, ones);
  EXPR *five = number(I3E_NUM_SHORT, {5});
  EXPR *empty = number(0x80, {});
  EXPR *lead0 = number(0x82, {0x00, 0x05});
  EXPR *three = number(0x83, {0x12, 0x34, 0x56});
  EXPR *five_bytes = number(0x85, {0x01, 0x02, 0x03, 0x04, 0x05});
  check({
      {"emlw-2.1", expr(minus1), {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"emlw-2.2", expr(five), {0x05}},
      {"emlw-2.3", expr(empty), {0x80}},
      {"emlw-2.4", expr(lead0), {0x82, 0x00, 0x05}},
      {"emlw-2.5", expr(five_bytes), {0x85, 0x01, 0x02, 0x03, 0x04, 0x05}},
      {"emlw-2.6", expr(nullptr), {}},
  });
  i3e_set_ieee_mode(1);
  check({
      {"emlw-2.7", expr(minus1), {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"emlw-2.8", expr(five_bytes), {0x84, 0x02, 0x03, 0x04, 0x05}},
      {"emlw-2.9", expr(three), {0x83, 0x12, 0x34, 0x56}},
      {"emlw-2.10", expr(five), {0x05}},
  });
}

TEST_F(ExprTest, PostfixForms) {
  i3e_exp_push_var('R', 2);  // R2 + 16
  i3e_exp_push_ushort(16);
  i3e_exp_push_operator(I3E_OP_ADD);
  EXPR *sum = pop();

  i3e_exp_push_var('P', 1);  // P1 + 0x1234, the value of an AS P1 record
  i3e_exp_push_ushort(0x1234);
  i3e_exp_push_operator(I3E_OP_ADD);
  EXPR *advance = pop();

  i3e_exp_push_var('X', 35);  // X35 - 4, an LR item
  i3e_exp_push_ushort(4);
  i3e_exp_push_operator(I3E_OP_SUB);
  EXPR *item = pop();

  i3e_exp_push_var('X', 5);  // X5 duplicated, both copies summed
  i3e_exp_push_operator(I3E_OP_DUP);
  i3e_exp_push_operator(I3E_OP_ADD);
  EXPR *dup = pop();

  i3e_exp_push_var('X', 1);  // X1, X2 exchanged, then X1 - X2 of the exchanged pair
  i3e_exp_push_var('X', 2);
  i3e_exp_push_operator(I3E_OP_EXCHANGE);
  i3e_exp_push_operator(I3E_OP_SUB);
  EXPR *exchange = pop();

  i3e_exp_push_ushort(1);  // a three-operand node: its list node writes no byte
  i3e_exp_push_ushort(2);
  i3e_exp_push_ushort(3);
  i3e_exp_push_operator(I3E_OP_CHECK);
  EXPR *check3 = pop();

  i3e_exp_push_ushort(7);  // a unary operator
  i3e_exp_push_operator(I3E_OP_NEG);
  EXPR *neg = pop();

  check({
      {"emlw-2.11", expr(sum), {0xD2, 0x02, 0x10, 0xA5}},
      {"emlw-2.12",
       [advance](FILE *s) {
         return i3e_emit_command(I3E_TOK_AS, s) + i3e_emit_letter('P', s) + i3e_emit_num32(1, s) +
                i3e_emit_expr(advance, s);
       },
       {0xE2, 0xD0, 0x01, 0xD0, 0x01, 0x82, 0x12, 0x34, 0xA5}},
      {"emlw-2.13",
       [item](FILE *s) {
         return i3e_emit_command(I3E_TOK_LR, s) + i3e_emit_function(I3E_OP_LR_OPEN, s) +
                i3e_emit_expr(item, s) + i3e_emit_function(I3E_OP_LR_CLOSE, s);
       },
       {0xE4, 0xBE, 0xD8, 0x23, 0x04, 0xA6, 0xBF}},
      {"emlw-2.14", expr(dup), {0xD8, 0x05, 0x93, 0xA5}},
      {"emlw-2.15", expr(exchange), {0xD8, 0x01, 0xD8, 0x02, 0x94, 0xA6}},
      {"emlw-2.16", expr(check3), {0x01, 0x02, 0x03, 0xB5}},
      {"emlw-2.17", expr(neg), {0x07, 0xA3}},
  });
}

TEST_F(ExprTest, ReferencesTakeTheirRecordsLetterAndIndex) {
  // A reference made to N40 whose record has since become X77. The record is
  // local, so no table of the library changes; the node goes back by hand.
  MUFOM moved{};
  moved.letter_code = 0xD8;
  moved.index = 77;
  moved.ref_count = 2;
  EXPR *ref = i3e_expr_new();
  ref->op.kind = 0xCE;
  ref->op.index = 40;
  ref->op.var = &moved;

  i3e_exp_push_var('R', 5);  // a plain reference: its letter and index
  EXPR *bare = pop();

  i3e_exp_push_var('R', 5);
  i3e_exp_set_top_width(2);
  EXPR *wide = pop();

  check({
      {"emlw-2.20", expr(ref), {0xD8, 0x4D}},
      {"emlw-2.21", expr(bare), {0xD2, 0x05}},
      {"emlw-2.22", expr(wide), {0xD2, 0x05}},
      {"emlw-2.23", sized(wide), {0xD2, 0x82, 0x00, 0x05}},
      {"emlw-2.24", sized(bare), {0xD2, 0x05}},
  });
  i3e_expr_release(ref);
}

TEST_F(EmitTest, RepeatedLrContinuesOneRecord) {
  struct step {
    int token;  // 0: a number item (not a command)
    bool other; // on the second stream
    int want;   // result
  };
  struct lr_case {
    const char *id;
    std::vector<step> steps;
    bytes want_first, want_second;
  };
  const int LR = I3E_TOK_LR, LD = I3E_TOK_LD;
  const lr_case cases[] = {
      {"emlw-3.1", {{LR, false, 1}, {LR, false, 1}}, {0xE4}, {}},
      {"emlw-3.2", {{LR, false, 1}, {LD, false, 1}, {LR, false, 1}}, {0xE4, 0xED, 0xE4}, {}},
      {"emlw-3.3", {{LR, false, 1}, {0, false, 1}, {LR, false, 1}, {0, false, 1}}, {0xE4, 0x07, 0x07}, {}},
      // One stream is remembered at a time: an LR elsewhere is always written.
      {"emlw-3.4",
       {{LR, false, 1}, {LR, true, 1}, {LR, true, 1}, {LR, false, 1}},
       {0xE4},
       {0xE4, 0xE4}},
      // A command on another stream leaves the open record alone.
      {"emlw-3.5", {{LR, false, 1}, {LD, true, 1}, {LR, false, 1}}, {0xE4}, {0xED}},
  };
  for (const lr_case &c : cases) {
    mem_sink sink;
    sink.other = fopen("/dev/null", "wb");
    for (const step &st : c.steps) {
      FILE *s = st.other ? sink.other : sink.stream;
      int got = st.token ? i3e_emit_command(st.token, s) : i3e_emit_num32(7, s);
      EXPECT_EQ(got, st.want) << c.id;
    }
    EXPECT_EQ(sink.bytes, c.want_first) << c.id;
    EXPECT_EQ(sink.other_bytes, c.want_second) << c.id;
    i3e_emit_command(I3E_TOK_ME, sink.stream);
    i3e_emit_command(I3E_TOK_ME, sink.other);
    fclose(sink.other);
  }
}

TEST_F(EmitTest, CountingLeavesTheLrMemoryAlone) {
  mem_sink sink;
  EXPECT_EQ(i3e_emit_command(I3E_TOK_LR, nullptr), 1);
  EXPECT_EQ(i3e_emit_command(I3E_TOK_LR, nullptr), 1);
  EXPECT_EQ(i3e_emit_command(I3E_TOK_LR, sink.stream), 1);  // written: counting set nothing
  EXPECT_EQ(i3e_emit_command(I3E_TOK_LD, nullptr), 1);       // counting cleared nothing
  EXPECT_EQ(i3e_emit_command(I3E_TOK_LR, sink.stream), 1);
  EXPECT_EQ(sink.bytes, bytes({0xE4}));
  i3e_emit_command(I3E_TOK_ME, sink.stream);
}

TEST_F(EmitTest, WriteErrorStopsAtTheFailingByte) {
  const std::string abc = "abc";
  struct fail_case {
    const char *id;
    emit_call emit;
    long accepted;  // bytes the sink takes before it fails
    bytes want;     // what stays written
  };
  const fail_case cases[] = {
      {"emlw-4.1", num32(0x123456), 2, {0x83, 0x12}},
      {"emlw-4.2", num16(5), 0, {}},
      {"emlw-4.3", name(&abc), 2, {0x03, 'a'}},
      {"emlw-4.4", command(I3E_TOK_BB3), 1, {0xF8}},
      {"emlw-4.5", [](FILE *s) { return i3e_emit_letter('X', s); }, 0, {}},
  };
  for (const fail_case &c : cases) {
    mem_sink sink;
    sink.fail_after = c.accepted;
    EXPECT_EQ(c.emit(sink.stream), 0) << c.id;
    EXPECT_EQ(sink.bytes, c.want) << c.id;
  }
  // A byte of 0xFF is written, not taken for an error.
  mem_sink sink;
  EXPECT_EQ(i3e_emit_num32(0xFFFFFFFF, sink.stream), 5);
}

TEST_F(ExprTest, WriteErrorInsideAnExpression) {
  i3e_exp_push_var('R', 2);
  i3e_exp_push_ushort(0x1234);
  i3e_exp_push_operator(I3E_OP_ADD);
  EXPR *sum = pop();
  for (long accepted = 0; accepted < 5; accepted++) {
    mem_sink sink;
    sink.fail_after = accepted;
    EXPECT_EQ(i3e_emit_expr(sum, sink.stream), 0) << accepted;
    EXPECT_EQ(sink.bytes.size(), static_cast<size_t>(accepted));
  }
}

TEST_F(EmitTest, FailedLrIsNotRemembered) {
  mem_sink sink;
  sink.fail_after = 0;
  EXPECT_EQ(i3e_emit_command(I3E_TOK_LR, sink.stream), 0);
  sink.fail_after = -1;
  EXPECT_EQ(i3e_emit_command(I3E_TOK_LR, sink.stream), 1);
  EXPECT_EQ(i3e_emit_command(I3E_TOK_LR, sink.stream), 1);
  EXPECT_EQ(sink.bytes, bytes({0xE4}));
  i3e_emit_command(I3E_TOK_ME, sink.stream);
}

using EmitDeathTest = ExprTest;

TEST_F(EmitDeathTest, ConsistencyChecks) {
  const char *line = ", file i3e_emlw, line [0-9]+";
  EXPECT_EXIT(i3e_emit_function(0x8F, nullptr), ::testing::ExitedWithCode(3),
              std::string("Assertion failed: operation < 0xc0 && operation >= 0x90") + line);
  EXPECT_EXIT(i3e_emit_function(0xC0, nullptr), ::testing::ExitedWithCode(3), "operation < 0xc0");
  EXPECT_EXIT(i3e_emit_command(256, nullptr), ::testing::ExitedWithCode(3),
              std::string("Assertion failed: token >= I3E_TOK_FIRST && token <= I3E_TOK_LAST") + line);
  EXPECT_EXIT(i3e_emit_command(290, nullptr), ::testing::ExitedWithCode(3), "I3E_TOK_LAST");
  const std::string too_long(65536, 'n');
  EXPECT_EXIT(i3e_emit_name(too_long.c_str(), nullptr), ::testing::ExitedWithCode(3),
              std::string("Assertion failed: length <= 0xFFFF") + line);
  EXPR *user = number(0x8F, {0});
  user->op.kind = EXPR_USER;
  EXPECT_EXIT(i3e_emit_expr(user, nullptr), ::testing::ExitedWithCode(3),
              std::string("Assertion failed: 0") + line);
  user->op.kind = 0x89;  // no number has nine bytes
  EXPECT_EXIT(i3e_emit_expr(user, nullptr), ::testing::ExitedWithCode(3), "Assertion failed: 0");
  user->num.kind = I3E_NUM_SHORT;
}

} // namespace
