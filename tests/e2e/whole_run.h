#pragma once
// A whole locate through the binary: one module with code, initialised data
// and its ROM copy, blank data, the copy table and a start label, located in
// a description where each cluster has a range of its own.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/e2e_run.h"
#include "fixtures/boards.h"
#include "output/ieee_decode.h"

namespace e2e {

// Code: four bytes and a relocated 4-byte value of the copy-table label;
// initialised data of four bytes; eight blank bytes. main is code + 2, the
// start label code + 4.
inline mw_module program() {
  mw_module m = module_of({{.name = "code", .letters = "RX", .size = 8, .bytes = {1, 2, 3, 4}},
                           {.name = "data", .letters = "WI", .bytes = {0xAA, 0xBB, 0xCC, 0xDD}},
                           {.name = "bss", .letters = "WB", .size = 8}},
                          "m.out");
  m.externals = {{.name = "_qd_cp"}};
  m.publics = {{.name = "main", .value = {mw_var('L', 1), mw_num(2), mw_op(MW_ADD)}},
               start_label({mw_var('L', 1), mw_num(4), mw_op(MW_ADD)})};
  m.data = {mw_sb(1), mw_lr({mw_lr_value({mw_var('X', 1)})})};
  return m;
}

// A run of args in a scratch folder of its own, with its temporary folder
// "tmp"; `out` is the file `output` read as IEEE 695.
struct located_run : e2e_run {
  i695::module out;
  explicit located_run(const strings &args, const std::string &output = "a.abs") {
    write("t.dsc", boards::range_per_cluster());
    write_module("m.out", program());
    EXPECT_EQ(mkdir(dir.at("tmp").c_str(), 0755), 0);
    run(args, {"VRD_KORVANE=", "TMPDIR=" + dir.at("tmp")});
    out = i695::decode(i695::bytes_of(read_file(dir.at(output))));
  }
};

}  // namespace e2e
