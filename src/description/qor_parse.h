#pragma once
// Description parser: the parse entry, the register file name, and the list and attribute services of the grammar.

#include "description/qor_model.h"

struct qor_parse_state {
  // The register file name given by "regsfr" (null when none); nothing else reads it.
  char *qor_regsfr_name = nullptr;
  // The module's own:
  int last_token = -1;  // code of the token read last
};
extern qor_parse_state parser;

// Parses the description from the lexer: 0 when the input was accepted, 1
// when the parse stopped. A stop always leaves a counted error (a stop
// without one of its own reports E8, a stack overflow its own text), so a
// truncated description never loads as clean.
int qor_parse();
// The parser's report hook ("syntax error", "yacc stack overflow"): prints nothing.
void qor_yydebug(const char *text);

// Copies of a mapping list (a new item per item, order kept); the chip
// version does the same for a bus's chip mapping list.
qor_mapping *qor_copy_mappings(const qor_mapping *list);
qor_mapping *qor_copy_chip_mappings(const qor_mapping *list);
// Merges two lists, each in ascending source order: the head of a is taken
// unless the head of b has a smaller source address (so on equal addresses
// the items of a come first).
qor_mapping *qor_merge_mappings(qor_mapping *a, qor_mapping *b);
qor_mapping *qor_merge_chip_mappings(qor_mapping *a, qor_mapping *b);
// A negative number becomes zero and reports E22 with field, owner and the line.
void qor_check_negative(const char *owner, const char *field, I3E_NUMBER *number);

// Attribute letters: from bits, each letter with a bit sets it, or clears it
// after "-". Each character outside allowed reports E14 and still counts.
// When align is given and the text's last number is greater, *align takes it.
u16 qor_parse_attr_letters(u16 *align, u16 bits, const char *text, const char *allowed);
// No register file name, no token read.
void qor_parse_reset();
