#pragma once
// Numbered messages: the table, the printer with its layout and filtering, the call-backs.

#include <cstddef>
#include <cstdint>

#include "support/pfmt.h"

struct EXPR;
struct I3E_NUMBER;
struct MUFOM;

// Rows of msg_list.h, in table order.
enum class msg_pos : int {
#define MSG(id, letter, number, level, text) id,
#include "run/msg_list.h"
#undef MSG
  COUNT
};
constexpr int MSG_COUNT = static_cast<int>(msg_pos::COUNT);

// The name of one row, MSG_<id>; it converts to the row's position where an
// int is wanted (msg_is_enabled, tables of positions).
template <msg_pos P>
struct msg_id {
  constexpr operator int() const { return static_cast<int>(P); }
};
#define MSG(id, letter, number, level, text) inline constexpr msg_id<msg_pos::id> MSG_##id{};
#include "run/msg_list.h"
#undef MSG

struct msg_entry {          // one row of the message table
  char letter;              // 'E' error, 'F' fatal, 'V' verbose, 'W' warning
  int32_t number;           // printed with three digits
  int8_t level;             // 0 for E and F; verbosity or warning level for V and W
  const char *text;         // printf format
};

inline constexpr msg_entry msg_table[MSG_COUNT] = {
#define MSG(id, letter, number, level, text) {letter, number, level, text},
#include "run/msg_list.h"
#undef MSG
};

template <msg_pos P>
constexpr bool msg_is_fatal_row = msg_table[static_cast<int>(P)].letter == 'F';
template <msg_pos P>
constexpr pfmt_spec msg_args = pfmt_parse(msg_table[static_cast<int>(P)].text);

constexpr int32_t MSG_DEFAULT_WARNING_LEVEL = 8;
constexpr size_t MSG_LINE_SIZE = 1024;  // prefix and text of one message, terminator included

struct AVL_NODE;
struct file_rec;
// Where the data being read has reached, for the " at address" part of E242:
// true with the address while a section's data is read. With none set, E242
// names no address.
using msg_position_fn = bool (*)(I3E_NUMBER *at);

struct msg_state {
  int32_t verbose_level = 0;                          // -v and -t set 1; compared as a signed byte
  int32_t warning_level = MSG_DEFAULT_WARNING_LEVEL;  // -w<n> with n below 10; compared as a signed byte
  // The module's own:
  char line_buffer[MSG_LINE_SIZE] = {};     // the printer's line: an out-of-memory report allocates nothing
  AVL_NODE *suppressed = nullptr;           // positions of suppressed warnings
  int wrap_indent = -1;                     // fixed by the first printed message
  bool msg_heading_printed = false;         // V000 heading stands above the names
  bool msg_after_name = false;              // the previous line was an unresolved name
  const file_rec *msg_last_headed_file = nullptr;
  msg_position_fn position_hook = nullptr;
};
extern msg_state msg;

// The message printer, called as msg_print(MSG_W122, text):
// - the row is named by its constant, never by a number or a runtime value;
// - the arguments are checked against the row's text when the call compiles
//   (support/pfmt.h): their number, and their types, so %s takes a char
//   pointer, %d %c %x an int-sized integer, %ld and %lx a 32-bit one (they
//   print a 32-bit long: pass an i32, a u32 or a cast, never a 64-bit value);
// - a call for an F row does not return: it prints, raises run_exit.run_status to
//   fatal and ends the run through locator_exit.
// Filtered messages change nothing. E counts an error and raises run_exit.run_status
// to 1; W counts a warning. The target's print_message slot, when set, gets
// the position and the arguments as their conversions read them.
template <msg_pos P, class... A>
void msg_print(msg_id<P>, const A &...args)
  requires(!msg_is_fatal_row<P>);
template <msg_pos P, class... A>
[[noreturn]] void msg_print(msg_id<P>, const A &...args)
  requires(msg_is_fatal_row<P>);

// For an F row raised by code that also runs inside the exit routine (a write
// error found when a file is closed): while the routine runs, the message is
// printed, raises the status and returns, so that the routine goes on with
// its remaining steps; at any other time it ends the run as msg_print does.
template <msg_pos P, class... A>
void msg_print_in_exit(msg_id<P>, const A &...args)
  requires(msg_is_fatal_row<P>);

// Where the checked calls end; not for direct use. The arguments are those
// of the row's text as its conversions read them.
void msg_emit(int position, ...);
[[noreturn]] void msg_emit_fatal(int position, ...);
void msg_emit_in_exit(int position, ...);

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
void msg_set_position_hook(msg_position_fn hook);

// One unresolved external name under an E238 heading (once per file in a row).
void msg_unresolved_external(const char *name);

// With -v: the input file being read, under one V000 heading.
void msg_file_in_progress(const char *name);

// The I or X variable an expression refers to, searched operands first.
MUFOM *msg_expr_symbol(const EXPR *expression);

// At exit: flushes standard output; a write error there prints a line naming
// standard output on standard error ("Error writing file stdout \n") and
// raises run_exit.run_status to fatal. Returns 1
// when there was an error, else 0.
int msg_check_stdout();

// Raises run_exit.run_status to fatal (a status of abort stays).
void msg_raise_fatal();

// The levels, the suppression set, the wrap indent, the heading state and
// the position hook as at start-up.
void msg_reset();


template <msg_pos P, class... A>
void msg_print(msg_id<P>, const A &...args)
  requires(!msg_is_fatal_row<P>)
{
  pfmt_forward<msg_args<P>>([](auto... v) { msg_emit(static_cast<int>(P), v...); }, args...);
}

template <msg_pos P, class... A>
[[noreturn]] void msg_print(msg_id<P>, const A &...args)
  requires(msg_is_fatal_row<P>)
{
  pfmt_forward<msg_args<P>>([](auto... v) { msg_emit_fatal(static_cast<int>(P), v...); }, args...);
  __builtin_unreachable();   // msg_emit_fatal does not return
}

template <msg_pos P, class... A>
void msg_print_in_exit(msg_id<P>, const A &...args)
  requires(msg_is_fatal_row<P>)
{
  pfmt_forward<msg_args<P>>([](auto... v) { msg_emit_in_exit(static_cast<int>(P), v...); }, args...);
}
