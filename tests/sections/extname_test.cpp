// External names, value lists, and numbers in byte buffers.
//   extname-1.*: the hash, one record per name, many names
//   extname-2.*: the members of value lists
//   extname-3.*: the section an expression refers to
//   extname-4.*: the number readers and writers, values as MAU bytes

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "ieee695/expr_nodes.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/extname.h"
#include "sections/mufom_act.h"
#include "tools/modwriter/mw_bytes.h"

namespace {

// The library's records are set up again only when their size is not that of qd_var, so they have
// room for the run's own fields. TearDown resets the run, so names one test adds are not found by
// the next.
class Extname : public ::testing::Test {
 protected:
  void SetUp() override {
    if (i3e_all1.mf_mufom_size != static_cast<int>(sizeof(qd_var)))
      i3e_mufom_init(sizeof(qd_var), nullptr, 0, nullptr, nullptr);
  }
  void TearDown() override { run_reset(); }
};

// Each character's value is added to the sum shifted left by two, and the low seven bits are kept.
// For "ab": 97 * 4 + 98 = 486, and 486 & 127 = 102. A signed 0xFF counts as -1, whose low seven
// bits are 127.
TEST_F(Extname, HashIsTheLowSevenBitsOfTheShiftedSum) {
  EXPECT_EQ(extname_hash("ab"), (97u * 4 + 98) & 127);  // 102
  EXPECT_EQ(extname_hash(""), 0u);
  EXPECT_EQ(extname_hash("\xff"), static_cast<u32>(-1) & 127);  // characters are signed
}

// Names compare case-sensitively, so "Name" and "name" get two records with different indexes.
// Adding a name a second time gives back the first record, and a plain lookup of an unknown name
// adds nothing.
TEST_F(Extname, OneRecordPerNameExactlyCompared) {
  MUFOM *a = extname_lookup_or_add("Name");
  EXPECT_EQ(extname_lookup_or_add("Name"), a);
  MUFOM *b = extname_lookup_or_add("name");
  EXPECT_NE(a, b);
  EXPECT_STREQ(a->name, "Name");
  EXPECT_EQ(a->letter_code, 0xCE);  // a fresh N identity of the library
  EXPECT_NE(a->index, b->index);
  EXPECT_EQ(extname_lookup("name"), b);
  EXPECT_EQ(extname_lookup("other"), nullptr);
}

// Two thousand names far outnumber the 128 hash values, so each chain holds many records; every
// name must still lead back to its own record.
TEST_F(Extname, ManyNamesAreAllFoundAgain) {
  std::vector<MUFOM *> made;
  for (int i = 0; i < 2000; i++) made.push_back(extname_lookup_or_add(("n" + std::to_string(i)).c_str()));
  for (int i = 0; i < 2000; i++) EXPECT_EQ(extname_lookup(("n" + std::to_string(i)).c_str()), made[i]) << i;
}

// The list is NOP(NOP(5, 6), 7). Each call detaches the leftmost member and frees the list nodes
// it empties, so after 7 the list is null. A further call on the null list gives null.
TEST_F(Extname, ReduceInPlaceTakesTheMembersInOrder) {
  EXPR *list = op_node(EXPR_NOP, op_node(EXPR_NOP, ulong_node(5), ulong_node(6)), ulong_node(7));
  for (u32 want : {5u, 6u, 7u}) {
    EXPR *m = expr_reduce_in_place(&list);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(i3e_num_get_ulong(&m->num), want);
    i3e_expr_free(m);
  }
  EXPECT_EQ(list, nullptr);  // the emptied list nodes went back
  EXPECT_EQ(expr_reduce_in_place(&list), nullptr);
}

// Here the list is left standing: each call hands out the next member. Once all are taken, the
// list itself comes back and the caller frees it. A lone number counts as its own first member.
TEST_F(Extname, ReduceLeavesTheRestAndGivesTheListWhenUsedUp) {
  EXPR *list = op_node(EXPR_NOP, op_node(EXPR_NOP, ulong_node(5), ulong_node(6)), ulong_node(7));
  for (u32 want : {5u, 6u, 7u}) {
    EXPR *m = expr_reduce(list);
    ASSERT_NE(m, list);
    EXPECT_EQ(i3e_num_get_ulong(&m->num), want);
    i3e_expr_free(m);
  }
  EXPECT_EQ(expr_reduce(list), list);
  i3e_expr_free(list);
  EXPR *single = ulong_node(9);
  EXPECT_EQ(expr_reduce(single), single);  // a number is its own first member
  i3e_expr_free(single);
}

// The ADD member is folded to the number 5 before it is handed out; the 1 stays in the list, which
// the test frees.
TEST_F(Extname, OperatorMembersAreFoldedAgainstTheLibrary) {
  EXPR *list = op_node(EXPR_NOP, op_node(I3E_OP_ADD, ulong_node(2), ulong_node(3)), ulong_node(1));
  EXPR *m = expr_reduce_in_place(&list);
  ASSERT_TRUE(i3e_num_is_number(i3e_expr_kind(m)));
  EXPECT_EQ(i3e_num_get_ulong(&m->num), 5u);
  i3e_expr_free(m);
  i3e_expr_free(list);
}

// Each case makes a fresh expression, because the test frees it after the check.
struct section_case {
  const char *id;
  EXPR *(*make)();
  u16 want;
};
const section_case section_cases[] = {
    {"extname-3.1", [] { return op_node(I3E_OP_ADD, ref_node('L', 3), ulong_node(0x10)); }, 3},
    {"extname-3.2", [] { return op_node(I3E_OP_ADD, ulong_node(0x10), ref_node('P', 7)); }, 7},
    {"extname-3.3", [] { return ref_node('X', 2); }, 0},
    {"extname-3.4", [] { return op_node(I3E_OP_ADD, ref_node('S', 4), ref_node('R', 5)); }, 4},
    {"extname-3.5", [] { return ulong_node(0x10); }, 0},
    {"extname-3.6", [] { return op_node(I3E_OP_ADD, ref_node('I', 1), ref_node('R', 0x10005)); }, 5},  // 16 bits
};

TEST_F(Extname, SectionIndexOfAnExpression) {
  for (const section_case &c : section_cases) {
    EXPR *e = c.make();
    EXPECT_EQ(expr_section_index(e), c.want) << c.id;
    i3e_expr_free(e);
  }
}

struct write_case {
  const char *id;
  u32 value;
  bool wide;   // ieee_write_number, else ieee_write_number16
  const char *bytes;
};
// Values up to 0x7F take one byte. Larger ones take 0x80 plus a count, then that many bytes, high
// first: 300 = 0x12C gives 82 01 2C. All-ones values of either width go out as 88 and eight FF
// bytes.
const write_case write_cases[] = {
    {"extname-4.1", 300, true, "82 01 2C"},
    {"extname-4.2", 5, true, "05"},
    {"extname-4.3", 0xFFFFFFFF, true, "88 FF FF FF FF FF FF FF FF"},
    {"extname-4.4", 0x80, true, "81 80"},
    {"extname-4.5", 0x123456, true, "83 12 34 56"},
    {"extname-4.6", 0x7F, false, "7F"},
    {"extname-4.7", 0xFFFF, false, "88 FF FF FF FF FF FF FF FF"},
    {"extname-4.8", 0xFFFE, false, "82 FF FE"},
};

// The reader must stop exactly where the writer stopped. The 16-bit writer's all-ones form reads
// back as 0xFFFF once only the low 16 bits are compared.
TEST_F(Extname, NumberWritersAndReadersAgree) {
  for (const write_case &c : write_cases) {
    u8 buffer[16] = {};
    u8 *cursor = buffer;
    if (c.wide)
      ieee_write_number(&cursor, c.value);
    else
      ieee_write_number16(&cursor, static_cast<u16>(c.value));
    EXPECT_EQ(hex_of(bytes_t(buffer, cursor)), hex_of(hx(c.bytes))) << c.id;
    const u8 *in = buffer;
    u32 back = c.wide ? ieee_read_number(&in) : ieee_read_number16(&in);
    EXPECT_EQ(back, c.wide ? c.value : c.value & 0xFFFF) << c.id;
    EXPECT_EQ(in, cursor) << c.id;
  }
}

// Both readers take all three bytes; the 16-bit one keeps 0x0203 and the 32-bit one 0x010203.
TEST_F(Extname, ReadersLetHigherBytesFallOff) {
  bytes_t b = hx("83 01 02 03");
  const u8 *in = b.data();
  EXPECT_EQ(ieee_read_number16(&in), 0x0203);
  in = b.data();
  EXPECT_EQ(ieee_read_number(&in), 0x010203u);
}

// Units as a module's header gives them: 8-bit MAUs, maus per address.
TEST_F(Extname, ValuesAsMauBytes) {
  struct mau_case {
    u16 maus;
    u32 value, addend;
    const char *bytes;
  };
  // Value plus addend is written high byte first in `maus` bytes, and higher bytes are dropped.
  // 4660 = 0x1234 fills four as 00 00 12 34. 0x123456 in two gives 34 56, and 0x10 + 0x20 in three
  // gives 00 00 30.
  const mau_case cases[] = {
      {4, 4660, 0, "00 00 12 34"},
      {2, 0x123456, 0, "34 56"},
      {3, 0x10, 0x20, "00 00 30"},
      {1, 0x7F, 0, "7F"},
  };
  for (const mau_case &c : cases) {
    // The units must be set before each conversion, since the byte count is read from the run's
    // state.
    run_set_units(8, c.maus, 'L');
    I3E_NUMBER n;
    i3e_num_set_ulong(c.value, &n);
    u8 buffer[8] = {};
    u8 *end = value_to_mau_bytes(&n, buffer, c.addend);
    EXPECT_EQ(hex_of(bytes_t(buffer, end)), hex_of(hx(c.bytes))) << c.value;
  }
}

}  // namespace
