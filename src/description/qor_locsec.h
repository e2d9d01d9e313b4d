#pragma once
// Locating an object section in the description: the statement or cluster a section binds to.

#include "description/qor_model.h"

// The record of the layout that takes a section: a named statement whose
// pattern matches name, an unnamed statement that accepts attr and mode, or a
// cluster with room for it (a new record is then made). mode 0 means any mode
// when no mode has index 0; name and address may be null. With bit 0x40 the
// result is paired with a copy record for its initial values. Null when
// nothing fits even with the attribute word relaxed to 0. Never the search's
// scratch record.
qor_section *qor_locate_section(const char *name, u16 mode, u16 attr, const I3E_NUMBER *address);
// When set, a named record's mode replaces the requested one instead of
// being compared with it. Off at start; no phase of a run sets it.
void qor_set_strict_amode(int flag);

// Fits a statement that is no plain section into each of its modes within
// its cluster; the last mode that fits decides its mode, space and contexts.
// A record without modes gets the list {0}.
void qor_expand_section_amodes(qor_section *r);

// Without "*" the two must be equal; otherwise the part before the pattern's
// last "*" must begin the name and the part after it end the name.
int qor_name_match(const char *pattern, const char *name);
// The next weaker attribute word, by the first rule that applies.
u16 qor_relax_attr(u16 attr);
// (attr | OR mask) & AND mask; a reserved request without w, R and S on a
// record not reserved at an address takes the record's ones.
u16 qor_apply_attr_masks(const qor_section *r, u16 attr);
int qor_amode_in_list(const u16 *list, u16 count, u16 mode);

// The records W101 remembered last for a stack and a heap request, or null.
qor_section *qor_stack_record();
qor_section *qor_heap_record();

// Forgets the search state, its indexes and what W101 remembered.
void qor_locsec_reset();
// Frees the indexes and remembered answers of the searches, which grow with
// the statements and records; a later request builds them again from the
// list as it is then, with the same results. Called once every module is
// bound, so that locating reuses their memory.
void qor_locsec_drop_index();
