#pragma once
// Two modules located on the board of fixtures/board/tricore.dsc: app.out,
// bound to load module app of two processes, and boot.out, bound to load
// module boot, which names no process. Where every section goes, the copy
// table, the linker-defined labels and the located image, worked out by
// hand from the description:
//
//   The program flash is seen at 0x80000000 and sits at address 0 of bus
//   fpi: flash0 holds [0x80000000, 0x80004000), flash1 the next 16 KB. The
//   data RAM is seen at 0xD0000000 and sits at 16-bit address 0x800 of bus
//   ebu on the row ram0|ram1: space byte 0xD0000000 + d lies at offset d / 2
//   of the row, in ram0's lane for even d.
//   Cluster code (mode far): the code statement, then the table, then the
//   ROM copies. Its sections sort by larger alignment first, then smaller
//   size: .text (align 4) before .startup (align 2), which ends flash0.
//   Cluster data: the near group first (it has the smaller memory, 0x1000
//   against 0x9000), then the far group's stack, heap and area, in that
//   order from where the near sections end. Near sections sort by size;
//   near's mapping is paged by 0x100, so .bss, which would cross the page
//   at near 0x100 from 0x86, starts on it. The far sections align to the
//   four MAUs of an address.
//   With two processes, every process takes process 0's address.
//   Without ROM copies (-c) every section stays where it is; only the copy
//   table's contents and the data written change.

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/e2e_run.h"
#include "e2e/format_readers.h"
#include "fixtures/boards.h"

namespace board {

using e2e::strings;
using formats::image_t;

constexpr uint32_t FLASH = 0x80000000u, RAM = 0xD0000000u, FLASH1 = FLASH + 0x4000;

struct placed {
  const char *name;
  uint32_t address, size;
};

// Cluster code.
constexpr placed TEXT{".text", FLASH, 0x3FF0}, STARTUP{".startup", FLASH + 0x3FF0, 0x10},
    TABLE{"table", FLASH1, 0x3C}, DATA_COPY{"[.data]", FLASH1 + 0x3C, 6};
// Cluster data.
constexpr placed DATA{".data", RAM, 6}, SBSS{".sbss", RAM + 6, 0x80}, BSS{".bss", RAM + 0x100, 0xBE},
    STACK{"stack", RAM + 0x1C0, 0xFE}, HEAP{"heap", RAM + 0x2C0, 0x7E}, TRACE{"trace", RAM + 0x340, 0x40};

// The copy table: a slot per process of app's one per-process label
// (_qd_bsi), then one entry per selected section of app, newest first
// (clear .bss, clear .sbss, copy .data from its ROM copy), then the
// terminator: 8 + 3 * 16 + 4 = 0x3C bytes. Without ROM copies (-c) no
// section is selected: the slots and the terminator.
constexpr uint32_t ENTRIES = TABLE.address + 8;
inline std::vector<uint32_t> table_words(bool rom_copies = true) {
  if (!rom_copies) return {STACK.address, STACK.address, 0};
  return {STACK.address, STACK.address,
          2, BSS.address, 0, BSS.size,
          2, SBSS.address, 0, SBSS.size,
          1, DATA.address, DATA_COPY.address, DATA.size,
          0};
}

struct label {
  const char *name;
  uint32_t value;
};

// app's externals in their order (X1 ...), each with its value; the code
// holds them as LR words from .text + 4 on. Without ROM copies app names
// no ROM-copy label.
inline std::vector<label> labels(bool rom_copies = true) {
  std::vector<label> all = {{"_qd_cp", ENTRIES},
          {"_qd_bsi", TABLE.address},
          {"_qd_bs", STACK.address},
          {"_qd_es", STACK.address + STACK.size},
          {"_qd_bh", HEAP.address},
          {"_qd_eh", HEAP.address + HEAP.size},
          {"_qd_b__data", DATA.address},
          {"_qd_e__data", DATA.address + DATA.size},
          {"_qd_cb__data", DATA_COPY.address},
          {"_qd_ce__data", DATA_COPY.address + DATA_COPY.size},
          {"_qd_e__bss", BSS.address + BSS.size},
          {"_qd_ub_trace", TRACE.address},
          {"_qd_ue_trace", TRACE.address + TRACE.size},
          {"_qd_ul_trace", TRACE.size}};
  if (!rom_copies)
    std::erase_if(all, [](const label &l) {
      std::string name = l.name;
      return name.starts_with("_qd_cb_") || name.starts_with("_qd_ce_");
    });
  return all;
}

// The publics: app's start label at .text and main at .text + 8, boot's
// start label at .startup. The run's start is app's, the last module's.
constexpr uint32_t START = TEXT.address, MAIN = TEXT.address + 8, RESET = STARTUP.address;

inline const std::vector<uint8_t> &text_bytes() {
  static const std::vector<uint8_t> b = {0x01, 0x02, 0x03, 0x04};
  return b;
}
inline const std::vector<uint8_t> &data_bytes() {
  static const std::vector<uint8_t> b = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  return b;
}
inline std::vector<uint8_t> startup_bytes() {
  std::vector<uint8_t> b(16);
  for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(0x40 + i);
  return b;
}

// app.out: code of 0x3FF0 MAUs whose first four bytes are given, followed
// by an LR word of each label; initialised data of six bytes (near);
// blank data of 0x80 and 0xBE MAUs (near).
inline mw_module app_module(bool rom_copies = true) {
  mw_module m;
  m.name = "app.out";
  m.sections = {{.name = ".text", .letters = "RX", .align = 4, .size = TEXT.size, .bytes = text_bytes()},
                {.name = ".data", .letters = "WIY1", .bytes = data_bytes()},
                {.name = ".sbss", .letters = "WBY1", .size = SBSS.size},
                {.name = ".bss", .letters = "WBY1", .size = BSS.size}};
  std::vector<mw_expr> words;
  for (size_t i = 0; i < labels(rom_copies).size(); i++) {
    m.externals.push_back({.name = labels(rom_copies)[i].name});
    words.push_back(mw_lr_value({mw_var('X', i + 1)}));
  }
  m.publics = {{.name = "_START", .value = {mw_var('L', 1)}},
               {.name = "main", .value = {mw_var('L', 1), mw_num(8), mw_op(MW_ADD)}}};
  m.data = {mw_sb(1), mw_as('P', 1, {mw_var('L', 1), mw_num(4), mw_op(MW_ADD)}), mw_lr(words)};
  return m;
}

// boot.out: start-up code of sixteen bytes and its start label.
inline mw_module boot_module() {
  mw_module m;
  m.name = "boot.out";
  m.sections = {{.name = ".startup", .letters = "RX", .align = 2, .bytes = startup_bytes()}};
  m.publics = {{.name = "_reset", .value = {mw_var('L', 1)}}};
  return m;
}

// The located bytes. As the objects hold them (QUOB 695): LD data in
// memory order, LR words and the copy table's fields most significant
// byte first. As the other formats write them for these 'L' objects:
// every item (an LD record, an LR word, a field of the table) reversed.
// Without ROM copies (-c) the initialised data is written where it runs
// and the blank data is written as zeros.
inline image_t image(bool as_objects, bool rom_copies = true) {
  image_t im;
  auto put = [&](uint32_t at, std::vector<uint8_t> bytes) {
    if (!as_objects) bytes = std::vector<uint8_t>(bytes.rbegin(), bytes.rend());
    for (uint8_t b : bytes) im[at++] = b;
  };
  auto word = [](uint32_t v) {
    return std::vector<uint8_t>{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  };
  put(TEXT.address, text_bytes());
  uint32_t at = TEXT.address + 4;
  for (const label &l : labels(rom_copies)) put(at, word(l.value)), at += 4;
  put(STARTUP.address, startup_bytes());
  at = TABLE.address;
  for (uint32_t v : table_words(rom_copies)) put(at, word(v)), at += 4;
  if (rom_copies) {
    put(DATA_COPY.address, data_bytes());
  } else {
    put(DATA.address, data_bytes());
    put(SBSS.address, std::vector<uint8_t>(SBSS.size));
    put(BSS.address, std::vector<uint8_t>(BSS.size));
  }
  return im;
}

// A scratch folder with the description and both modules (app.out
// without ROM-copy labels for runs with -c).
struct board_run : e2e::e2e_run {
  explicit board_run(bool rom_copies = true) {
    write("tricore.dsc", boards::tricore());
    write_module("app.out", app_module(rom_copies));
    write_module("boot.out", boot_module());
  }
  // qaven with `args`, the description and both modules, boot.out first.
  void locate(const strings &args) {
    strings all = args;
    all.insert(all.end(), {"-d", "tricore.dsc", "boot.out", "app.out"});
    run(all);
  }
};

}  // namespace board
