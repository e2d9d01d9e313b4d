#pragma once
// A whole locate through the binary: one module with code, initialised data
// and its ROM copy, blank data, the copy table and a start label, located in
// a description where each cluster has a range of its own.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/e2e_run.h"
#include "output/ieee_decode.h"

namespace e2e {

// Mode far over space lin; the space's ranges at 0x1000 (code), 0x2000 (the
// copy table), 0x3000 (ROM copies), 0x10000 (data) and 0x11000 (blank data)
// name the blocks, each of one cluster of one statement.
inline const std::string whole_description =
    "cpu {\n"
    "  amode far { attr Y0; map src = 0 size = 0x20000 dst = 0 space = lin; }\n"
    "  space lin {\n"
    "    map src = 0x1000 size = 0x1000 dst = 0x1000 bus = b label = code;\n"
    "    map src = 0x2000 size = 0x1000 dst = 0x2000 bus = b label = tab;\n"
    "    map src = 0x3000 size = 0x1000 dst = 0x3000 bus = b label = cpy;\n"
    "    map src = 0x10000 size = 0x1000 dst = 0x10000 bus = b label = ram;\n"
    "    map src = 0x11000 size = 0x1000 dst = 0x11000 bus = b label = zero;\n"
    "  }\n"
    "}\n"
    "memory {\n"
    "  chips rom size = 0x3000 attr = R;\n"
    "  chips ram size = 0x2000 attr = w;\n"
    "  bus b { mem addr = 0x1000 chips = rom; mem addr = 0x10000 chips = ram; }\n"
    "}\n"
    "software {\n"
    "  layout {\n"
    "    space lin {\n"
    "      block code { cluster code { amode far { section code; } } }\n"
    "      block tab { cluster ctab { amode far { table; } } }\n"
    "      block cpy { cluster ccopy { amode far { copy; } } }\n"
    "      block ram { cluster data { amode far { section data; } } }\n"
    "      block zero { cluster bss { amode far { section bss; } } }\n"
    "    }\n"
    "  }\n"
    "}\n";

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
    write("t.dsc", whole_description);
    write_module("m.out", program());
    EXPECT_EQ(mkdir(dir.at("tmp").c_str(), 0755), 0);
    run(args, {"VRD_KORVANE=", "TMPDIR=" + dir.at("tmp")});
    out = i695::decode(i695::bytes_of(read_file(dir.at(output))));
  }
};

}  // namespace e2e
