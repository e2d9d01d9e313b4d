/*
 * The Area and Offset columns on a board layout: a space whose items sit on
 * their buses at other addresses, a flash of two chips in a serial chain at
 * a non-zero bus address, and RAM of two 8-bit chips in a parallel row on a
 * 16-bit bus. The chip is the one that holds the section, the offset counts
 * from that chip's start in the chip's units. The load module names no
 * process, so it counts as one process of id 0. Expected texts are worked
 * out by hand from the column formats and the description's mappings.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures/boards.h"
#include "map_util.h"
#include "support/vec.h"

namespace {

const std::string board_layout = boards::flash_chain_and_ram_row() +
    "software { load_mod app start = _s;\n"
    "  layout { space s {\n"
    "  block f0 { cluster code { amode a { section head; section tail; } } }\n"
    "  block lo { cluster data { amode a { section buf; section more; } } }\n"
    "} } }\n";

const std::string cluster_heading = "\n\nM a p   p e r   c l u s t e r\n=============================";
const std::string tricore_titles =
    "\nSection        \tAddress       Size          Type        Area        Offset        \n";

class MapArea : public maptest::MapTest {
 protected:
  void SetUp() override {
    maptest::MapTest::SetUp();
    qor_set_loadmod_hooks(loadmod_udata_new, nullptr);
    load(board_layout);
    file.loadmod = qor_first_loadmod();
    ASSERT_EQ(qor_loadmod_pid_count(file.loadmod), 0u);
    // The flash: head at its start, tail 0x20 into the second chip
    // (0x10020 on the chain, less f0's 0x10000). The RAM: more lies 0x100
    // bytes into s's item, 0x80 units of the 16-bit row.
    on_list(placed("head", "head", 0x100, 0x80000000, "f0"), 1);
    on_list(placed("tail", "tail", 0x10, 0x80010020, "f0"), 2);
    on_list(placed("buf", "buf", 0x40, 0xD0000000, "lo"), 3);
    on_list(placed("more", "more", 0x20, 0xD0000100, "lo"), 4);
  }
  void TearDown() override {
    for (qor_loadmod *l = qor_model.qor_loadmod_list; l; l = l->next)
      if (l->client) mmi_free(l->client, sizeof(loadmod_udata));
    qor_set_loadmod_hooks(nullptr, nullptr);
    maptest::MapTest::TearDown();
  }
  void on_list(sect *s, int16_t index) {
    s->index = index;
    auto *lm = static_cast<loadmod_udata *>(file.loadmod->client);
    s->next = lm->sections;
    lm->sections = s;
  }
};

TEST_F(MapArea, ChipAndOffsetInTheClusterPart) {
  maptest::tricore_columns();
  map_write_cluster_part();
  // The cluster part counts sizes in the cluster's unit, the one its
  // addresses count in: s's bytes, though the row sits on a 16-bit bus.
  EXPECT_EQ(map_text(), cluster_heading +
                            "\n\nCluster: code\nChips:\t f0, f1\n" + tricore_titles +
                            "head           \t0x80000000    0x00000100    a           f0          0x00000000    \n"
                            "tail           \t0x80010020    0x00000010    a           f1          0x00000020    \n"
                            "\n\nCluster: data\nChips:\t lo|hi\n" + tricore_titles +
                            "buf            \t0xd0000000    0x00000040    a           lo          0x00000000    \n"
                            "more           \t0xd0000100    0x00000020    a           lo          0x00000080    \n");
}

TEST_F(MapArea, OffsetInTheLoadModulePart) {
  maptest::tricore_columns();
  map_write_load_module(&file);
  // Sizes in the statements' address unit (s's bytes); one Offset title
  // for the one process.
  EXPECT_EQ(map_text(),
            "\n\nLoad module m.out:\n"
            "Section        \tAddress       Size          Offset        \n"
            "head           \t0x80000000    0x00000100    0x00000000    \n"
            "tail           \t0x80010020    0x00000010    0x00000020    \n"
            "buf            \t0xd0000000    0x00000040    0x00000000    \n"
            "more           \t0xd0000100    0x00000020    0x00000080    \n");
}

// The default columns show the process: id 0, in the rows and in the
// process table, for a load module that lists no ids.
TEST_F(MapArea, ProcessZeroOfALoadModuleWithoutIds) {
  list_file();
  map_write_cluster_part();
  const std::string titles = "\nPid #\tSection\t\tPhysical      Virtual       Size          Amode       Chip\n";
  EXPECT_EQ(map_text(),
            "P r o c e s s   t a b l e\n=========================\n\n"
            "Pid #\t\tLoad_mod\n"
            "0000\t\tm.out\n" +
                cluster_heading + "\n\nCluster: code\nChips:\t f0, f1\n" + titles +
                "0000    head           \t0x00000000    0x80000000    0x00000100    a           f0          \n"
                "0000    tail           \t0x00000020    0x80010020    0x00000010    a           f1          \n"
                "\n\nCluster: data\nChips:\t lo|hi\n" + titles +
                "0000    buf            \t0x00000000    0xd0000000    0x00000040    a           lo          \n"
                "0000    more           \t0x00000080    0xd0000100    0x00000020    a           lo          \n");
}

}  // namespace
