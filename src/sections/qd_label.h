#pragma once
// Linker-defined labels: the external symbols with the linker-label prefix
// that name the stack, the heap, sections, their ROM copies, reserved user
// areas, page groups and the copy table. Pass 1 makes the sections they ask
// for; pass 2 gives each its value.

#include <cstddef>
#include <cstdint>

#include "ieee695/i3e_cnv.h"

struct EXPR;
struct MUFOM;
struct qor_loadmod;
struct sect;

// The stack's or the heap's begin and end in the module being read.
struct lclabel_area {
  bool known = false;  // looked up in this module
  sect *section = nullptr;
  I3E_NUMBER begin{}, end{};
};

struct qd_label_state {
  // Names of linker labels begin with it ("__qd_"; the target set-up changes it).
  const char *label_prefix = "__qd_";
  // The module's own:
  lclabel_area stack_values, heap_values;
};
extern qd_label_state qd_label;

// The prefix of the linker labels' names (the target set-up's); the caller keeps the text.
void qd_label_set_prefix(const char *prefix);

// Pass 1, at the end of a module's external part, before its sections are
// bound: the special sections the labels need are found or made. The results
// start at 0: *copy_ref 1 when the copy table is referenced, *start_here 1
// when the module holds the start point, *count the per-process labels that
// have their section or area, *per_process the flag of the last label (a work
// variable), *table the copy-table section when a label asked for one.
void sect_make_linker_sections(int *copy_ref, int *start_here, uint32_t *count, int *per_process,
                               sect **table);

// Pass 2, after the module's sections have their values and the copy table is
// built: every external symbol of the module gets its value, or is reported
// unresolved. table_address refers to the copy-table section's L variable and
// entries_address is the address of its first entry, the table's address
// plus its per-process area (both null without a table); start_value is the
// start point's value (none in this system). The caller keeps all three.
void lclabel_define_all(const EXPR *table_address, const I3E_NUMBER *entries_address,
                        const EXPR *start_value);

// Whether the symbol is the label of a user area's length (ul_NAME): its
// value is a size, which no addressing mode or mapping moves.
bool lclabel_is_size(const MUFOM *symbol);

// The first record of the load module's list with a state bit in kinds (-1:
// any), none of the excluded bits, an index unless also_unindexed is 1, and
// the name (any name when null). When none is found, also_unindexed is 0 and
// the name begins with '_', the lookup is made once more with '.' in its place.
sect *sect_lookup(int32_t kinds, uint32_t excluded, const char *name, int also_unindexed,
                  qor_loadmod *loadmod);

// Forgets the module's lookups and its stack and heap values (after every
// module, with the section index map).
void lclabel_reset_module();
// Forgets only the index of sect_lookup.
void lclabel_clear_lookups();

// The prefix of start-up, no stack or heap values.
void qd_label_reset();
// No index of sect_lookup, its storage given back (qd_label_lookup.cpp).
void qd_label_lookup_reset();
