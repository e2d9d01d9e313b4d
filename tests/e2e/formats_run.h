#pragma once
// One program located into every output format through the binary: two
// modules of code and data (each numbering its sections from 1) in a
// description of a ROM chip at 0x80000000 and a RAM chip at 0xD0000000,
// in either byte order; the addresses and bytes each output must hold,
// worked out by hand; the outputs' images read back by the tests' own
// decoders and by srecord.

#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_run.h"
#include "e2e/format_readers.h"
#include "fixtures/boards.h"

namespace formats {

using e2e::strings;

constexpr uint32_t ROM = 0x80000000u, RAM = 0xD0000000u;

// Where the sections land: each cluster from its chip's start, the last
// module's sections first, each at its alignment.
constexpr uint32_t M2_CODE = ROM, M1_CODE = ROM + 4;  // 4 bytes, then 8 (align 2)
constexpr uint32_t M2_DATA = RAM, M1_DATA = RAM + 2;  // 2 bytes, then 8
// The run's start label is the last module's: m2's code + 2.
constexpr uint32_t START = M2_CODE + 2;

inline std::vector<uint8_t> ramp(uint8_t from, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

// m1: code of 8 bytes, data of 4 bytes followed by an LR item holding the
// address of its code; the start label at its code; publics "entry"
// (code + 2) and "table" (data + 4, the LR item). m2: code of 4 bytes,
// data of 2 bytes, the start label at code + 2, public "f2" at its code.
inline mw_module module_one(char order) {
  mw_module m = e2e::module_of({{.name = "code", .letters = "RX", .align = 2, .bytes = ramp(0x10, 8)},
                                {.name = "data", .letters = "W", .size = 8, .bytes = ramp(0xA0, 4)}},
                               "m1.out");
  m.order = order;
  m.publics = {e2e::start_label({mw_var('L', 1)}),
               {.name = "entry", .value = {mw_var('L', 1), mw_num(2), mw_op(MW_ADD)}},
               {.name = "table", .value = {mw_var('L', 2), mw_num(4), mw_op(MW_ADD)}}};
  m.data = {mw_sb(2), mw_as('P', 2, {mw_var('L', 2), mw_num(4), mw_op(MW_ADD)}),
            mw_lr({mw_lr_value({mw_var('L', 1)})})};
  return m;
}

inline mw_module module_two(char order) {
  mw_module m = e2e::module_of({{.name = "code", .letters = "RX", .align = 2, .bytes = ramp(0x20, 4)},
                                {.name = "data", .letters = "W", .bytes = ramp(0xB0, 2)}},
                               "m2.out");
  m.order = order;
  m.publics = {e2e::start_label({mw_var('L', 1), mw_num(2), mw_op(MW_ADD)}),
               {.name = "f2", .value = {mw_var('L', 1)}}};
  return m;
}

// The bytes at their addresses as the objects hold them: LD data in memory
// order, the LR item's value most significant byte first.
inline image_t object_image() {
  image_t im;
  auto put = [&im](uint64_t at, const std::vector<uint8_t> &b) {
    for (uint8_t v : b) im[at++] = v;
  };
  put(M1_CODE, ramp(0x10, 8));
  put(M1_DATA, ramp(0xA0, 4));
  put(M1_DATA + 4, {0x80, 0x00, 0x00, 0x04});  // M1_CODE
  put(M2_CODE, ramp(0x20, 4));
  put(M2_DATA, ramp(0xB0, 2));
  return im;
}

// Every item as the image layer writes it: for 'L' objects each item (one
// LD record, one LR value) reversed end to end; for 'M' as held.
inline image_t located_image(char order) {
  image_t im = object_image();
  if (order != 'L') return im;
  auto reverse = [&im](uint64_t at, size_t n) {
    for (size_t i = 0; i < n / 2; i++) std::swap(im[at + i], im[at + n - 1 - i]);
  };
  reverse(M1_CODE, 8);
  reverse(M1_DATA, 4);
  reverse(M1_DATA + 4, 4);
  reverse(M2_CODE, 4);
  reverse(M2_DATA, 2);
  return im;
}

// A directory with the description and both modules, run once per format.
struct formats_run : e2e::e2e_run {
  explicit formats_run(char order = 'L') {
    write("t.dsc", boards::code_rom_and_data_ram());
    write_module("m1.out", module_one(order));
    write_module("m2.out", module_two(order));
  }
  // qaven -f<format> -o <output>, the description and both modules.
  void locate(const std::string &format, const std::string &output, const strings &more = {}) {
    strings args = {"-f" + format, "-o", output};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-d", "t.dsc", "m1.out", "m2.out"});
    run(args);
  }
};

}  // namespace formats
