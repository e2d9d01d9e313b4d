/*
 * The message printer. Every numbered diagnostic is one row of msg_table,
 * named by its position; a printed message is one line (or one line broken
 * once) of 74 columns on run_exit.msg_stream. Filtering happens first, and a message
 * that is not printed changes nothing; a printed one is counted by letter,
 * and an F row ends the run through locator_exit.
 */
#include "run/msg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/qor_report.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "run/tgt.h"
#include "support/avl.h"
#include "support/interrupt.h"
#include "support/path.h"
#include "support/strfmt.h"

constexpr int LINE_WIDTH = 74;          // every line is padded to this
constexpr size_t WRAP_AT = 75;          // lines this long are broken once
constexpr int INDENT_EXTRA = 7;         // wrap indent: length of run_exit.prog_name plus this

msg_state msg;

// Positions are items of the suppression set as pointers to their rows.
static int compare_position(const msg_entry *key, const msg_entry *item) {
  return key < item ? -1 : key > item ? 1 : 0;
}

static constexpr avl_compare_fn by_position = avl_compare_as<msg_entry, msg_entry, compare_position>;

static void *position_item(int position) {
  return const_cast<msg_entry *>(&msg_table[position]);
}

static FILE *out() { return run_exit.msg_stream ? run_exit.msg_stream : stdout; }

static int indent() {
  if (msg.wrap_indent < 0) msg.wrap_indent = static_cast<int>(strlen(run_exit.prog_name ? run_exit.prog_name : "")) + INDENT_EXTRA;
  return msg.wrap_indent;
}

static bool passes_filter(int position) {
  const msg_entry &e = msg_table[position];
  if (e.letter == 'V') return e.level <= static_cast<int8_t>(msg.verbose_level);
  if (e.letter == 'W')
    return msg_is_enabled(position) && e.level <= static_cast<int8_t>(msg.warning_level);
  return true;
}

// Prefix and text formatted into the line buffer, which also holds what an
// out-of-memory report needs: the printer allocates nothing. A longer line
// is cut at the buffer's end. The line's length.
static size_t format_line(const msg_entry &e, va_list args) {
  const char *name = run_exit.prog_name ? run_exit.prog_name : "";
  int n;
  if (files.cur_file && files.cur_file->name)
    n = snprintf(msg.line_buffer, MSG_LINE_SIZE, "%s %c%03d (%d) %s: ", name, e.letter,
                 static_cast<int>(e.number), static_cast<int>(e.level), path_basename(files.cur_file->name));
  else
    n = snprintf(msg.line_buffer, MSG_LINE_SIZE, "%s %c%03d (%d): ", name, e.letter,
                 static_cast<int>(e.number), static_cast<int>(e.level));
  size_t used = n < 0 ? 0 : std::min(static_cast<size_t>(n), MSG_LINE_SIZE - 1);
  msg.line_buffer[used] = '\0';
  vsnprintf(msg.line_buffer + used, MSG_LINE_SIZE - used, e.text, args);
  return strlen(msg.line_buffer);
}

// One line padded to 74 columns, or broken once at the last blank from its
// 75th character back that lies beyond the wrap indent.
static void print_layout(const char *line, size_t length) {
  FILE *f = out();
  if (length >= WRAP_AT) {
    for (size_t p = WRAP_AT - 1; p > static_cast<size_t>(indent()); p--) {
      if (line[p] != ' ') continue;
      fprintf(f, "%-*.*s\n", LINE_WIDTH, static_cast<int>(p), line);
      fprintf(f, "%*s%s\n", indent(), "", line + p + 1);
      return;
    }
  }
  fprintf(f, "%-*s\n", LINE_WIDTH, line);
}

// Counts a printed message; true when it was fatal.
static bool count(const msg_entry &e) {
  switch (e.letter) {
    case 'E':
      if (run_exit.run_status == RUN_OK) run_exit.run_status = RUN_ERRORS;
      run_exit.error_count++;
      return false;
    case 'F':
      msg_raise_fatal();
      return true;
    case 'W':
      run_exit.warning_count++;
      return false;
    default:
      return false;
  }
}

// Filters, prints and counts; true when the message was fatal.
static bool print_message(int position, va_list args) {
  if (position < 0 || position >= MSG_COUNT || !passes_filter(position)) return false;
  const msg_entry &e = msg_table[position];
  va_list copy;
  va_copy(copy, args);
  bool replaced = tgt_print_message(position, copy) != 0;
  va_end(copy);
  if (!replaced) print_layout(msg.line_buffer, format_line(e, args));
  indent();
  bool fatal = count(e);
  msg.msg_heading_printed = false;
  msg.msg_after_name = false;
  return fatal;
}

void msg_emit(int position, ...) {
  va_list args;
  va_start(args, position);
  print_message(position, args);
  va_end(args);
}

void msg_emit_fatal(int position, ...) {
  // A failure met while a stop is pending is most likely the call the signal
  // cut short (a read of a FIFO): the run takes the abort path instead.
  if (interrupt.interrupt_pending && !run_exit.exit_running) abort_exit();
  va_list args;
  va_start(args, position);
  print_message(position, args);
  va_end(args);
  locator_exit();  // while the exit routine runs, this only ends the process
}

void msg_emit_in_exit(int position, ...) {
  va_list args;
  va_start(args, position);
  bool fatal = print_message(position, args);
  va_end(args);
  if (fatal && !run_exit.exit_running) locator_exit();
}

int msg_suppress_warning(int32_t number) {
  int position = 0;
  if (!msg_find_number(&position, number, 0, MSG_COUNT) || msg_table[position].letter != 'W')
    return 0;
  msg.suppressed = avl_insert(msg.suppressed, position_item(position), by_position);
  return 1;
}

int msg_is_enabled(int position) {
  return avl_find(msg.suppressed, position_item(position), by_position) == nullptr;
}

int msg_find_number(int *position, int32_t number, int first, int end) {
  int found = 0;
  for (int i = first; i < end; i++) {
    if (msg_table[i].number != number) continue;
    *position = i;
    found = 1;
  }
  return found;
}

void msg_dsc_error(int severity, const char *file, const char *text) {
  if (severity < QOR_SEV_VERBOSE || severity > QOR_SEV_FATAL) return;
  file_rec context = {};
  context.name = const_cast<char *>(file);
  file_rec *previous = files.cur_file;
  file_rec_set_current(&context);
  switch (severity) {
    case QOR_SEV_VERBOSE: msg_print(MSG_V007, text); break;
    case QOR_SEV_WARNING: msg_print(MSG_W139, text); break;
    case QOR_SEV_ERROR: msg_print(MSG_E264, text); break;
    default: msg_print(MSG_F419, text);
  }
  file_rec_set_current(previous);
}

// Stops at the first I or X variable that has a record.
static bool find_symbol(const EXPR *ref, void *found) {
  int letter = 'A' + (i3e_expr_kind(ref) - I3E_REF_FIRST);
  if (letter != 'I' && letter != 'X') return false;
  MUFOM *var = i3e_var_lookup(i3e_low.mufom_pages, letter, ref->op.index);
  *static_cast<MUFOM **>(found) = var;
  return var != nullptr;
}

MUFOM *msg_expr_symbol(const EXPR *expression) {
  MUFOM *found = nullptr;
  return i3e_expr_find_ref(expression, find_symbol, &found) ? found : nullptr;
}

void msg_set_position_hook(msg_position_fn hook) { msg.position_hook = hook; }

// The upper and lower 32-bit words of a number.
static void number_words(const I3E_NUMBER &n, u32 words[2]) {
  I3E_NUMBER high;
  i3e_num_shr(&high, &n, 32);
  words[0] = i3e_num_get_ulong(&high);
  words[1] = i3e_num_get_ulong(&n);
}

void msg_label_reference(const char *text) {
  MUFOM *symbol = i3e_fold_unresolved();
  if (!symbol) symbol = msg_expr_symbol(i3e_fold_root());
  std::string name = "??", module;
  bool has_module = false;
  if (symbol && symbol->name) {
    name = symbol->name;
    if (name_is_template(symbol->name)) {
      size_t brace = name.find('{');
      module = name.substr(brace + 1, name.size() - brace - 2);
      name.erase(brace);
      has_module = true;
    }
  }
  std::string message;
  str_appendf(message, "%s to label %s", text, name.c_str());
  if (has_module) str_appendf(message, " in module %s", module.c_str());
  I3E_NUMBER at;
  if (msg.position_hook && msg.position_hook(&at)) {
    u32 bytes[2];
    number_words(at, bytes);
    if (bytes[0] != 0)
      str_appendf(message, " at address 0x%lx%08lx", static_cast<unsigned long>(bytes[0]),
                  static_cast<unsigned long>(bytes[1]));
    else
      str_appendf(message, " at address 0x%lx", static_cast<unsigned long>(bytes[1]));
  }
  msg_print(MSG_E242, message.c_str());
}

void msg_unresolved_external(const char *name) {
  if (files.cur_file != msg.msg_last_headed_file && !msg.msg_after_name) {
    msg_print(MSG_E238);
    msg.msg_last_headed_file = files.cur_file;
  }
  fprintf(out(), "%*s%s\n", indent(), "", name);
  msg.msg_after_name = true;
}

void msg_file_in_progress(const char *name) {
  if (msg.verbose_level == 0) return;
  if (!msg.msg_heading_printed) {
    file_rec *previous = files.cur_file;
    file_rec_set_current(nullptr);
    msg_print(MSG_V000);
    file_rec_set_current(previous);
  }
  fprintf(out(), "%*s%s\n", indent(), "", name);
  msg.msg_heading_printed = true;
}

int msg_check_stdout() {
  bool failed = fflush(stdout) != 0;
  if (ferror(stdout)) failed = true;
  if (!failed) return 0;
  fprintf(stderr, "Error writing file %s \n", "stdout");
  msg_raise_fatal();
  return 1;
}

void msg_raise_fatal() {
  if (run_exit.run_status < RUN_FATAL) run_exit.run_status = RUN_FATAL;
}

void msg_reset() {
  avl_free(msg.suppressed, nullptr);
  msg = {};
}
