/*
 * Writes the seed corpus of the object-module target into a folder: modules
 * made by the test-side module writer, from the smallest one the reader
 * takes to one with every part, every debug block and every data item, and
 * a few damaged forms.
 * Usage: fuzz_obj_seeds <folder>
 */
#include <cstdio>
#include <string>
#include <vector>

#include "modwriter/modwriter.h"

namespace {

mw_module with_sections() {
  mw_module m;
  m.name = "m.out";                       // the name the target reads it under
  m.sections = {
      {.name = "code", .letters = "RXY1", .align = 2, .bytes = {1, 2, 3, 4}},
      {.name = "data", .letters = "WY2", .size = 0x10},
      {.name = "abs", .letters = "RY3", .size = 4, .address = 0x100},
  };
  return m;
}

mw_module with_names() {
  mw_module m = with_sections();
  // Labels of the locator: an external without a value is unresolved and
  // ends the run before its data; these have the absolute section's values.
  m.externals = {{.name = "_qd_b_abs"}, {.name = "_qd_e_abs"}};
  m.publics = {{.name = "main", .value = {mw_var('R', 1), mw_num(4), mw_op(MW_ADD)}},
               {.name = "tbl", .attr = mw_attr{.type = 0x20, .values = {mw_num(0x1234)}}}};
  m.data = {mw_lr({mw_lr_value({mw_var('L', 3), mw_num(4), mw_op(MW_SUB)}), mw_lr_bytes({0xAA, 0xBB}),
                   mw_lr_value({mw_var('L', 3)}, 2), mw_lr_bracket({mw_num(0x123456789)}),
                   mw_lr_value({mw_var('X', 2), mw_var('X', 1), mw_op(MW_SUB)})})};
  m.start = {mw_var('I', 1)};
  return m;
}

// A function of the module: a BB4 block with a local name and a nested BB6.
mw_block function_block(const std::string &name, u64 local) {
  mw_block inner = mw_bb6(name + "_body", {mw_num(0)}, {mw_num(0x20)});
  mw_block fn = mw_bb4(name, {mw_num(1), mw_num(2)}, {mw_num(0x10)});
  return fn.add(mw_nn(local, name + "_local")).add(mw_as('N', local, {mw_num(3)})).add(inner);
}

// Every part, a block of each type the reader knows, and every data item.
mw_module full() {
  mw_module m = with_names();
  // A common block of 8 MAUs in section 2: its attribute value names the section.
  m.externals.push_back({.name = "common", .attr = mw_attr{.values = {mw_num(2)}}, .wx = true, .wx_size = 8});
  m.comments = {{53, "lab"}};
  m.date = std::vector<u64>{2024, 2, 29, 23, 59, 59};
  mw_block unit = mw_bb3("unit", {mw_num(5)});
  unit.add(function_block("f", 8)).add(function_block("g", 9));
  unit.add(mw_at('I', 2, 0x101, {mw_num(1), mw_num(2), mw_num(3)}));
  mw_block code = mw_bb10("asm", "tool", 3, {mw_name("x"), mw_num(1), mw_num(2)});
  code.add(mw_bb11("code", 1, 1, {mw_var('L', 1)}, {mw_num(4)}));
  m.debug = {
      mw_bb2("global").add(mw_nn(40, "gname")).add(mw_ty(0x101, {mw_num(5), mw_var('T', 0x101)})),
      mw_bb1("types").add(mw_ty(0x102, {mw_num(1)})),
      unit,
      mw_bb5("lines", {1, 2}).add(mw_as('H', 1, {mw_num(10)})),
      code,
      mw_bb0(),
  };
  return m;
}

bool write(const std::string &path, const std::vector<u8> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_obj_seeds <folder>\n");
    return 2;
  }
  std::vector<u8> whole = mw_write(full());
  std::vector<mw_rec> misplaced = mw_records(with_names());
  mw_move(misplaced, mw_find(misplaced, MW_NX), mw_find(misplaced, MW_ST));
  mw_module words16 = with_sections();
  words16.mau_bits = 16;
  words16.order = 'M';
  const std::vector<std::pair<const char *, std::vector<u8>>> seeds = {
      {"empty", mw_write(mw_module{.name = "m.out"})},
      {"sections", mw_write(with_sections())},
      {"names", mw_write(with_names())},
      {"full", whole},
      {"cut", mw_cut(whole, whole.size() / 2)},
      {"misplaced", mw_write_records(misplaced).bytes},
      {"words16", mw_write(words16)},
      {"deep_expr", mw_write([] {
         mw_module m = with_sections();
         m.publics = {{.name = "deep", .value = mw_deep_expr(40)}};
         return m;
       }())},
  };
  for (const auto &[name, bytes] : seeds)
    if (!write(std::string(argv[1]) + "/" + name + ".out", bytes)) {
      std::fprintf(stderr, "fuzz_obj_seeds: cannot write %s\n", name);
      return 1;
    }
  return 0;
}
