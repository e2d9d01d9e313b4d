#pragma once
// DWARF version 1 debug sections of one module, made from its debug-block
// tree: the entries of ".debug", the line tables of ".line", the source
// names and ranges of ".debug_sfnames" and ".debug_srcinfo", and the
// location lists of ".debug_loc_ext".

#include <cstdint>

struct I3E_DBG_BLOCK;
struct elf_writer;
struct dwarf_builder;

// A builder for one module. address_size: bytes of a target address (every
// address is written in 4 bytes when it is above 2, else in 2); the fields
// go out in the order of the objects' byte-order letter, through writer.
dwarf_builder *dwarf_new(uint32_t address_size, uint32_t offset_size, uint32_t mau_bits,
                         uint32_t stack_register, int byte_order, elf_writer *writer);
// Frees the builder; a location-list file still open is closed and removed.
void dwarf_free(dwarf_builder *b);

// Builds the entries of the compilation units that module (the module block
// of the tree: its kind-1 groups are the global types, its blocks the
// units; none gives no entries) holds, and writes ".debug" with its header.
// The tree is only read.
//
// How the walk reads a variable item (kind 3): its fields are those of its
// line-information chain when it has one (type, flags, value word, the
// expression of its assignment, the further value), else those of its
// variable (attr1, attr_flags, attr2, the value expression, none). Flag 8 is
// a register variable (register: the value word), flag 1 a stack variable
// (frame offset: the value word), any other is at the address its expression
// gives. An entry of a location list (flag 0x40) takes effect at the address
// of its expression; its location is read the same way, a static one at the
// address of its further value. Items of one variable share a name and an
// index in the module's variable table.
void dwarf_build(dwarf_builder *b, const I3E_DBG_BLOCK *module);
// Hands the ".line" data to the writer's ".line" section, which collects
// every module's and is written at the end.
void dwarf_emit_line(dwarf_builder *b);
// Each writes its section at the file's position with its header, when not
// empty, and empties it.
void dwarf_emit_sfnames(dwarf_builder *b);
void dwarf_emit_srcinfo(dwarf_builder *b);
// Copies the location lists from their temporary file to the output, then
// closes and removes the file.
void dwarf_emit_loc_ext(dwarf_builder *b);

// Reads a number of a type body at text (end: the body's end): a byte below
// 128 is the value; 0x81 to 0x88 are followed by 1 to 8 bytes, most
// significant first (the low 32 bits are kept). The position after it, or
// none when no number is there.
const uint8_t *dwarf_read_number(const uint8_t *text, const uint8_t *end, uint32_t *value);
