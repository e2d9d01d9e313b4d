#pragma once
// Numbered messages: the table, the printer with its layout and filtering, the call-backs.

#include <cstdint>

struct EXPR;
struct MUFOM;

// Positions in msg_table, one per row of msg_list.h, in table order.
enum msg_pos : int {
#define MSG(id, letter, number, level, text) MSG_##id,
#include "driver/msg_list.h"
#undef MSG
  MSG_COUNT
};

struct msg_entry {          // one row of the message table
  char letter;              // 'E' error, 'F' fatal, 'V' verbose, 'W' warning
  int32_t number;           // printed with three digits
  int8_t level;             // 0 for E and F; verbosity or warning level for V and W
  const char *text;         // printf format
};

extern const msg_entry msg_table[MSG_COUNT];

extern int32_t verbose_level;   // -v and -t set 1; compared as a signed byte
extern int32_t warning_level;   // -w<n> with n below 10; compared as a signed byte

// Prints one message with exactly the printf arguments its text asks for
// (cast to the conversion's type: unsigned long for %lx, long for %ld).
// Filtered messages change nothing. E counts an error and raises run_status to
// 1; W counts a warning; F raises run_status to 2 and ends the run through
// locator_exit (while the exit routine runs, it returns instead).
void msg_print(int position, ...);

// -w<n> with n of 10 or more: 1 when n is the number of a W row, which is then
// suppressed; 0 when no row or no W row has that number.
int msg_suppress_warning(int32_t number);

// 1 when the position is not in the suppression set.
int msg_is_enabled(int position);

// Scans positions first to end-1; stores the last one with that number in
// *position and returns 1, or returns 0 when none has it.
int msg_find_number(int *position, int32_t number, int first, int end);

// The description reader's message call-back: severity 0 V007, 1 W139, 2 E264,
// 3 F419, with the file's base name (none: no file) in the prefix.
void msg_dsc_error(int severity, const char *file, const char *text);

// The folding-error call-back: E242 "<text> to label <name>..." for the symbol
// the last folding met.
void msg_label_reference(const char *text);

// One unresolved external name under an E238 heading (once per file in a row).
void msg_unresolved_external(const char *name);

// With -v: the input file being read, under one V000 heading.
void msg_file_in_progress(const char *name);

// The I or X variable an expression refers to, searched operands first.
MUFOM *msg_expr_symbol(const EXPR *expression);

// At exit: flushes standard output; a write error there prints a line naming
// standard output on standard error ("Error writing file stdout \n") and
// raises run_status to fatal. Returns 1
// when there was an error, else 0.
int msg_check_stdout();

// Raises run_status to fatal (a status of abort stays).
void msg_raise_fatal();

#ifdef QAVEN_TEST
// Forgets the suppression set, the wrap indent and the heading state.
void msg_test_reset();
#endif
