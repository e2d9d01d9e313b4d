// The model of the board of fixtures/board/tricore.dsc, flattened down to
// its chips: a mode over the whole space, a mode paged by 0x100 bytes, a
// space on two buses at other addresses, a serial chain of flash banks at
// bus address 0 and a parallel row of x8 chips at 16-bit address 0x800.
// Items as qor_model_util.h writes them: "src+size>dst target
// owner-unit:target-unit a<chip attributes> p<page> / next level down".
#include <gtest/gtest.h>

#include "description/qor_model_util.h"
#include "fixtures/boards.h"

using strings = std::vector<std::string>;

namespace {

const std::string flash = "80000000+8000>0 fpi 8:8 a2 / 0+8000 flash0,flash1 8:8 a2";
const std::string ram = "d0000000+1000>800 ebu 8:16 a1 / 800+1000 ram0|ram1 16:16 a1";

TEST(qor_board, FlattenedDownToTheChips) {
  modeltest::load_run r = modeltest::load(boards::tricore());
  EXPECT_EQ(r.result, QOR_LOAD_OK);
  EXPECT_EQ(r.msgs, strings{}) << "board-m.1 the paged mapping loads without a message";
  // board-m.2: the flash's two banks are one row of a serial chain; the
  // RAM's byte addresses count half as many 16-bit bus units.
  EXPECT_EQ(modeltest::items(qor_space_mappings(qor_find_space("linear"))), (strings{flash, ram})) << "board-m.2";
  EXPECT_EQ(modeltest::items(qor_amode_mappings(qor_find_amode("far"))),
            (strings{"80000000+8000>80000000 linear 8:8 a2 / " + flash, "d0000000+1000>d0000000 linear 8:8 a1 / " + ram}))
      << "board-m.3";
  // board-m.4: mode near in sixteen pieces of one page each, together its
  // range [0, 0x1000) once, each carrying the page size.
  strings near;
  for (unsigned i = 0; i < 16; i++) {
    char piece[64];
    std::snprintf(piece, sizeof piece, "%x+100>%x linear 8:8 a1 p100 / ", i * 0x100, 0xD0000000u + i * 0x100);
    near.push_back(piece + ram);
  }
  EXPECT_EQ(modeltest::items(qor_amode_mappings(qor_find_amode("near"))), near) << "board-m.4";
}

}  // namespace
