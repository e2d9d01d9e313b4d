#pragma once
// The map writers on loaded descriptions and hand-built section records: the
// map goes to a temporary stream whose text the tests compare whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "description/qor_model_util.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "driver/phases.h"
#include "locate/layout_util.h"
#include "output/map.h"
#include "output/out_settings.h"
#include "run/file_rec.h"
#include "run/options.h"
#include "run/run_state.h"
#include "support/alloc.h"
#include "support/mmi.h"

namespace maptest {

// The TriCore map settings, as the target set-up gives them.
inline void tricore_columns() {
  map_columns_begin();
  for (uint32_t code : {2u, 4u, 5u, 6u, 7u, 3u}) map_columns_add(code);
  map_set_sort_key(4);
  map_set_column_title(4, "Address");
  map_set_column_title(6, "Type");
  map_set_column_title(7, "Area");
  map_set_column_title(3, "Offset");
  map_disable_part(0);
}

// The map file of the output m.abs in a scratch folder, opened as the
// phases open it, and modules of 8-bit MAUs and 4 MAUs per address (4-byte
// values), set again after a description's load, which begins a new run;
// the model's release resets the run afterwards.
class MapTest : public ::testing::Test {
 protected:
  cpptest::scratch dir;
  file_rec file{};

  void SetUp() override {
    layouttest::install_cluster_data();
    begin_run();
    file.name = const_cast<char *>("m.out");
    file.kind = FILE_KIND_OBJECT;
  }
  void TearDown() override { layouttest::release(); }
  void begin_run() {
    run_set_units(8, 4, 0);
    outset::option("o" + dir.dir + "/m.abs");
    map_open();
    ASSERT_NE(run.map_stream, nullptr);
  }
  void load(const std::string &dsc) {
    modeltest::load_run r = modeltest::load(dsc);
    begin_run();
    ASSERT_EQ(r.result, 0) << testing::PrintToString(r.msgs);
    ASSERT_EQ(r.msgs, std::vector<std::string>{});
  }
  // Everything written to the map so far.
  static std::string map_text() {
    std::fflush(run.map_stream);
    std::ifstream in(run.map_name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A copy of this test's file on the run's list of input files, as the
  // option reader appends one (for the process table); the reset frees it.
  void list_file() {
    file_rec *listed = file_rec_new();
    listed->name = alloc_text(file.name);
    listed->kind = file.kind;
    listed->loadmod = file.loadmod;
    file_rec_append(listed);
  }
  // The chip row of any bus that starts at chip `first`.
  static qor_mapping *chip_row(const char *first) {
    for (qor_bus *b = qor_first_bus(); b; b = qor_next_bus(b))
      for (qor_mapping *m = qor_bus_chips(b); m; m = qor_next_mapping(m))
        if (std::string(qor_chip_name(qor_mapping_chip(m))) == first) return m;
    return nullptr;
  }
  // A section of this test's file bound to statement st, located at
  // `address` (a space address) on the chip row starting at `chip`.
  sect *placed(const char *name, const char *statement, u32 size, u32 address, const char *chip) {
    qor_section *st = layouttest::statement(statement);
    EXPECT_NE(st, nullptr) << statement;
    sect *s = layouttest::bind(name, st, size);
    s->file = &file;
    const I3E_NUMBER *origin = qor_mapping_src_copy(qor_cluster_mappings(qor_section_cluster(st)));
    s->proc_addr[0] = bitaddr{address - static_cast<u64>(qor_num_value(origin)), 0, 8};
    qor_num_store(&s->addr[0], address);
    s->bus_map = chip ? chip_row(chip) : nullptr;
    return s;
  }
};

}  // namespace maptest
