/*
 * The map per load module on hand-built section records of a load module of
 * two processes, and the "Sections:" part from hand-built debug-block trees.
 * Expected texts are worked out by hand from the column formats.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbg_tree.h"
#include "ieee695/i3e_dbgs.h"
#include "fixtures/boards.h"
#include "map_util.h"
#include "support/vec.h"

namespace {

const std::string two_processes = boards::rom_and_ram_of_4k() +
    "software { load_mod app start = _s process = 1, 2;\n"
    "  layout { space lin {\n"
    "  block rom { cluster code { amode far { section text; } } }\n"
    "  block ram { cluster data { amode far { section data; section stk; section dup; } } }\n"
    "} } }\n";

class MapLoadModule : public maptest::MapTest {
 protected:
  void SetUp() override {
    maptest::MapTest::SetUp();
    qor_set_loadmod_hooks(loadmod_udata_new, nullptr);
  }
  void TearDown() override {
    for (qor_loadmod *l = qor_model.qor_loadmod_list; l; l = l->next)
      if (l->client) mmi_free(l->client, sizeof(loadmod_udata));
    qor_set_loadmod_hooks(nullptr, nullptr);
    maptest::MapTest::TearDown();
  }
  void load_two_processes() {
    load(two_processes);
    file.loadmod = qor_first_loadmod();
    ASSERT_EQ(qor_loadmod_pid_count(file.loadmod), 2u);
  }
  // A section of both processes at the given space addresses, on the load
  // module's list (newest first) and in its cluster's member vector.
  sect *member(const char *name, const char *statement, u32 size, int16_t index, u32 at0, u32 at1) {
    qor_section *st = layouttest::statement(statement);
    sect *s = sect_new(2);
    s->name = alloc_text(name);
    s->mau = 8;
    s->size = size;
    s->descr = st;
    s->index = index;
    s->file = &file;
    s->amode = 1;
    const u32 at[2] = {at0, at1};
    const I3E_NUMBER *origin = qor_mapping_src_copy(qor_cluster_mappings(qor_section_cluster(st)));
    for (int k = 0; k < 2; k++) {
      qor_num_store(&s->addr[k], at[k]);
      s->proc_addr[k] = bitaddr{at[k] - static_cast<u64>(qor_num_value(origin)), 0, 8};
    }
    s->bus_map = chip_row(std::string(statement) == "text" ? "rom" : "ram");
    auto *u = static_cast<cluster_udata *>(qor_section_cluster(st)->client);
    if (!u->members) u->members = vec_create(10);
    vec_append(u->members, s);
    auto *lm = static_cast<loadmod_udata *>(file.loadmod->client);
    s->next = lm->sections;
    lm->sections = s;
    return s;
  }
};

TEST_F(MapLoadModule, RowsPerProcessSortedOnAddress) {
  load_two_processes();
  maptest::tricore_columns();
  member("dup", "dup", 4, 5, 0x1200, 0x1200);
  member("stk", "stk", 0xFFFFFFC0u, 3, 0x1100, 0x1100)->flags |= SECT_STACK;  // grows down: size -0x40
  member("data", "data", 0x10, 2, 0x1000, 0x1020);
  member("text", "text", 0x20, 1, 0, 0);  // the same address in process 2: one row
  member("dup", "dup", 4, 4, 0x1200, 0x1200);  // equal in address and name: both written
  member("gone", "data", 0x10, 0, 0x1300, 0x1300);   // no index
  member("empty", "data", 0, 6, 0x1300, 0x1300);     // no size
  member("rc", "text", 0x10, 7, 0x300, 0x300)->flags |= SECT_IS_ROM_COPY;
  map_write_load_module(&file);
  EXPECT_EQ(map_text(),
            "\n\nLoad module m.out:\n"
            "Section        \tAddress       Size          Offset        Offset        \n"
            "text           \t0x00000000    0x00000020    0x00000000    \n"
            "data           \t0x00001000    0x00000010    0x00000000    \n"
            "data           \t0x00001020    0x00000010    0x00000020    \n"
            "stk            \t0x00001100    0x00000040    0x00000100    \n"
            "dup            \t0x00001200    0x00000004    0x00000200    \n"
            "dup            \t0x00001200    0x00000004    0x00000200    \n");
}

// Physical values of fewer than 3 bytes: one "P#" title per process id.
TEST_F(MapLoadModule, NarrowPhysicalWidthTitlesProcessIds) {
  load_two_processes();
  run_set_units(8, 2, 0);
  member("text", "text", 0x20, 1, 0x10, 0x10);
  map_write_load_module(&file);
  EXPECT_EQ(map_text(),
            "\n\nLoad module m.out:\n"
            "Section        \tVirtual   Size      P#0001    P#0002    \n"
            "text           \t0x0010    0x0020    0x0010    \n");
}

// The cluster part, in the default columns that show the process: one row
// for a section whose processes share its address, one per process where
// they differ; the copy of each lies in its chip.
TEST_F(MapLoadModule, ClusterRowsOfProcessesAtOneAddressAndAtTwo) {
  load_two_processes();
  map_disable_part(0);
  member("text", "text", 0x20, 1, 0x10, 0x10);
  member("data", "data", 0x10, 2, 0x1000, 0x1020);
  map_write_cluster_part();
  const std::string titles = "\nPid #\tSection\t\tPhysical      Virtual       Size          Amode       Chip\n";
  EXPECT_EQ(map_text(),
            "\n\nM a p   p e r   c l u s t e r\n============================="
            "\n\nCluster: code\nChips:\t rom\n" + titles +
                "0001    text           \t0x00000010    0x00000010    0x00000020    far         rom         \n"
                "\n\nCluster: data\nChips:\t ram\n" + titles +
                "0001    data           \t0x00000000    0x00001000    0x00000010    far         ram         \n"
                "0002    data           \t0x00000020    0x00001020    0x00000010    far         ram         \n");
}

TEST_F(MapLoadModule, NothingWithoutThePartOrForFilesOfKind0And11) {
  load_two_processes();
  member("text", "text", 0x20, 1, 0, 0);
  for (int32_t kind : {0, 11}) {
    file.kind = kind;
    map_write_load_module(&file);
  }
  file.kind = FILE_KIND_OBJECT;
  map_disable_part(2);
  map_write_load_module(&file);
  EXPECT_EQ(map_text(), "");
}

/* ---- Sections part ---- */

class MapSections : public maptest::MapTest {
 protected:
  file_rec *saved_cur = nullptr;
  void SetUp() override {
    maptest::MapTest::SetUp();
    i3e_dbg_init(0, nullptr, 0, nullptr);
    saved_cur = files.cur_file;
    file_rec_set_current(&file);
    maptest::tricore_columns();
  }
  void TearDown() override {
    file_rec_set_current(saved_cur);
    i3e_dbg_free_all();
    maptest::MapTest::TearDown();
  }
  static void item(const char *name, u32 address, u32 size) {
    i3e_dbg_add_k6(name, 0, 0, dbgtree::num(address), dbgtree::num(size));
  }
};

TEST_F(MapSections, NamedItemsPerSectionBlockSortedOnName) {
  i3e_dbg_open_block(nullptr, 0, nullptr);  // the module
  i3e_dbg_open_block("code", DB_ASMD, nullptr);
  item("main", 0x100, 0x40);
  item("init", 0x80, 0x10);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_open_block("none", DB_ASMD, nullptr);  // no named item: not listed
  item(nullptr, 0x10, 0x10);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_open_block(nullptr, DB_ASMD, nullptr);
  item("buf", 0x1000, 0x200);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  map_write_sections_part();
  // The name field is the widest name plus one: 5; the title is cut to it.
  EXPECT_EQ(map_text(),
            "\n\nSections:\n"
            "\ncode:\nSecti   Address       Size          \n"
            " init - 0x00000080    0x00000010\n"
            " main - 0x00000100    0x00000040\n"
            "\n-:\nSecti   Address       Size          \n"
            "  buf - 0x00001000    0x00000200\n");
}

// Only when the module's own section blocks name nothing are those one
// level down taken.
TEST_F(MapSections, SectionBlocksOneLevelDown) {
  i3e_dbg_open_block("m.out", 0, nullptr);
  i3e_dbg_open_block("top", DB_ASMD, nullptr);
  item(nullptr, 0, 4);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_open_block("f", 0, nullptr);
  i3e_dbg_open_block("inner", DB_ASMD, nullptr);
  item("a_longer_name", 0x20, 8);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  map_write_sections_part();
  EXPECT_EQ(map_text(),
            "\n\nSections:\n"
            "\ninner:\n       Section   Address       Size          \n"
            " a_longer_name - 0x00000020    0x00000008\n");
}

TEST_F(MapSections, NoPartWithoutDebugInformationOrForAnotherModule) {
  map_write_sections_part();
  i3e_dbg_open_block("other.out", 0, nullptr);
  i3e_dbg_open_block("code", DB_ASMD, nullptr);
  item("main", 0x100, 0x40);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  map_write_sections_part();
  EXPECT_EQ(map_text(), "");
}

}  // namespace
