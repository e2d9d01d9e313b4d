/*
 * The map per cluster on hand-built section records: clusters in the order
 * of their space's mappings, the chips header, the column titles, rows in
 * the column order sorted on the sort key, and the name, Type and Area
 * fields. Expected texts are worked out by hand from the column formats.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures/boards.h"
#include "map_util.h"

namespace {

// A ROM chip at 0 and a RAM chip at 0x1000 on bus b, one cluster on each.
const std::string two_chips = boards::rom_and_ram_of_4k() +
    "software { layout { space lin {\n"
    "  block ram { cluster data { amode far { section data; section bss; section big; } } }\n"
    "  block rom { cluster code { amode far { section text; section f15; section f16;\n"
    "    section gen; section romc; section vec; } } }\n"
    "} } }\n";

const std::string cluster_heading = "\n\nM a p   p e r   c l u s t e r\n=============================";
const std::string tricore_titles =
    "\nSection        \tAddress       Size          Type        Area        Offset        \n";

using MapCluster = maptest::MapTest;

TEST_F(MapCluster, TriCoreColumnsSortedOnAddressPerClusterInSpaceOrder) {
  load(two_chips);
  maptest::tricore_columns();
  // Made out of address order: the rows come sorted on the virtual address.
  placed("sixteen_chars_xx", "f16", 4, 0x30, "rom");
  placed("vec", "vec", 0x10, 0x100, "rom")->flags |= SECT_ABSOLUTE;
  placed("text", "text", 0x20, 0, "rom");
  placed(" generated0", "gen", 8, 0x40, "rom");
  placed("data", "romc", 0x10, 0x50, "rom")->flags |= SECT_IS_ROM_COPY;
  placed("fifteen_chars_x", "f15", 0x10, 0x20, "rom");
  placed("bss", "bss", 0x100, 0x1010, "ram");
  placed("data", "data", 0x10, 0x1000, "ram");
  sect *big = placed("big", "big", 0x2000, 0x1000, nullptr);
  big->proc_addr[0] = bitaddr{0, 0, 8};  // never placed: no address, no bus mapping
  qor_num_store(&big->addr[0], 0);
  big->flags |= SECT_NOT_LOCATED;
  map_write_cluster_part();
  std::string want = cluster_heading +
      // The space's first mapping is the ROM's, so code comes first although
      // the layout names data first.
      "\n\nCluster: code\nChips:\t rom\n" + tricore_titles +
      "text           \t0x00000000    0x00000020    far         rom         0x00000000    \n"
      "fifteen_chars_x\t0x00000020    0x00000010    far         rom         0x00000020    \n"
      "sixteen_chars_xx\n"
      "                0x00000030    0x00000004    far         rom         0x00000030    \n"
      "nameless       \t0x00000040    0x00000008    far         rom         0x00000040    \n"
      "[data]         \t0x00000050    0x00000010    far         rom         0x00000050    \n"
      "vec            \t0x00000100    0x00000010    (absolute)  rom         0x00000100    \n"
      "\n\nCluster: data\nChips:\t ram\n" + tricore_titles +
      // Not located: no address, the error mark, and no chip.
      "big            \t0x00000000    0x00002000    <==ERROR                0x00001000    \n"
      // Offsets count from the start of the RAM chip.
      "data           \t0x00001000    0x00000010    far         ram         0x00000000    \n"
      "bss            \t0x00001010    0x00000100    far         ram         0x00000010    \n";
  EXPECT_EQ(map_text(), want);
}

TEST_F(MapCluster, SectionsWithoutNameOrSizeOrFileAreNotShown) {
  load(two_chips);
  maptest::tricore_columns();
  placed("empty", "text", 0, 0, "rom");
  placed("orphan", "f15", 0x10, 0x10, "rom")->file = nullptr;  // a pseudo section that reserves nothing
  sect *unnamed = placed("x", "f16", 0x10, 0x20, "rom");
  std::free(unnamed->name);
  unnamed->name = nullptr;
  placed("kept", "gen", 2, 0x30, "rom");
  map_write_cluster_part();
  EXPECT_EQ(map_text(), cluster_heading + "\n\nCluster: code\nChips:\t rom\n" + tricore_titles +
                            "kept           \t0x00000030    0x00000002    far         rom         0x00000030    \n");
}

TEST_F(MapCluster, ClusterWithoutRowsWritesNoHeader) {
  load(two_chips);
  maptest::tricore_columns();
  map_write_cluster_part();
  EXPECT_EQ(map_text(), cluster_heading);
}

// The columns without an order: the process table first, then all seven
// columns under the fixed title line.
TEST_F(MapCluster, DefaultColumnsAndProcessTable) {
  load(two_chips);
  file.loadmod = qor_model.qor_loadmod_list;  // the default load module: one process, id 1
  list_file();
  placed("text", "text", 0x20, 0, "rom");
  placed("a_name_of_twenty_ch", "f15", 0x10, 0x20, "rom");
  map_write_cluster_part();
  EXPECT_EQ(map_text(),
            "P r o c e s s   t a b l e\n=========================\n\n"
            "Pid #\t\tLoad_mod\n"
            "0001\t\tm.out\n" +
                cluster_heading +
                "\n\nCluster: code\nChips:\t rom\n"
                "\nPid #\tSection\t\tPhysical      Virtual       Size          Amode       Chip\n"
                "0001    text           \t0x00000000    0x00000000    0x00000020    far         rom         \n"
                "0001    a_name_of_twenty_ch\n"
                "                        0x00000020    0x00000020    0x00000010    far         rom         \n");
}

// Another order, other titles and sort key 3: rows sorted on the physical
// value (the offset in the chip), which differs here from address order.
TEST_F(MapCluster, SettersChooseOrderTitlesAndPhysicalSortKey) {
  load(two_chips);
  map_columns_begin();
  for (uint32_t code : {3u, 7u, 2u}) map_columns_add(code);
  map_set_sort_key(3);
  map_set_sort_key(5);  // not a key: ignored
  map_set_column_title(3, "Where");
  map_set_column_title(7, "Memory");
  map_set_column_title(2, "Name");
  map_disable_part(0);
  map_disable_part(1);  // does nothing
  placed("high", "text", 0x10, 0x20, "rom");
  placed("low", "data", 0x10, 0x1008, "ram");  // offset 8 in the RAM
  map_write_cluster_part();
  std::string titles = "\nWhere         Memory      Name           \t\n";
  EXPECT_EQ(map_text(), cluster_heading +
                            "\n\nCluster: code\nChips:\t rom\n" + titles +
                            "0x00000020    rom         high           \t\n"
                            "\n\nCluster: data\nChips:\t ram\n" + titles +
                            "0x00000008    ram         low            \t\n");
}

// The clusters of one block follow its first one in list order; a cluster
// without client data has no members, so it writes nothing, wherever it
// stands in its block; a second block of the same range follows the first.
TEST_F(MapCluster, ClustersOfABlockInListOrderThoseWithoutClientDataWriteNothing) {
  load(boards::rom_and_ram_of_4k() +
       "software { layout { space lin {\n"
       "  block ram { cluster d1 { amode far { section d1; } } cluster d2 { amode far { section d2; } }\n"
       "              cluster d3 { amode far { section d3; } } cluster d4 { amode far { section d4; } } }\n"
       "  block rom { cluster code { amode far { section text; } } }\n"
       "  block ram { cluster e1 { amode far { section e1; } } }\n"
       "} } }\n");
  maptest::tricore_columns();
  for (qor_cluster *k = qor_first_cluster(); k; k = qor_next_cluster(k)) {
    std::string name = qor_cluster_name(k);
    if (name != "d1" && name != "d3") continue;
    mmi_free(k->client, sizeof(cluster_udata));
    k->client = nullptr;
  }
  placed("e1", "e1", 4, 0x1040, "ram");
  placed("d4", "d4", 4, 0x1000, "ram");
  placed("d2", "d2", 8, 0x1010, "ram");
  placed("text", "text", 2, 0x10, "rom");
  map_write_cluster_part();
  EXPECT_EQ(map_text(), cluster_heading +
                            "\n\nCluster: code\nChips:\t rom\n" + tricore_titles +
                            "text           \t0x00000010    0x00000002    far         rom         0x00000010    \n"
                            "\n\nCluster: d2\nChips:\t ram\n" + tricore_titles +
                            "d2             \t0x00001010    0x00000008    far         ram         0x00000010    \n"
                            "\n\nCluster: d4\nChips:\t ram\n" + tricore_titles +
                            "d4             \t0x00001000    0x00000004    far         ram         0x00000000    \n"
                            "\n\nCluster: e1\nChips:\t ram\n" + tricore_titles +
                            "e1             \t0x00001040    0x00000004    far         ram         0x00000040    \n");
}

// Chips joined in a parallel row by "|" and along a serial chain by ", ".
TEST_F(MapCluster, ChipsHeaderOfParallelRowAndSerialChain) {
  load(boards::far_over_lin() +
       "memory {\n"
       "  chips r1, r2 mau = 8 size = 0x100 attr = r;\n"
       "  chips r3 size = 0x200 attr = r;\n"
       "  bus b { mau 16; mem addr = 0 chips = r1 | r2, r3; }\n"
       "}\n"
       "software { layout { space lin { block r1 { cluster code { amode far { section text; } } } } } }\n");
  maptest::tricore_columns();
  placed("text", "text", 0x10, 0, "r1");
  map_write_cluster_part();
  std::string text = map_text();
  size_t at = text.find("Chips:");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at, text.find('\n', at) - at), "Chips:\t r1|r2, r3");
}

}  // namespace
