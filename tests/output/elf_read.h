/*
 * Parses a byte string as a 32-bit ELF file into plain records for the tests to compare against.
 * `read` checks the size and magic, takes the byte order from ident[5], and reads the header
 * fields. It then resolves extended numbering from the null section header before filling
 * segments, sections, section names and symbols, in that order. The helpers `u32`, `u16` and
 * `text` read in the chosen byte order and return zero or empty past the end, so truncated tables
 * come out as zeros. `ok` is set only when `read` gets through the magic check.
 */
#pragma once
// A reader of 32-bit ELF files for the tests, written from the file format
// alone: the header, program and section headers with their names, symbols
// and section contents, in either byte order, with extended numbering.

#include <cstdint>
#include <string>
#include <vector>

namespace elfread {

struct segment {
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

struct section {
  std::string name;
  uint32_t name_offset, type, flags, addr, offset, size, link, info, align, entsize;
};

struct symbol {
  std::string name;
  uint32_t value, size;
  uint8_t info, other;
  uint32_t shndx;      // SHN_XINDEX resolved through .symtab_shndx
};

struct file {
  bool ok = false;
  std::string bytes;
  bool big = false;
  uint8_t ident[16] = {};
  uint16_t type = 0, machine = 0, ehsize = 0, phentsize = 0, shentsize = 0;
  uint32_t version = 0, entry = 0, phoff = 0, shoff = 0, flags = 0;
  uint32_t phnum = 0, shnum = 0, shstrndx = 0;  // with extended numbering resolved
  uint16_t raw_phnum = 0, raw_shnum = 0, raw_shstrndx = 0;
  std::vector<segment> segments;
  std::vector<section> sections;
  std::vector<symbol> symbols;

  // For big-endian files the byte at `at` is most significant; for little-endian files the byte at
  // `at`+3 is. Fewer than four remaining bytes give 0.
  uint32_t u32(size_t at) const {
    if (at + 4 > bytes.size()) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
      uint8_t b = static_cast<uint8_t>(bytes[at + (big ? i : 3 - i)]);
      v = (v << 8) | b;
    }
    return v;
  }
  uint16_t u16(size_t at) const {
    if (at + 2 > bytes.size()) return 0;
    uint8_t a = static_cast<uint8_t>(bytes[at]), b = static_cast<uint8_t>(bytes[at + 1]);
    return static_cast<uint16_t>(big ? (a << 8) | b : (b << 8) | a);
  }
  // The string ends at the first NUL after `at`, or at the end of `bytes`, since `c_str` adds a
  // terminator.
  std::string text(size_t at) const {
    if (at >= bytes.size()) return "";
    return std::string(bytes.c_str() + at);
  }
  // The bytes of a section in the file (none for NOBITS).
  std::string contents(const section &s) const {
    // Type 8 is NOBITS; `substr` clamps a size that runs past the end of the file.
    if (s.type == 8 || s.offset > bytes.size()) return "";
    return bytes.substr(s.offset, s.size);
  }
  // `nth` is decremented only on a name match, so `nth` = 1 returns the second section of that
  // name.
  const section *find(const std::string &name, int nth = 0) const {
    for (const section &s : sections)
      if (s.name == name && nth-- == 0) return &s;
    return nullptr;
  }
};

inline file read(const std::string &bytes) {
  file f;
  f.bytes = bytes;
  // 52 is the size of the 32-bit file header; shorter or non-ELF input returns with `ok` false.
  if (bytes.size() < 52 || bytes.compare(0, 4, "\x7f" "ELF") != 0) return f;
  for (int i = 0; i < 16; i++) f.ident[i] = static_cast<uint8_t>(bytes[i]);
  // Only the value 2 means big-endian; any other value reads as little-endian.
  f.big = f.ident[5] == 2;
  f.type = f.u16(16);
  f.machine = f.u16(18);
  f.version = f.u32(20);
  f.entry = f.u32(24);
  f.phoff = f.u32(28);
  f.shoff = f.u32(32);
  f.flags = f.u32(36);
  f.ehsize = f.u16(40);
  f.phentsize = f.u16(42);
  f.raw_phnum = f.u16(44);
  f.shentsize = f.u16(46);
  f.raw_shnum = f.u16(48);
  f.raw_shstrndx = f.u16(50);
  f.phnum = f.raw_phnum;
  f.shnum = f.raw_shnum;
  f.shstrndx = f.raw_shstrndx;
  // Offsets 20, 24 and 28 of the null header are its sh_size, sh_link and sh_info.
  if (f.shoff && f.shoff + 40 <= bytes.size()) {     // the null header holds what did not fit
    if (f.raw_shnum == 0) f.shnum = f.u32(f.shoff + 20);
    if (f.raw_shstrndx == 0xFFFF) f.shstrndx = f.u32(f.shoff + 24);
    if (f.raw_phnum == 0xFFFF) f.phnum = f.u32(f.shoff + 28);
  }
  // Entries are taken as 32 bytes apart whatever `phentsize` says.
  for (uint32_t i = 0; i < f.phnum; i++) {
    size_t at = f.phoff + 32 * static_cast<size_t>(i);
    f.segments.push_back({f.u32(at), f.u32(at + 4), f.u32(at + 8), f.u32(at + 12), f.u32(at + 16),
                          f.u32(at + 20), f.u32(at + 24), f.u32(at + 28)});
  }
  // Entries are taken as 40 bytes apart, ignoring `shentsize`.
  for (uint32_t i = 0; i < f.shnum; i++) {
    size_t at = f.shoff + 40 * static_cast<size_t>(i);
    f.sections.push_back({"", f.u32(at), f.u32(at + 4), f.u32(at + 8), f.u32(at + 12),
                          f.u32(at + 16), f.u32(at + 20), f.u32(at + 24), f.u32(at + 28),
                          f.u32(at + 32), f.u32(at + 36)});
  }
  // With `shstrndx` out of range, every section name stays empty.
  if (f.shstrndx < f.sections.size()) {
    uint32_t names = f.sections[f.shstrndx].offset;
    for (section &s : f.sections) s.name = f.text(names + s.name_offset);
  }
  const section *symtab = nullptr, *shndx = nullptr;
  for (const section &s : f.sections) {
    // If several sections have these types, the last one of each type wins.
    if (s.type == 2) symtab = &s;
    if (s.type == 18) shndx = &s;
  }
  if (symtab) {
    // A link outside the section table makes names read from file offset 0.
    uint32_t strings = symtab->link < f.sections.size() ? f.sections[symtab->link].offset : 0;
    // `i` counts 16-byte entries so that entry `i` pairs with the i-th 4-byte word of
    // .symtab_shndx.
    for (uint32_t at = symtab->offset, i = 0; at + 16 <= symtab->offset + symtab->size; at += 16, i++) {
      symbol s = {f.text(strings + f.u32(at)), f.u32(at + 4), f.u32(at + 8),
                  static_cast<uint8_t>(bytes[at + 12]), static_cast<uint8_t>(bytes[at + 13]),
                  f.u16(at + 14)};
      // 0xFFFF is SHN_XINDEX; without a .symtab_shndx section the raw value stays.
      if (s.shndx == 0xFFFF && shndx) s.shndx = f.u32(shndx->offset + 4 * i);
      f.symbols.push_back(s);
    }
  }
  f.ok = true;
  return f;
}

}  // namespace elfread
