#pragma once
// What the module grammar's actions call: the values the grammar builds
// itself (names, variable references, expression trees, value lists), the
// part markers and type scopes, the record actions both passes take alike
// (mufom_act.h), and the pass's action table for the others.
//
// A value word is a parse value in flight (objval.h) made by the lexer or a
// helper here, a letter byte, or null. A helper that takes a value word takes
// the value over; the mg_expr and mg_text forms hand it to a record action.

#include <cstdint>

#include "ieee695/i3e_dbgs.h"
#include "sections/mufom_act.h"
#include "sections/objlex.h"
#include "sections/read_actions.h"

// The action table of the pass being read.
const read_actions &mg_act();

// Hands a tree or a text over to a record action (null stays null).
EXPR *mg_expr(void *value);
char *mg_text(void *value);
// Frees a tree or a text.
void mg_drop(void *value);
void mg_free_text(void *value);

// A NUMBER as a variable index (above 0x7FFFF: F412), a section index (an
// omitted one gives OBJ_OMITTED_INDEX), a byte count (above 0xFFFF: F412).
u32 mg_index(void *number);
u32 mg_section_index(void *number);
u32 mg_count(void *number);

// name: reads length characters from the stream (F412 when the length is
// above 0xFFFF or runs past the file); a length of 0 gives none.
void *mg_name(void *length);
// The same for the name of an ST record, read into the parser's own buffer
// (no value in flight): it holds until the next one.
char *mg_section_name(void *length);

// Section-type letters, collected for the next ST record.
void mg_st_letter(void *letter);
void mg_st_y(void *number);
const char *mg_st_letters();
void mg_st_clear();
// The alignment, page and flag numbers of SA; further ones are dropped.
void *mg_sa_first(void *number);
void *mg_sa_more(void *list, void *number);

// Variable references; G has index 0, an omitted section index is the current section's.
void *mg_var(u16 letter_code, void *number);
void *mg_var_sect(u16 letter_code, void *sect_ix);
// AS: the action for the variable's letter and the part.
void mg_assign(void *var, void *value);
// TY: reads the body and pools it where the pass pools types.
void mg_type_record(EXPR *index);

// Expressions. mg_operand marks a complete operand; a tree deeper than
// OBJ_MAX_DEPTH is F413.
void *mg_operand(void *value);
void *mg_constant(void *op, int value);
void *mg_op(void *op, void *a, void *b);
void *mg_pair(void *a, void *b);
void *mg_if(void *condition, void *b6, void *then, void *b7, void *otherwise, void *b8);
// 0x93 and 0x94 over the operand to their left (in *left, which they
// replace); F413 when there is none.
void *mg_duplicate(void **left, void *op);
void *mg_exchange(void **left, void *operand, void *op);

// Value lists of AT records and block headers, each item handed to the pass's
// list_item as it comes.
void *mg_list_first(void *item);
void *mg_list_add(void *list, void *item);
void *mg_list_var(void *letter, void *number);

// Part markers and the points of the module that set the part; the accept
// point, true where the pass's parse ends.
void mg_part(int part);
void mg_overlay();
void mg_debug_start();
bool mg_accept_point();
void mg_data_start();

// The type scope around the pass's actions of the type blocks.
void mg_bb1_open(char *name);
void mg_bb1_end();
void mg_bb2_open();
void mg_bb2_end();
