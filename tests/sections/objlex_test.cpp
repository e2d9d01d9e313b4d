// The object byte lexer.
//   objlex-1.*: every first byte's class, and the token of every record,
//               letter, bracket and operator byte
//   objlex-2.*: the fatal first bytes, each with its message and offset
//   objlex-3.*: numbers, block begins and brackets as tokens and values
//   objlex-4.*: streams that end inside a number, a name or raw bytes
//   objlex-5.*: the type-record byte reader
//   objlex-6.*: module ends that send the stream back to the data part

#include <gtest/gtest.h>

#include <cstdio>

#include "ieee695/i3e_exut.h"
#include "run/run_state.h"
#include "obj_test_util.h"
#include "sections/objlex.h"
#include "sections/objval.h"

using namespace objtest;

namespace {

// The classes of the first bytes, range by range.
struct class_range {
  int first, last;
  obj_byte_class cls;
};
const class_range class_ranges[] = {
    {0x00, 0x7F, OBJ_BC_NUMBER},   {0x80, 0x80, OBJ_BC_OMITTED},  {0x81, 0x88, OBJ_BC_NUMBER},
    {0x89, 0x8F, OBJ_BC_BAD_NUMBER}, {0x90, 0x94, OBJ_BC_OPERATOR}, {0x95, 0x9D, OBJ_BC_UNKNOWN},
    {0x9E, 0xB9, OBJ_BC_OPERATOR}, {0xBA, 0xBF, OBJ_BC_BRACKET},  {0xC0, 0xC0, OBJ_BC_BAD_VALUE},
    {0xC1, 0xDA, OBJ_BC_LETTER},   {0xDB, 0xDD, OBJ_BC_BAD_VALUE}, {0xDE, 0xDF, OBJ_BC_NUMBER},
    {0xE0, 0xF2, OBJ_BC_RECORD},   {0xF3, 0xF3, OBJ_BC_UNKNOWN},  {0xF4, 0xF4, OBJ_BC_RECORD},
    {0xF5, 0xF5, OBJ_BC_UNKNOWN},  {0xF6, 0xF9, OBJ_BC_RECORD},   {0xFA, 0xFA, OBJ_BC_UNKNOWN},
    {0xFB, 0xFB, OBJ_BC_RECORD},   {0xFC, 0xFF, OBJ_BC_UNKNOWN},
};

TEST(Objlex, EveryFirstByteHasItsClass) {
  int covered = 0;
  for (const class_range &r : class_ranges) {
    for (int b = r.first; b <= r.last; b++, covered++)
      EXPECT_EQ(objlex_byte_class(b), r.cls) << "objlex-1.1 byte " << std::hex << b;
  }
  EXPECT_EQ(covered, 256);  // the ranges leave no byte out
}

struct token_case {
  int byte;
  int token;
};
const token_case record_tokens[] = {
    {0xE0, OBJ_T_MB}, {0xE1, OBJ_T_ME}, {0xE2, OBJ_T_AS}, {0xE3, OBJ_T_IR}, {0xE4, OBJ_T_LR},
    {0xE5, OBJ_T_SB}, {0xE6, OBJ_T_ST}, {0xE7, OBJ_T_SA}, {0xE8, OBJ_T_NI}, {0xE9, OBJ_T_NX},
    {0xEA, OBJ_T_CO}, {0xEB, OBJ_T_DT}, {0xEC, OBJ_T_AD}, {0xED, OBJ_T_LD}, {0xEE, OBJ_T_EE},
    {0xEF, OBJ_T_EF}, {0xF0, OBJ_T_NN}, {0xF1, OBJ_T_AT}, {0xF2, OBJ_T_TY}, {0xF4, OBJ_T_WX},
    {0xF6, OBJ_T_F6}, {0xF7, OBJ_T_RE}, {0xF9, OBJ_T_BE}, {0xFB, OBJ_T_FB},
    {0xBA, '['}, {0xBB, ']'}, {0xBC, '{'}, {0xBD, '}'}, {0xBE, '('}, {0xBF, ')'},
    {0xC1, OBJ_T_LET_A}, {0xCC, OBJ_T_LET_L}, {0xD9, OBJ_T_LET_Y}, {0xDA, OBJ_T_LET_Z},
    {0x90, OBJ_T_OP_90}, {0x94, OBJ_T_OP_94}, {0x9E, OBJ_T_OP_9E}, {0x9F, OBJ_T_OP_9F},
    {0xA0, OBJ_T_OP_A0}, {0xA5, OBJ_T_OP_A5}, {0xB9, OBJ_T_OP_B9},
};

TEST(Objlex, RecordLetterBracketAndOperatorTokens) {
  for (const token_case &c : record_tokens)
    EXPECT_EQ(objlex_byte_token(c.byte), c.token) << "objlex-1.2 byte " << std::hex << c.byte;
}

// A module of one byte: the lexer meets it first, and the offset is just after it.
TEST(Objlex, FatalFirstBytesNameTheOffsetAfterThem) {
  for (int b = 0; b < 256; b++) {
    const char *code = nullptr, *text = nullptr;
    switch (objlex_byte_class(b)) {
      case OBJ_BC_BAD_NUMBER: code = "F404", text = "Illegal object: Corrupted hex number at offset 0x1"; break;
      case OBJ_BC_UNKNOWN: code = "F402", text = "Illegal object: Unknown command at offset 0x1"; break;
      case OBJ_BC_BAD_VALUE: code = "F406", text = "Illegal object: Unknown hex value at offset 0x1"; break;
      default: continue;
    }
    run_result r = read_module({static_cast<u8>(b)}, 1);
    EXPECT_EQ(r.status, 2) << "objlex-2.1 byte " << std::hex << b;
    ASSERT_FALSE(r.lines.empty()) << "objlex-2.1 byte " << std::hex << b;
    EXPECT_EQ(r.lines.back(), fatal_line(code, text)) << "objlex-2.1 byte " << std::hex << b;
  }
}

TEST(Objlex, UnknownCommandInsideAModuleNamesTheOffsetAfterIt) {
  // MB "TRICORE" "m.out", then F3: it is the 16th byte.
  bytes_t m = hx("E0 07") + tx("TRICORE") + hx("05") + tx("m.out") + hx("F3");
  run_result r = read_module(m, 1);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.lines.back(), fatal_line("F402", "Illegal object: Unknown command at offset 0x10"));
}

// Tokens read straight from a stream.
class LexStream : public ::testing::Test {
 protected:
  void open(const bytes_t &b) {
    bytes_ = b;
    stream_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
    run_set_obj_stream(stream_);
    objlex_begin_module(again);
  }
  void TearDown() override {
    objval_free_all();
    run_set_obj_stream(nullptr);
    if (stream_) fclose(stream_);
    stream_ = nullptr;
  }
  bytes_t bytes_;
  FILE *stream_ = nullptr;
  bool (*again)() = [] { return false; };  // the pass's: the data part is not read again
};

struct number_case {
  const char *id;
  const char *input;
  u16 kind;
  u32 value;
};
const number_case number_cases[] = {
    {"objlex-3.1", "05", 0x8F, 5},          {"objlex-3.2", "82 01 00", 0x82, 256},
    {"objlex-3.3", "DF 01 00", 0x82, 256},  {"objlex-3.4", "DE 07", 0x81, 7},
    {"objlex-3.5", "84 12 34 56 78", 0x84, 0x12345678},
    {"objlex-3.6", "88 00 00 00 01 00 00 00 02", 0x88, 2},
};

// The node a number token's value stands for, taken out of flight.
static EXPR *taken_number(void *value) {
  EXPR *e = objval_take_expr(value);
  EXPECT_EQ(objval_count(), 0u);  // nothing of the number is left in flight
  return e;
}

TEST_F(LexStream, NumbersComeAsNodesOfTheirKind) {
  for (const number_case &c : number_cases) {
    open(hx(c.input));
    void *value;
    EXPECT_EQ(objlex_next_token(&value), OBJ_T_NUMBER) << c.id;
    EXPR *e = taken_number(value);
    ASSERT_NE(e, nullptr) << c.id;
    EXPECT_EQ(e->num.kind, c.kind) << c.id;
    EXPECT_EQ(i3e_num_get_ulong(&e->num), c.value) << c.id;
    i3e_expr_free(e);
    EXPECT_EQ(objlex_next_token(&value), OBJ_T_END) << c.id;
    TearDown();
  }
}

TEST_F(LexStream, OmittedIsANumberOfNoBytes) {
  open(hx("80"));
  void *value;
  EXPECT_EQ(objlex_next_token(&value), OBJ_T_OMITTED);
  EXPR *e = taken_number(value);
  EXPECT_EQ(e->num.kind, 0x80);
  EXPECT_EQ(i3e_num_get_ulong(&e->num), 0u);
  i3e_expr_free(e);
}

TEST_F(LexStream, BlockBeginsByTypeAndOthersCloseABlock) {
  open(hx("F8 05 F8 07 F8 0A F8 00 F8 0B F8 0C F8 FF"));
  const int want[] = {OBJ_T_BB5, OBJ_T_BE, OBJ_T_BB10, OBJ_T_BB0, OBJ_T_BB11, OBJ_T_BE, OBJ_T_BE, OBJ_T_END};
  void *value;
  for (int t : want) EXPECT_EQ(objlex_next_token(&value), t);
}

TEST_F(LexStream, BracketsLeaveNoNodeAndLettersGiveTheirByte) {
  open(hx("BE C9 A5"));
  void *value;
  EXPECT_EQ(objlex_next_token(&value), '(');
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(objval_count(), 0u);
  EXPECT_EQ(objlex_next_token(&value), OBJ_T_LET_I);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(value), 0xC9u);
  EXPECT_EQ(objlex_next_token(&value), OBJ_T_OP_A5);
  EXPECT_EQ(static_cast<EXPR *>(value)->op.kind, I3E_OP_ADD);
  EXPECT_EQ(objval_count(), 1u);  // the operator node, in flight until taken
}

TEST_F(LexStream, ALongStreamIsReadToItsEnd) {
  // Well past the lexer's first buffer: every byte still comes, in order.
  bytes_t b;
  for (int i = 0; i < 200000; i++) b.push_back(static_cast<u8>(i % 0x80));
  open(b);
  void *value;
  int i = 0;
  for (; objlex_next_token(&value) == OBJ_T_NUMBER; i++) {
    EXPR *e = objval_take_expr(value);
    ASSERT_EQ(e->num.value[7], i % 0x80) << "byte " << i;
    i3e_expr_free(e);
  }
  EXPECT_EQ(i, 200000);
  EXPECT_EQ(objlex_offset(), 200000u);
  EXPECT_EQ(objlex_bytes_left(), 0u);
}

TEST_F(LexStream, ModuleEndBeforeTheDataPartIsTheEnd) {
  // A pass that would read the data part again, but no data part of this
  // module has begun: nothing to read again, and the pass is not asked.
  again = [] {
    ADD_FAILURE() << "asked without a data part";
    return true;
  };
  open(hx("E1 E1"));
  void *value;
  EXPECT_EQ(objlex_next_token(&value), OBJ_T_ME);
  EXPECT_EQ(objlex_next_token(&value), OBJ_T_ME);
  EXPECT_EQ(objlex_next_token(&value), OBJ_T_END);
}

// Processes the pass still wants the data part for, asked at each module end.
int processes_left;

TEST_F(LexStream, ModuleEndSendsTheStreamBackOncePerProcess) {
  // objlex-6.1: each module end while the pass wants the data part again
  // goes back to its start, an empty data part included (module ends
  // straight after one another); the last one is the token.
  struct restart_case {
    const char *input;
    long data_part;            // offset of the data part
    int processes;             // times the pass wants the data part again
    u32 ends;                  // module ends met, the pass asked at each
    std::vector<int> tokens;   // up to the end of the stream
  } cases[] = {
      {"E1", 0, 2, 3, {OBJ_T_ME, OBJ_T_END}},
      {"E1 07", 0, 1, 2, {OBJ_T_ME, OBJ_T_NUMBER, OBJ_T_END}},
      {"07 E1", 0, 2, 3, {OBJ_T_NUMBER, OBJ_T_NUMBER, OBJ_T_NUMBER, OBJ_T_ME, OBJ_T_END}},
      {"BE E1", 0, 1, 2, {'(', '(', OBJ_T_ME, OBJ_T_END}},
      {"BE E1", 1, 1, 2, {'(', OBJ_T_ME, OBJ_T_END}},
      {"E1", 1, 1, 1, {OBJ_T_END}},  // the data part starts at the end of the stream
  };
  again = [] { return processes_left-- > 0; };
  for (const restart_case &c : cases) {
    open(hx(c.input));
    objlex.data_part_offset = c.data_part;
    objlex.process_index = 0;
    processes_left = c.processes;
    std::vector<int> tokens;
    void *value;
    do {
      tokens.push_back(objlex_next_token(&value));
      objval_free_all();
    } while (tokens.back() != OBJ_T_END && tokens.size() < 20);
    EXPECT_EQ(tokens, c.tokens) << c.input;
    EXPECT_EQ(objlex.process_index, c.ends) << c.input;
    EXPECT_EQ(processes_left, c.processes - static_cast<int>(c.ends)) << c.input;
    TearDown();
  }
}

// The stream ends inside a number (F404), a name or a block's type byte
// (F412 with the file's size).
struct cut_case {
  const char *id;
  bytes_t module;
  const char *code;
  const char *text;
};

TEST(Objlex, StreamsThatEndInsideAnItem) {
  const cut_case cases[] = {
      {"objlex-4.1", hx("E0 82 01"), "F404", "Illegal object: Corrupted hex number at offset 0x3"},
      {"objlex-4.2", hx("E0 05") + tx("ab"), "F412", "Illegal object, offset 0x4"},
      {"objlex-4.3", hx("E0 DF 01"), "F404", "Illegal object: Corrupted hex number at offset 0x3"},
      {"objlex-4.4", hx("E0 F8"), "F412", "Illegal object, offset 0x2"},
  };
  for (const cut_case &c : cases) {
    run_result r = read_module(c.module, 1);
    EXPECT_EQ(r.status, 2) << c.id;
    ASSERT_FALSE(r.lines.empty()) << c.id;
    EXPECT_EQ(r.lines.back(), fatal_line(c.code, c.text)) << c.id;
  }
}

struct byte_case {
  const char *id;
  const char *input;
  std::vector<int> want;  // the bytes returned, -1 last
  int next;               // the stream's next byte afterwards, -1 at its end
};
const byte_case byte_cases[] = {
    {"objlex-5.1", "84 00 00 01 23", {0x82, 0x01, 0x23, -1}, -1},
    {"objlex-5.2", "82 00 7F", {0x7F, -1}, -1},
    {"objlex-5.3", "81 00", {0x80, -1}, -1},
    {"objlex-5.4", "C9", {-1}, 0xC9},
    {"objlex-5.5", "05 A5 CE 03 D4 82 01 00 E6", {0x05, 0xA5, 0xCE, 0x03, 0xD4, 0x82, 0x01, 0x00, -1}, 0xE6},
    {"objlex-5.6", "81 80", {0x81, 0x80, -1}, -1},
    {"objlex-5.7", "80 DE 05", {0x80, -1}, 0xDE},
};

TEST_F(LexStream, TypeBodiesComeInTheirShortestForm) {
  for (const byte_case &c : byte_cases) {
    open(hx(c.input));
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(objlex_next_byte(), c.want[i]) << c.id << " byte " << i;
    int next = -1;
    if (objlex_bytes_left()) {
      u8 byte;
      objlex_read_raw(&byte, 1);
      next = byte;
    }
    EXPECT_EQ(next, c.next) << c.id;
    TearDown();
  }
}

}  // namespace
