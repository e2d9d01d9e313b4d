/*
 * The preprocessor's message entry. A code is a message number with severity
 * bits; the text comes from a table indexed by number. Counted errors raise
 * the error count of the preprocessor and of the description; past
 * CPP_MAX_ERRORS of them the "sorry" message is given once.
 */
#include "description/cpp_msg.h"

#include <cstdarg>
#include <cstdio>

#include "description/cpp.h"
#include "description/qor_report.h"

namespace {

constexpr int CPP_MSG_ENTRIES = 218;

struct msg_text {
  int number;
  const char *text;
};

// Rows in number order; the numbers of the table not listed have no text.
constexpr msg_text msg_texts[] = {
    {4, "expected %d more '#endif'"},
    {11, "file stack overflow"},
    {12, "memory allocation error"},
    {22, "'#define' without valid identifier"},
    {23, "'#else' without '#if'"},
    {24, "'#endif' without matching '#if'"},
    {25, "missing or zero line number"},
    {26, "undefined control"},
    {27, "unexpected text after control"},
    {29, "bad '#include' syntax"},
    {31, "end-of-file encountered inside comment"},
    {32, "argument mismatch for macro \"%s\""},
    {34, "illegal redefinition of macro \"%s\""},
    {35, "bad filename in '#line'"},
    {37, "attempt to divide by zero"},
    {39, "unknown error number: %d"},
    {41, "'#elif' without '#if'"},
    {46, "cannot hold that many operands"},
    {47, "missing operator"},
    {48, "missing right parenthesis"},
    {50, "missing left parenthesis"},
    {51, "cannot hold that many operators"},
    {52, "missing operand"},
    {53, "missing identifier after 'defined' operator"},
    {59, "sorry, more than %d errors"},
    {76, "duplicate macro parameter \"%s\""},
    {80, "'#' operator shall be followed by macro parameter"},
    {81, "'##' operator shall not occur at beginning or end of a macro"},
    {90, "#error %s"},
    {96, "syntax error in #define"},
    {99, "conditional directives nested too deep"},
    {214, "macro calls nested too deep"},
    {215, "sorry, more than %d files included"},
    {216, "macro expansion too long"},
    {217, "sorry, more than %d characters of macro expansions"},
    {0, nullptr},
};

struct cpp_msg_state {
  int warning_count = 0;        // counted warnings
  int error_count = 0;          // counted errors
  int too_many_given = 0;       // the "sorry" message comes once per run
};

}  // namespace

static cpp_msg_state st;

static const char *text_of(int number) {
  if (number <= 0 || number >= CPP_MSG_ENTRIES) return nullptr;
  for (const msg_text *m = msg_texts; m->text; m++)
    if (m->number == number) return m->text;
  return nullptr;
}

static void vmessage(char letter, const char *text, va_list args) {
  char buf[CPP_MSG_BUF_SIZE];
  vsnprintf(buf, sizeof buf, text, args);   // cuts a longer text
  qor_report(letter, buf);
}

void qor_cpp_message(char letter, int number, const char *text, ...) {
  (void)number;                             // the number is never shown
  va_list args;
  va_start(args, text);
  vmessage(letter, text, args);
  va_end(args);
}

void qor_cpp_error(int code, ...) {
  int number = code & ~CPP_SEVERITY_BITS;
  if (code == CPP_E_INCLUDE_NOT_FOUND) {
    va_list args;
    va_start(args, code);
    qor_cpp_stop(QOR_LOAD_NOT_FOUND, va_arg(args, const char *));
    va_end(args);
    return;
  }
  fflush(stdout);
  const char *text = text_of(number);
  if (!text) {
    qor_cpp_error(CPP_E_UNKNOWN, number);
    return;
  }
  bool warning = (code & (CPP_WARN | CPP_COUNTED_WARN)) != 0;
  va_list args;
  va_start(args, code);
  vmessage(warning ? 'W' : 'E', text, args);
  va_end(args);
  if (code & CPP_COUNTED_WARN) st.warning_count++;
  if (!(code & CPP_COUNTED_ERR)) return;
  st.error_count++;
  if (st.error_count > CPP_MAX_ERRORS && !st.too_many_given) {
    st.too_many_given = 1;
    qor_cpp_error(CPP_E_TOO_MANY, CPP_MAX_ERRORS);
  }
}

void cpp_msg_reset() { st = {}; }
