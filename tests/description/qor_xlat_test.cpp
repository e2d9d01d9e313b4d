/*
 * Test plan of the address conversions.
 *   xlat-1.*: scaling with a bit offset, unit sizes 0 included
 *   xlat-2.*: plain unit conversion
 *   xlat-3.*: addresses, contexts of mapping items, the inverse
 *   xlat-4.*: composition (both branches, touching and disjoint ranges)
 *   xlat-5.*: chains down the levels of the model
 *   xlat-6.*: section conversions and mode-to-mode conversion
 *   xlat-7.*: the value of a number of each kind, and stored values read back
 */
#include "description/qor_model.h"
#include "description/qor_xlat.h"
#include "driver/run_reset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

I3E_NUMBER num(u32 v) {
  I3E_NUMBER n{};
  i3e_num_set_ulong(v, &n);
  return n;
}

u32 val(const I3E_NUMBER &n) { return i3e_num_get_ulong(&n); }

qor_xlat ctx(u32 size, u32 src, u16 src_mau, u32 dst, u16 dst_mau) {
  return qor_xlat{num(size), num(src), src_mau, num(dst), dst_mau};
}

void expect_ctx(const qor_xlat &got, u32 size, u32 src, u16 src_mau, u32 dst, u16 dst_mau, const char *id) {
  EXPECT_EQ(val(got.size), size) << id;
  EXPECT_EQ(val(got.src), src) << id;
  EXPECT_EQ(got.src_mau, src_mau) << id;
  EXPECT_EQ(val(got.dst), dst) << id;
  EXPECT_EQ(got.dst_mau, dst_mau) << id;
}

TEST(XlatScale, Table) {  // xlat-1.*
  struct scale_case { const char *id; u16 s, d; u32 value; u16 offset; u32 want; u16 want_offset; };
  const scale_case cases[] = {
      {"xlat-1.1 8 to 32, remainder", 8, 32, 5, 0, 1, 1},
      {"xlat-1.2 8 to 32, whole", 8, 32, 8, 0, 2, 0},
      {"xlat-1.3 equal units", 8, 8, 5, 3, 5, 3},
      {"xlat-1.4 offset of a whole unit", 8, 8, 5, 8, 6, 0},
      {"xlat-1.5 offset of two units", 16, 16, 5, 35, 7, 3},
      {"xlat-1.6 16 to 8 doubles", 16, 8, 3, 0, 6, 0},
      {"xlat-1.7 32 to 8, offset kept", 32, 8, 2, 5, 8, 5},
      {"xlat-1.8 source unit 0", 0, 32, 5, 2, 5, 2},
      {"xlat-1.9 destination unit 0", 8, 0, 5, 2, 5, 2},
  };
  for (const scale_case &c : cases) {
    qor_xlat x = ctx(0, 0, c.s, 0, c.d);
    I3E_NUMBER v = num(c.value);
    u16 offset = qor_xlat_scale(&x, c.offset, &v);
    EXPECT_EQ(val(v), c.want) << c.id;
    EXPECT_EQ(offset, c.want_offset) << c.id;
  }
}

TEST(XlatScale, ResultIsANormalNumber) {  // xlat-1.10
  qor_xlat x = ctx(0, 0, 8, 0, 8);
  I3E_NUMBER v = num(0x12345);
  v.kind = 0x88;                          // the same value written with eight bytes
  qor_xlat_scale(&x, 0, &v);
  EXPECT_EQ(v.kind, 0x83);
  EXPECT_EQ(val(v), 0x12345u);
}

TEST(XlatScaleSize, Table) {  // xlat-2.*
  struct size_case { const char *id; u16 to, from; u32 value, want; };
  const size_case cases[] = {
      {"xlat-2.1 16 to 8 doubles", 8, 16, 5, 10},
      {"xlat-2.2 8 to 16 halves", 16, 8, 4, 2},
      {"xlat-2.3 8 to 16 drops an odd unit", 16, 8, 5, 2},
      {"xlat-2.4 equal", 8, 8, 7, 7},
      {"xlat-2.5 to unit 0 copies", 0, 8, 7, 7},
      {"xlat-2.6 from unit 0 copies", 32, 0, 7, 7},
  };
  for (const size_case &c : cases) {
    I3E_NUMBER in = num(c.value), out{};
    qor_scale_size(&out, c.to, &in, c.from);
    EXPECT_EQ(val(out), c.want) << c.id;
  }
}

TEST(XlatAddress, CarriesTheDistanceFromTheStart) {  // xlat-3.1
  qor_xlat same = ctx(0x1000, 0x100, 8, 0x8000, 8);
  I3E_NUMBER a = num(0x180);
  EXPECT_EQ(qor_xlat_address(&same, 0, &a), 0);
  EXPECT_EQ(val(a), 0x8080u);

  qor_xlat words = ctx(0x100, 0, 8, 0x10, 32);
  I3E_NUMBER b = num(5);
  EXPECT_EQ(qor_xlat_address(&words, 0, &b), 1);
  EXPECT_EQ(val(b), 0x11u);
}

TEST(XlatFromMapping, ChipItemsStartAtTheirSource) {  // xlat-3.2
  qor_mapping space_item{};
  space_item.kind = QOR_KIND_BUS;
  space_item.src = num(0x2000);
  space_item.dst = num(0x80000);
  space_item.size = num(0x400);
  space_item.owner_mau = 8;
  space_item.target_mau = 16;
  qor_xlat x;
  qor_xlat_from_mapping(&x, &space_item);
  expect_ctx(x, 0x400, 0x2000, 8, 0x80000, 16, "xlat-3.2 bus item");

  qor_mapping chip_item = space_item;
  chip_item.kind = QOR_KIND_CHIPS;       // its destination names a chip, not an address
  chip_item.dst = num(0xDEAD);
  qor_xlat_from_mapping(&x, &chip_item);
  expect_ctx(x, 0x400, 0x2000, 8, 0x2000, 16, "xlat-3.2 chip item");
}

TEST(XlatInverse, SwapsTheEnds) {  // xlat-3.3
  qor_xlat a = ctx(0x100, 0x100, 8, 0x8000, 8);
  const qor_xlat *i = qor_xlat_inverse(&a);
  expect_ctx(*i, 0x100, 0x8000, 8, 0x100, 8, "xlat-3.3 equal units");
  // Unequal units: the size is counted in the inverse's own source units,
  // a part unit rounding up.
  qor_xlat bytes_to_words = ctx(5, 0, 8, 0x40, 32);
  i = qor_xlat_inverse(&bytes_to_words);
  expect_ctx(*i, 2, 0x40, 32, 0, 8, "xlat-3.3 bytes to words");
  I3E_NUMBER w = num(0x41);
  qor_xlat_address(i, 0, &w);
  EXPECT_EQ(val(w), 4u);                 // one word is four bytes
}

TEST(XlatCompose, Table) {  // xlat-4.*
  struct compose_case {
    const char *id;
    qor_xlat a, b;
    int want;
    u32 size, src, dst;
  };
  const compose_case cases[] = {
      {"xlat-4.1 a's image inside b", ctx(0x100, 0, 8, 0x1000, 8), ctx(0x1000, 0x1000, 8, 0x8000, 8), 1, 0x100, 0, 0x8000},
      {"xlat-4.2 b starts inside a's image", ctx(0x200, 0, 8, 0x800, 8), ctx(0x100, 0x900, 8, 0x4000, 8), 1, 0x100, 0x100, 0x4000},
      {"xlat-4.3 a's image runs past b", ctx(0x200, 0x10, 8, 0x1F00, 8), ctx(0x1000, 0x1000, 8, 0, 8), 1, 0x100, 0x10, 0xF00},
      {"xlat-4.4 a ends where b begins", ctx(0x100, 0, 8, 0x1000, 8), ctx(0x100, 0x1100, 8, 0, 8), 0, 0, 0, 0},
      {"xlat-4.5 b ends where a begins", ctx(0x100, 0, 8, 0x1100, 8), ctx(0x100, 0x1000, 8, 0, 8), 0, 0, 0, 0},
      {"xlat-4.6 disjoint", ctx(0x10, 0, 8, 0x5000, 8), ctx(0x100, 0x1000, 8, 0, 8), 0, 0, 0, 0},
  };
  for (const compose_case &c : cases) {
    qor_xlat out = ctx(0xAA, 0xBB, 1, 0xCC, 1);
    ASSERT_EQ(qor_xlat_compose(&out, &c.a, &c.b), c.want) << c.id;
    if (c.want) expect_ctx(out, c.size, c.src, c.a.src_mau, c.dst, c.b.dst_mau, c.id);
  }
}

TEST(XlatCompose, OutMayBeAAndAHeldInverseSurvives) {  // xlat-4.7
  qor_xlat a = ctx(0x100, 0, 8, 0x1000, 8);
  const qor_xlat b = ctx(0x1000, 0x1000, 8, 0x8000, 8);
  const qor_xlat *held = qor_xlat_inverse(&b);
  ASSERT_EQ(qor_xlat_compose(&a, &a, &b), 1);
  expect_ctx(a, 0x100, 0, 8, 0x8000, 8, "xlat-4.7 in place");
  expect_ctx(*held, 0x1000, 0x8000, 8, 0x1000, 8, "xlat-4.7 inverse held across a compose");
}

// A mode item over a space item over a bus's chip row, each one level down.
struct chain_fixture {
  qor_mapping chip{}, space{}, mode{};
  chain_fixture() {
    chip.kind = QOR_KIND_CHIPS;
    chip.owner_kind = QOR_KIND_BUS;
    chip.src = num(0x80000);
    chip.size = num(0x10000);
    chip.owner_mau = chip.target_mau = 8;
    space.kind = QOR_KIND_BUS;
    space.owner_kind = QOR_KIND_SPACE;
    space.src = num(0x2000);
    space.size = num(0x1000);
    space.dst = num(0x80000);
    space.owner_mau = space.target_mau = 8;
    space.chain = &chip;
    mode.kind = QOR_KIND_SPACE;
    mode.owner_kind = QOR_KIND_AMODE;
    mode.src = num(0xD0000100);
    mode.size = num(0x100);
    mode.dst = num(0x2100);
    mode.owner_mau = mode.target_mau = 8;
    mode.chain = &space;
  }
};

TEST(XlatChain, StopsAboveTheFirstItemOfTheKind) {  // xlat-5.*
  chain_fixture f;
  qor_xlat out;
  ASSERT_EQ(qor_xlat_chain(&out, &f.mode, QOR_KIND_SPACE), 1);
  expect_ctx(out, 0x100, 0xD0000100, 8, 0x2100, 8, "xlat-5.1 mode to space");
  ASSERT_EQ(qor_xlat_chain(&out, &f.mode, QOR_KIND_BUS), 1);
  expect_ctx(out, 0x100, 0xD0000100, 8, 0x80100, 8, "xlat-5.2 mode to bus");
  ASSERT_EQ(qor_xlat_chain(&out, &f.space, QOR_KIND_BUS), 1);
  expect_ctx(out, 0x1000, 0x2000, 8, 0x80000, 8, "xlat-5.3 space to bus");
  ASSERT_EQ(qor_xlat_chain(&out, &f.mode, QOR_KIND_NONE), 1);
  expect_ctx(out, 0x100, 0xD0000100, 8, 0x80100, 8, "xlat-5.4 down to the chip row");

  f.mode.dst = num(0x3000);              // its image misses the space item
  EXPECT_EQ(qor_xlat_chain(&out, &f.mode, QOR_KIND_BUS), 0) << "xlat-5.5";
}

TEST(XlatSection, FourWaysForAddressesAndSizes) {  // xlat-6.1
  qor_section r{};
  qor_section_xlat contexts{};
  contexts.mode_space = ctx(0x1000, 0x80000000, 16, 0x4000, 8);  // 16-bit mode units over a byte space
  contexts.space_bus = ctx(0x10000, 0, 8, 0x100, 32);            // bytes onto a 32-bit bus
  r.xlat = &contexts;
  I3E_NUMBER a = num(0x80000010);
  EXPECT_EQ(qor_section_mode_to_space(&r, 0, &a), 0);
  EXPECT_EQ(val(a), 0x4020u);
  EXPECT_EQ(qor_section_space_to_mode(&r, 0, &a), 0);
  EXPECT_EQ(val(a), 0x80000010u);
  I3E_NUMBER b = num(0x4006);
  EXPECT_EQ(qor_section_space_to_bus(&r, 0, &b), 2);
  EXPECT_EQ(val(b), 0x100u + 0x1001u);
  // Back from the bus: 0x1001 words are 0x4004 bytes; the offset is kept,
  // and a whole byte of it moves the address on.
  EXPECT_EQ(qor_section_bus_to_space(&r, 2, &b), 2);
  EXPECT_EQ(val(b), 0x4004u);
  I3E_NUMBER c = num(0x1101);
  EXPECT_EQ(qor_section_bus_to_space(&r, 9, &c), 1);
  EXPECT_EQ(val(c), 0x4005u);
  I3E_NUMBER s = num(6);
  EXPECT_EQ(qor_section_scale_mode_to_space(&r, 0, &s), 0);
  EXPECT_EQ(val(s), 12u);
  EXPECT_EQ(qor_section_scale_space_to_mode(&r, 0, &s), 0);
  EXPECT_EQ(val(s), 6u);
  EXPECT_EQ(qor_section_scale_space_to_bus(&r, 0, &s), 2);
  EXPECT_EQ(val(s), 1u);
  EXPECT_EQ(qor_section_scale_bus_to_space(&r, 0, &s), 0);
  EXPECT_EQ(val(s), 4u);
}

class XlatModes : public ::testing::Test {
protected:
  // Two modes over the space item of one chip row: "abs" (index 1) at 0 and
  // "far" (index 2) at 0xD0000000, both landing on space addresses 0x2000..
  chain_fixture f;
  qor_mapping abs_item{};
  qor_amode abs{}, far{};
  void SetUp() override {
    run_reset();  // also forgets what the queries kept of a model loaded before
    abs_item = f.mode;
    abs_item.src = num(0);
    abs_item.size = num(0x1000);
    abs_item.dst = num(0x2000);
    abs_item.owner_amode = &abs;
    f.mode.owner_amode = &far;
    f.mode.src = num(0xD0000000);
    f.mode.size = num(0x1000);
    f.mode.dst = num(0x2000);
    abs.name = const_cast<char *>("abs");
    abs.index = 1;
    abs.mappings = &abs_item;
    far.name = const_cast<char *>("far");
    far.index = 2;
    far.mappings = &f.mode;
    qor_insert_amode(&abs);
    qor_insert_amode(&far);
  }
  void TearDown() override { run_reset(); }
};

TEST_F(XlatModes, ConvertThroughTheSpace) {  // xlat-6.2
  I3E_NUMBER a = num(0x10);
  u16 offset = 0;
  ASSERT_EQ(qor_convert_address(&a, &offset, 1, 2), 1);
  EXPECT_EQ(val(a), 0xD0000010u);
  EXPECT_EQ(offset, 0);
  ASSERT_EQ(qor_convert_address(&a, &offset, 2, 1), 1);
  EXPECT_EQ(val(a), 0x10u);
}

TEST_F(XlatModes, ConvertFailures) {  // xlat-6.3
  I3E_NUMBER a = num(0x10);
  u16 offset = 0;
  EXPECT_EQ(qor_convert_address(&a, &offset, 1, 7), 0) << "no such target mode";
  EXPECT_EQ(qor_convert_address(&a, &offset, 7, 1), 0) << "no such source mode";
  I3E_NUMBER outside = num(0x1000);       // the end of abs's only item
  EXPECT_EQ(qor_convert_address(&outside, &offset, 1, 2), 0);
  EXPECT_EQ(val(outside), 0x1000u);
}

TEST_F(XlatModes, ModeItemAtASpaceAddress) {  // xlat-6.4
  I3E_NUMBER a = num(0x2FFF);
  EXPECT_EQ(qor_amode_mapping_at(&a, 2), &f.mode);
  EXPECT_EQ(val(a), 0xD0000FFFu);
  I3E_NUMBER end = num(0x3000);           // the end is included
  EXPECT_EQ(qor_amode_mapping_at(&end, 1), &abs_item);
  EXPECT_EQ(val(end), 0x1000u);
  I3E_NUMBER below = num(0x1FFF);
  EXPECT_EQ(qor_amode_mapping_at(&below, 1), nullptr);
  EXPECT_EQ(qor_amode_mapping_at(&below, 9), nullptr);
}

// The bytes above a number's significant ones hold 0xEE: they never count.
TEST(XlatNumbers, ValueOfEachKind) {  // xlat-7.1
  struct number_case {
    u16 kind;
    std::vector<u8> low;  // the significant bytes, most significant first
    i64 want;
  } cases[] = {
      {0x00, {0x12, 0x34}, 0},            // absent
      {0x7F, {0x12}, 0},                  // below the number kinds: absent too
      {0x80, {}, 0},
      {0x8F, {0x7F}, 0x7F},               // short: value[7] alone
      {0x81, {0xAB}, 0xAB},
      {0x83, {0x12, 0x34, 0x56}, 0x123456},
      {0x87, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0x01020304050607},
      {0x88, {0x80, 0, 0, 0, 0, 0, 0, 0x01}, INT64_MIN + 1},
      {0x8A, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},  // more than 8: all 8
  };
  for (const number_case &c : cases) {
    I3E_NUMBER n;
    n.kind = c.kind;
    for (u8 &b : n.value) b = 0xEE;
    size_t len = c.low.size();
    for (size_t k = 0; k < len; k++) n.value[8 - len + k] = c.low[k];
    EXPECT_EQ(qor_num_value(&n), c.want) << "xlat-7.1 kind " << std::hex << c.kind;
  }
}

TEST(XlatNumbers, StoredValuesReadBack) {  // xlat-7.2
  struct stored_case {
    i64 v;
    u16 kind;
  } cases[] = {{0, 0x8F}, {0x7F, 0x8F}, {0x80, 0x81}, {0x1234, 0x82}, {-1, 0x88}, {INT64_MAX, 0x88}, {INT64_MIN, 0x88}};
  for (const stored_case &c : cases) {
    I3E_NUMBER n = qor_num_of(c.v);
    EXPECT_EQ(n.kind, c.kind) << "xlat-7.2 " << c.v;
    EXPECT_EQ(qor_num_value(&n), c.v) << "xlat-7.2 " << c.v;
  }
}

} // namespace
