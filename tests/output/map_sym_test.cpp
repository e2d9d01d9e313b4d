/*
 * The map's symbol lists on hand-made symbols: one list per space in name
 * order, the two sorted columns, the entry suffixes, names right-aligned
 * or cut, and the width rule. Expected texts are worked out by hand.
 */
#include "output/map_sym.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "fixtures/boards.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "map_util.h"

namespace {

const std::string one_space = boards::far_over_lin() +
    "memory { chips ram size = 0x10000 attr = w; bus b { mem addr = 0 chips = ram; } }\n"
    "software { layout { space lin { block ram { cluster c { amode far { section x; } } } } } }\n";

class MapSymbols : public maptest::MapTest {
 protected:
  std::deque<MUFOM> symbols;  // stable addresses; the lists keep pointers to them
  std::deque<std::string> names;

  void TearDown() override {
    for (MUFOM &m : symbols) i3e_expr_free(m.user);
    maptest::MapTest::TearDown();
  }
  // A symbol of amode `amode`; attr2 carries the MAU bits above it. No
  // value when `valued` is false.
  void note(const std::string &name, u32 value, u32 attr2 = 1, u16 flags = 0, bool valued = true) {
    names.push_back(name);
    MUFOM &m = symbols.emplace_back();
    m.name = names.back().data();
    m.attr2 = attr2;
    m.attr_flags = flags;
    if (valued) {
      i3e_exp_push_ulong(value);
      m.user = i3e_exp_pop();
    }
    map_note_symbol(&m);
  }
  // The titles and their dashes right-aligned to w (never cut).
  static std::string header(const std::string &space, int w) {
    auto pad = [w](size_t n) { return std::string(static_cast<size_t>(w) > n ? static_cast<size_t>(w) - n : 0, ' '); };
    return " \nSymbols:  Space " + space + "\n" + pad(16) + "Sorted on symbol    " + pad(17) + "Sorted on address\n" +
           pad(16) + std::string(16, '-') + "    " + pad(17) + std::string(17, '-') + "\n";
  }
};

TEST_F(MapSymbols, NoneWithoutSymbols) {
  map_write_symbols();
  EXPECT_EQ(map_text(), " \nSymbols:\n\tNone\n\n");
}

// Longest name 7 and 4-byte addresses: entries 21 wide, the second column
// at 25; the left entry's suffix is cut where it begins.
TEST_F(MapSymbols, TwoColumnsPerSpaceWithSuffixes) {
  load(one_space);
  note("zeta", 0x100, 1, 0x100);   // global
  note("alpha", 0x300);
  note("mid", 0x200);
  note("bitvar", 0x83, 0x11);      // 1-bit units in an 8-bit space: 0x10, bit 3
  note("nothing", 0, 1, 0, false); // no value
  note("other", 5, 7);             // no amode 7: space "undefined"
  map_write_symbols();
  EXPECT_EQ(map_text(),
            header("lin", 21) +
                "   alpha - 0x00000300     nothing - 0x00000000 Unresolved\n"
                "  bitvar - 0x00000010.3    bitvar - 0x00000010.3\n"
                "     mid - 0x00000200        zeta - 0x00000100 Global\n"
                " nothing - 0x00000000 Unr     mid - 0x00000200\n"
                "    zeta - 0x00000100 Glo   alpha - 0x00000300\n" +
                header("undefined", 21) +
                "   other - 0x00000005       other - 0x00000005\n");
}

// Equal addresses keep the order the short vector sort leaves them in.
TEST_F(MapSymbols, EqualAddresses) {
  load(one_space);
  note("b", 0x10);
  note("a", 0x10);
  map_write_symbols();
  // Longest name 1: entries 15 wide, name field 2.
  EXPECT_EQ(map_text(), header("lin", 15) +
                            " a - 0x00000010     b - 0x00000010\n"
                            " b - 0x00000010     a - 0x00000010\n");
}

// A 60-character name: 132 columns give entries of 62 (names cut to 48
// after a blank); -M200 gives 74, room for the whole name.
TEST_F(MapSymbols, MapWidthDecidesTheCut) {
  load(one_space);
  std::string name(60, 'n');
  name.replace(0, 6, "begin_");
  for (int32_t width : {132, 200}) {
    map_note_width(width);
    note(name, 0x40);
    std::fflush(run.map_stream);
    long before = std::ftell(run.map_stream);
    map_write_symbols();
    std::string text = map_text().substr(static_cast<size_t>(before));
    int w = width == 132 ? 62 : 74;
    std::string entry = (width == 132 ? " " + name.substr(0, 48) : " " + name) + " - 0x00000040";
    EXPECT_EQ(text, header("lin", w) + entry + "    " + entry + "\n") << width;
    std::fseek(run.map_stream, 0, SEEK_END);
  }
  map_note_width(150);  // never lowered
  EXPECT_EQ(map.map_width, 200);
}

}  // namespace
