#pragma once
// ELF output: the located program as a 32-bit executable with one loadable
// segment per located section, the public symbols and the debug sections,
// every field in the objects' byte order.

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct elf_state {
  uint32_t elf_machine = 44;           // e_machine; the target set-up gives 44
  uint32_t dwarf_stack_register = 26;  // base register of stack variables; 26
  // Section-header naming: 0 names headers by their type flags (".text",
  // ".data", ...); 1 gives each the input section's own name, or for data its
  // ROM copy's name. Nothing in the program sets 1.
  int elf_section_naming = 0;
};
extern elf_state elf;

void elf_set_target(uint32_t machine, uint32_t stack_register);
void elf_set_section_naming(int mode);
// The target's settings and the naming as at start-up.
void elf_reset();

/* ---- The byte-order writer ---- */

struct elf_order {
  bool big;              // most significant byte first: objects other than 'L'
  FILE *stream;
  const char *name;      // the file F421 names
};

void elf_put16(uint8_t *at, uint16_t v, bool big);
void elf_put32(uint8_t *at, uint32_t v, bool big);
// Writes n bytes at the stream's position. A short write, or an error flag
// the stream shows afterwards, is F421 "Error writing file %s" naming the file.
void elf_order_write(const elf_order *o, const void *bytes, size_t n);
void elf_order_zeros(const elf_order *o, uint64_t n);   // n zero bytes, the same way
uint32_t elf_order_tell(const elf_order *o);            // F421 when it cannot be told
void elf_order_seek(const elf_order *o, uint32_t position);  // from the start; F421

/* ---- The writer ---- */

constexpr uint32_t ELF_SHT_PROGBITS = 1;
constexpr uint32_t ELF_SHT_SYMTAB = 2;
constexpr uint32_t ELF_SHT_STRTAB = 3;
constexpr uint32_t ELF_SHT_NOBITS = 8;
constexpr uint32_t ELF_SHF_WRITE = 1;
constexpr uint32_t ELF_SHF_ALLOC = 2;
constexpr uint32_t ELF_SHF_EXECINSTR = 4;
constexpr uint32_t ELF_PT_LOAD = 1;
constexpr uint16_t ELF_SHN_ABS = 0xFFF1;

// Symbol info: an absolute constant (global, no type) is settled at once; any
// other symbol is given the section that holds its value at the end.
constexpr uint8_t ELF_INFO_CONSTANT = 0x10;
constexpr uint8_t ELF_INFO_BY_SECTION = 255;

// What the end step needs to know of one located section. The image layer's
// hand-off fills these from the section records: the writer never reads a
// section record itself, it only keeps data lists by the record's address.
struct elf_section_info {
  const void *key;         // the section record
  const char *name;        // its own name (naming mode 1; none is "")
  const char *load_name;   // name of the last section of its ROM-copy chain
  uint16_t type;           // type flags of the input section
  uint16_t align;          // its alignment exponent
  uint32_t state;          // its state flags
  uint32_t address;        // its absolute address
  uint32_t size;           // its size, in units of the image MAU
  bool rom_copy;           // its data goes to a ROM copy
  uint32_t load_address;   // absolute address of the last section of the chain
  uint32_t load_size;      // that section's size
  uint32_t load_state;     // that section's state flags
};

// Where the end step finds the located sections.
using elf_visit_fn = void (*)(const elf_section_info *info, void *arg);
struct elf_layout {
  // The section a data list was kept for.
  void (*describe)(const void *key, elf_section_info *info);
  // Every section placed in the description's clusters, in cluster order;
  // not the ROM-copy records, whose memory the section they copy describes.
  void (*walk)(elf_visit_fn visit, void *arg);
};

// Section state flag of a section that is not allocated (letter D).
constexpr uint32_t ELF_STATE_NOT_ALLOCATED = 0x20000;

struct elf_writer;

// A writer on stream (name is what F421 names), fields in the order of the
// objects' byte-order letter; mau_bytes is the size in bytes of one unit of
// the image addresses. Leaves the first 52 bytes for the header, which is
// written last, and holds the null symbol and the null section header.
elf_writer *elf_writer_new(FILE *stream, const char *name, int byte_order, uint32_t mau_bytes);
void elf_writer_free(elf_writer *w);

// A symbol: its name goes to the string table; info ELF_INFO_CONSTANT gives
// an absolute constant, ELF_INFO_BY_SECTION leaves the choice to the end.
void elf_symbol_add(elf_writer *w, const char *name, uint32_t value, uint8_t info);

// Every public symbol of the object library's table (the I variables, in
// index order) whose value expression folds to a number; a symbol of
// attribute kind 16 (a constant) is absolute, every other one is given its
// section at the end.
void elf_add_public_symbols(elf_writer *w);

// Data of one section record from start (in image units): appended to the
// record's last chunk when it continues it, else a chunk of its own.
void elf_add_data(elf_writer *w, const void *key, uint32_t start, const uint8_t *bytes,
                  uint32_t length);
// Data of a section named by text (".line"): written at the end as one
// section, the chunks one after the other.
void elf_add_named_data(elf_writer *w, const char *name, const uint8_t *bytes, uint32_t length);
// The bytes a named section holds so far.
uint32_t elf_named_length(const elf_writer *w, const char *name);

// Writes bytes at the file's position and adds their header (name,
// PROGBITS, flags 0, address 0, that offset and size).
void elf_write_section(elf_writer *w, const char *name, const uint8_t *bytes, uint32_t length);

// Completes the file: the sections of the data lists in the order the lists
// were made, the sections without data, the program headers, the symbols,
// the string tables, the section headers and, at offset 0, the header with
// e_entry entry.
void elf_finish(elf_writer *w, const elf_layout *layout, uint32_t entry);
