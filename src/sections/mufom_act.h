#pragma once
// Object record actions: what each record of a module does to the run state,
// the section records, the variable table, the debug tree and the data.
// Every action takes over the values it is given and frees what it does not keep.

#include <string>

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

struct mufom_act_state {
  int object_part = OBJ_PART_NONE;        // obj_part of the record being read
  int type_scope = OBJ_SCOPE_NONE;        // obj_type_scope
  i32 object_format_version = 0;          // major * 100 + minor from CO level 37; 0 until read
  u32 cur_sect_index = 0;                 // section index of the last SB record
  int section_write_flag = 0;             // 1: the current SB section's data goes to the output
  I3E_NUMBER data_copy_offset = {};       // from a section's address to its ROM copy's
  // The module's own:
  std::string target_proc_copy;           // the processor name once a module replaced it
  bool processor_e241_given = false;
  bool line_item_made = false;            // the debug tree has a current line-information item
};
extern mufom_act_state mufom_act;

// The current input file passes its debug information to the output.
bool mufom_debug_wanted();
// Resets the per-module state of the actions (section index, write flag).
void mufom_act_begin_module();
// The state as at start-up: no part, scope, version or section, no processor
// name of a module's, no E241 given. The processor name the run matches
// (target_proc, which may point at the name kept here) is the run state's.
void mufom_act_reset();

// Header and environment (pass 1).
void mufom_act_module_begin(char *processor, char *module);
void mufom_act_address_desc(EXPR *bits, EXPR *maus, int byte_order);
void mufom_act_format_version(EXPR *level, char *text);
// Sections.
void mufom_act_section_type(u32 index, const char *letters, char *name);
void mufom_act_section_value(u32 index, EXPR *value);
void mufom_act_section_values(u32 index, EXPR *list);
// Names, attributes and assignments.
void mufom_act_name(u32 index, char *name);
void mufom_act_attribute(EXPR *var, EXPR *type, EXPR *list);
void mufom_act_assign(EXPR *var, EXPR *value);
void mufom_act_section_address(EXPR *var, EXPR *value);
void mufom_act_part_pointer(EXPR *var, EXPR *value);
void mufom_act_public(u32 index, char *name);
void mufom_act_external(u32 index, char *name);
// WX: the external X<index> is allocated size MAUs in the section its
// attribute names.
void mufom_act_common(u32 index, EXPR *size);
// Data (pass 2; pass 1 only steps over the bytes).
void mufom_act_section_begin(u32 index);
void mufom_act_load_data(u32 count);
void mufom_act_load_reloc(EXPR *value, EXPR *width);
void mufom_act_dbg_section_ref(char *name, EXPR *type, EXPR *index, EXPR *start, EXPR *end);
// While a section's data is read: the position reached in its output
// section (the value of that section's P variable). The message printer's
// position hook.
bool mufom_data_position(I3E_NUMBER *at);

// A new reference to variable (letter code 0xC1..0xDA, index) that finds its
// record when it is folded.
EXPR *mufom_expr_node(u16 letter_code, u32 index);
// The value call-back of LR folding: the variable's value, converted to the
// current section's addressing mode when the target's table asks for it.
EXPR *mufom_reloc_value(MUFOM *var);
// The data buffer given back (mufom_data.cpp).
void mufom_data_reset();
