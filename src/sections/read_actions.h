#pragma once
// The object reader's two action tables, one per pass, that the phases hand
// to mufom_parse: read_collect (pass 1, read_collect.cpp) collects a
// module's sections, symbols and types; read_emit (pass 2, read_emit.cpp and
// read_emit_data.cpp) emits its data and debug information into the sink.
// The grammar's actions that do the same in both passes are not here
// (mufom_parse.cpp, mufom_act.cpp). Every slot takes over the values it is
// given and frees what it does not keep; a slot whose pass has nothing to do
// holds a named no-op that only frees them.

#include "ieee695/i3e_types.h"

struct read_actions {
  // The parse of a module begins (after what every parse resets).
  void (*module_start)();
  // The module-end byte once the data part has begun: true when the stream
  // goes back to the start of the data part for the load module's next
  // process (objlex.h).
  bool (*data_part_again)();

  // Header and environment: MB, AD, CO.
  void (*module_begin)(char *processor, char *module);
  void (*address_desc)(EXPR *bits, EXPR *maus, int byte_order);
  void (*format_version)(EXPR *level, char *text);
  // Sections: ST, FB, SA. The ST name stays the reader's: the slot only
  // reads it.
  void (*section_type)(u32 index, const char *letters, char *name);
  void (*section_value)(u32 index, EXPR *value);
  void (*section_values)(u32 index, EXPR *list);
  // NN, AT; AS of a section variable (L P R S), AS of any other outside the
  // header and trailer; NI, NX.
  void (*name)(u32 index, char *name);
  void (*attribute)(EXPR *var, EXPR *type, EXPR *list);
  void (*section_address)(EXPR *var, EXPR *value);
  void (*assign)(EXPR *var, EXPR *value);
  void (*public_name)(u32 index, char *name);
  void (*external)(u32 index, char *name);
  // A member of a value list (AT records, block headers), still in flight.
  void (*list_item)(void *value);
  // A TY record here is pooled.
  bool (*pools_types)();

  // The points of the module: the end of the external part, the start of the
  // debug part, the accept point after the global types (true: the parse
  // ends there), the end of the debug part, the start of the data part.
  void (*end_externals)();
  void (*debug_start)();
  bool (*accept_point)();
  void (*end_debug)();
  void (*data_start)();

  // Debug blocks (their type scope is set around these by the grammar).
  void (*bb0_end)();
  void (*bb1_open)(char *name);
  void (*bb1_end)();
  void (*bb2_end)();
  void (*bb3_open)(char *name, EXPR *list);
  void (*block_open)(char *name, u16 mode, EXPR *list);  // BB4, BB5, BB6
  void (*block_end)(EXPR *closing);
  void (*bb10_open)(char *name, EXPR *number);
  void (*bb10_end)();
  void (*section_ref)(char *name, EXPR *type, EXPR *index, EXPR *start, EXPR *end);  // BB11

  // Data: SB, LD, and an LR item that is a value.
  void (*section_begin)(u32 index);
  void (*load_data)(u32 count);
  void (*load_reloc)(EXPR *value, EXPR *width);
};

extern const read_actions read_collect;  // pass 1
extern const read_actions read_emit;     // pass 2
