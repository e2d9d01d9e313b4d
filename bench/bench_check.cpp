// The check of a peer's output. The assembler sources are written for the
// host, so the file is a little-endian 64-bit ELF file: its allocated
// sections with file bytes hold the code and data at their run addresses,
// and its symbol table gives every label's address, the copy-table label
// included. Records are read with memcpy after a bounds check.
#include "bench_check.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct elf_file {
  std::vector<uint8_t> bytes;
  std::vector<Elf64_Shdr> loaded;                     // allocated, with bytes in the file
  std::unordered_map<std::string, uint64_t> symbols;  // defined ones by name
};

// The record at `offset`; false when the file ends before it does.
template <class T>
bool read_at(const std::vector<uint8_t> &bytes, uint64_t offset, T &out) {
  // The test is ordered so the subtraction cannot wrap: an offset past the end fails first. With
  // 100 bytes, a record of 8 at offset 96 fails because only 4 bytes remain.
  if (offset > bytes.size() || bytes.size() - offset < sizeof out) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof out);
  return true;
}

// This is the same wrap-free test for a section's extent. A section that ends exactly at the end
// of the file counts as inside.
bool inside(const std::vector<uint8_t> &bytes, const Elf64_Shdr &s) {
  return s.sh_offset <= bytes.size() && s.sh_size <= bytes.size() - s.sh_offset;
}

std::string read_symbols(elf_file &e, const Elf64_Shdr &table, const Elf64_Shdr &names) {
  if (!inside(e.bytes, table) || !inside(e.bytes, names)) return "symbol table past the end of the file";
  const char *text = reinterpret_cast<const char *>(e.bytes.data() + names.sh_offset);
  // Only whole records are read, so a trailing partial record is ignored. The read below cannot
  // fail because the table was already found to lie inside the file.
  for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
    Elf64_Sym sym;
    read_at(e.bytes, table.sh_offset + at, sym);
    // Undefined symbols, the null entry among them, are skipped, and so are symbols whose name
    // offset lies beyond the string table.
    if (sym.st_shndx == SHN_UNDEF || sym.st_name >= names.sh_size) continue;
    // strnlen stops an unterminated name at the end of the string table. emplace keeps the first
    // symbol of a name, so later duplicates, even from another symbol table, are ignored.
    e.symbols.emplace(std::string(text + sym.st_name, strnlen(text + sym.st_name, names.sh_size - sym.st_name)),
                      sym.st_value);
  }
  return "";
}

std::string read_elf(const std::string &path, elf_file &e) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  e.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Elf64_Ehdr h;
  // The header is read before e_ident is looked at, so a short file fails here instead of reading
  // past its end.
  if (!read_at(e.bytes, 0, h) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
      h.e_ident[EI_DATA] != ELFDATA2LSB)
    return "not a little-endian 64-bit ELF file";
  std::vector<Elf64_Shdr> all(h.e_shnum);
  for (size_t i = 0; i < all.size(); i++)
    if (!read_at(e.bytes, h.e_shoff + i * h.e_shentsize, all[i])) return "section headers past the end of the file";
  for (const Elf64_Shdr &s : all) {
    // Only allocated PROGBITS sections with a size are kept. NOBITS sections have no file bytes,
    // which is why blank data is never compared.
    if (s.sh_type == SHT_PROGBITS && (s.sh_flags & SHF_ALLOC) && s.sh_size > 0) {
      if (!inside(e.bytes, s)) return "section bytes past the end of the file";
      e.loaded.push_back(s);
    }
    if (s.sh_type != SHT_SYMTAB) continue;
    // sh_link names the string table that holds this symbol table's names.
    if (s.sh_link >= all.size()) return "symbol table without its names";
    std::string why = read_symbols(e, s, all[s.sh_link]);
    if (!why.empty()) return why;
  }
  return "";
}

// The `n` file bytes at `address`; null when no loaded section holds them all.
const uint8_t *bytes_at(const elf_file &e, uint64_t address, uint64_t n) {
  for (const Elf64_Shdr &s : e.loaded)
    if (address >= s.sh_addr && n <= s.sh_size && address - s.sh_addr <= s.sh_size - n)
      return e.bytes.data() + s.sh_offset + (address - s.sh_addr);
  return nullptr;
}

std::string hex(uint64_t v) {
  char text[24];
  // 24 characters hold "0x", sixteen hex digits and the terminator.
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

bool in_chip(uint64_t address, uint64_t size, uint64_t base, uint64_t chip_size) {
  // The offset may equal chip_size only when size is 0. This lets a zero-size label sit exactly at
  // the chip's end, for example 0x80010000 in a 0x10000 rom.
  return address >= base && address - base <= chip_size && size <= chip_size - (address - base);
}

std::string placement_fault(const bench_program &p, const bench_section &s, uint64_t address) {
  const bool code = s.kind == bench_kind::code;
  // Code belongs in rom; data and blank data belong in ram.
  if (!in_chip(address, s.size, code ? BENCH_ROM_BASE : BENCH_RAM_BASE, code ? p.rom_size : p.ram_size))
    return s.label + " at " + hex(address) + " lies outside " + (code ? "rom" : "ram");
  if (address % s.align != 0) return s.label + " at " + hex(address) + " is not aligned to " + std::to_string(s.align);
  return "";
}

// The bytes section `index` of `m` must hold, given the labels' addresses.
std::vector<uint8_t> expected_bytes(const bench_module &m, size_t index, const std::vector<uint64_t> &address,
                                    uint64_t table) {
  const bench_section &s = m.sections[index];
  // Words with -1 keep the model's bytes. Each reference is overwritten with the low 32 bits of
  // its target, least significant byte first: 0xD0000010 becomes 10 00 00 D0.
  std::vector<uint8_t> bytes = s.bytes;
  for (size_t word = 0; word < s.refs.size(); word++) {
    if (s.refs[word] == -1) continue;
    const uint64_t v = s.refs[word] == -2 ? table : address[s.refs[word]];
    for (int b = 0; b < 4; b++) bytes[4 * word + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  return bytes;
}

std::string module_fault(const elf_file &e, const bench_program &p, const bench_module &m, uint64_t table,
                         std::vector<std::pair<uint64_t, uint64_t>> &spans) {
  // Every label is resolved before any bytes are compared, because a word may refer to a later
  // section of the module.
  std::vector<uint64_t> address(m.sections.size());
  for (size_t i = 0; i < m.sections.size(); i++) {
    const bench_section &s = m.sections[i];
    auto it = e.symbols.find(s.label);
    if (it == e.symbols.end()) return "no label " + s.label;
    address[i] = it->second;
    std::string why = placement_fault(p, s, address[i]);
    if (!why.empty()) return why;
    // `spans` gathers sections across all modules, blank data included, for the overlap test in
    // the caller.
    spans.emplace_back(address[i], s.size);
  }
  for (size_t i = 0; i < m.sections.size(); i++) {
    const bench_section &s = m.sections[i];
    if (s.kind == bench_kind::bss) continue;
    const uint8_t *found = bytes_at(e, address[i], s.size);
    if (!found) return "no bytes for " + s.label + " at " + hex(address[i]);
    if (std::memcmp(found, expected_bytes(m, i, address, table).data(), s.size) != 0)
      return "the bytes of " + s.label + " differ from its section's";
  }
  return "";
}

}  // namespace

std::string bench_check_elf(const bench_program &p, const std::string &path) {
  elf_file e;
  std::string why = read_elf(path, e);
  if (!why.empty()) return why;
  // The copy-table label is looked up first because code words refer to it.
  auto table = e.symbols.find(BENCH_COPY_TABLE_LABEL);
  if (table == e.symbols.end()) return std::string("no label ") + BENCH_COPY_TABLE_LABEL;
  // Size 0 lets the table sit at the very end of rom.
  if (!in_chip(table->second, 0, BENCH_ROM_BASE, p.rom_size))
    return std::string(BENCH_COPY_TABLE_LABEL) + " at " + hex(table->second) + " lies outside rom";
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // address and size of every section
  for (const bench_module &m : p.modules) {
    why = module_fault(e, p, m, table->second, spans);
    if (!why.empty()) return why;
  }
  // Sorting by address makes it enough to compare neighbours. Touching sections pass, while
  // (0x80000000, 8) followed by 0x80000004 reports an overlap at 0x80000004.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); i++)
    if (spans[i - 1].first + spans[i - 1].second > spans[i].first) return "sections overlap at " + hex(spans[i].first);
  return "";
}
