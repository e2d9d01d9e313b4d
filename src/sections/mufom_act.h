#pragma once
// Object record actions that both passes take alike, and the reader's state:
// the part and type scope of the record being read, the module's format
// version and the section its data part is at. Every action takes over the
// values it is given and frees what it does not keep.

#include <cstdint>

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_types.h"

// object_part values.
enum obj_part : int {
  OBJ_PART_NONE = 0,
  OBJ_PART_HEADER = 1,
  OBJ_PART_ENVIRONMENT = 2,
  OBJ_PART_SECTIONS = 3,
  OBJ_PART_EXTERNALS = 4,
  OBJ_PART_DEBUG = 5,
  OBJ_PART_DATA = 6,
  OBJ_PART_TRAILER = 7,
};

// Type scope of the debug part: outside type blocks, in a BB1 block, in a BB2 block.
enum obj_type_scope : int { OBJ_SCOPE_NONE = 0, OBJ_SCOPE_BB1 = 1, OBJ_SCOPE_BB2 = 2 };

// An index that the record omitted (sect_ix OMITTED).
constexpr u32 OBJ_OMITTED_INDEX = 0xFFFFFFFF;

// Bytes of the data buffer: the largest LD or raw LR count, or relocated value.
constexpr u32 OBJ_DATA_BUFFER = 0xFFFF;
// Widest value an LR expression item writes, in bytes.
constexpr u32 OBJ_LR_WIDEST = 1024;
// object_format_version of a module whose attribute lists give the flags first.
constexpr i32 OBJ_VERSION_1_0 = 100;

struct mufom_act_state {
  int object_part = OBJ_PART_NONE;        // obj_part of the record being read
  int type_scope = OBJ_SCOPE_NONE;        // obj_type_scope
  i32 object_format_version = 0;          // major * 100 + minor from CO level 37; 0 until read
  u32 cur_sect_index = 0;                 // section index of the last SB record
  int section_write_flag = 0;             // 1: the current SB section's data goes to the output
  I3E_NUMBER data_copy_offset = {};       // from a section's address to its ROM copy's
};
extern mufom_act_state mufom_act;

// The current input file passes its debug information to the output.
bool mufom_debug_wanted();
// Resets the per-module state of the actions (section index, write flag).
void mufom_act_begin_module();
// The distance from the located address of the section whose data is read to
// its ROM copy's (0 without a copy), which the output adds to the data's position.
void mufom_act_set_copy_offset(const I3E_NUMBER &offset);
// The state as at start-up: no part, scope, version or section.
void mufom_act_reset();

// Number nodes: whether e is one (OMITTED is not), its low 32 bits and its
// full unsigned value (0 for anything else).
bool mufom_is_number(const EXPR *e);
u32 mufom_low32(const EXPR *e);
u64 mufom_value64(const EXPR *e);
// The variable's value is value (taken over); the one it had is freed.
void mufom_set_value(MUFOM *var, EXPR *value);
// E203 for the variable (letter code, index) that vars.var_table does not hold.
void mufom_act_non_existing(u16 code, u32 index);
// The record a reference node names in vars.var_table, or none after E203.
MUFOM *mufom_act_existing(const EXPR *ref);

// The record actions both passes take alike (read_actions.h has the others).
// ST: the section of the record, made or found again by enter (F405 for an
// index above 0x7FFF).
using mufom_sect_enter_fn = int16_t (*)(const char *name, u32 index, const char *letters);
void mufom_act_section_type(u32 index, const char *letters, const char *name, mufom_sect_enter_fn enter);
// SA: the alignment and the odd flag of the list, whose members are folded;
// the list is freed.
void mufom_act_section_values(EXPR *list, u64 *alignment, bool *odd);
// NN inside a type block: N<index> is the global external name's record.
void mufom_act_type_name(u32 index, char *name);
// AT in the external part: the symbol's flags, section word and (when its
// debug information is passed on) type; elsewhere nothing.
void mufom_act_attribute(EXPR *var, EXPR *type, EXPR *list);
// AS of I<index> in the external part: the symbol's value; elsewhere nothing.
void mufom_act_assign(EXPR *var, EXPR *value);
// AS of a section variable in the section part: its value (E221 when it has
// one, E265 for an L that is no number); elsewhere nothing.
void mufom_act_section_address(EXPR *var, EXPR *value);
// AS in the header or the trailer: nothing.
void mufom_act_part_pointer(EXPR *var, EXPR *value);
// NI: I<index> takes a record of the library's table (the start label of
// the start point's file or of a single input file; any public of a single
// module of one process when the external part is generated) or one of the
// module's own. Returns the module's own record when vars.var_table took it for a
// name other than the start label, none else; *start tells whether the name
// is the file's start label.
MUFOM *mufom_act_public(u32 index, char *name, bool *start);
// NX: X<index> takes the name; returns its record.
MUFOM *mufom_act_external(u32 index, char *name);
// WX: the external X<index> is allocated size MAUs in the section its
// attribute names.
void mufom_act_common(u32 index, EXPR *size);

// The P variable of the output section that section index maps to; none
// while the map has none.
MUFOM *mufom_output_position(u32 index);
// While a section's data is read: the position reached in its output
// section (the value of that section's P variable). The message printer's
// position hook.
bool mufom_data_position(I3E_NUMBER *at);

// A new reference to variable (letter code 0xC1..0xDA, index) that finds its
// record when it is folded.
EXPR *mufom_expr_node(u16 letter_code, u32 index);
