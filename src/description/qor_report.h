#pragma once
// Description reader: its messages, their counts and the caller's message call-back.

#include <string>

#include "support/pfmt.h"

// Results of a description load; a stopped load returns the result it was stopped with.
enum {
  QOR_LOAD_OK = 0,
  QOR_LOAD_ERRORS = 1,      // loaded, but errors were counted
  QOR_LOAD_NOT_FOUND = 2,   // the description or a file it includes was not found
  QOR_LOAD_NO_MEMORY = 3,
};

// Severity: 0 Verbose, 1 Warning, 2 Error, 3 Fatal; file may be null; text is finished.
using qor_message_fn = void (*)(int severity, const char *file, const char *text);

enum { QOR_SEV_VERBOSE = 0, QOR_SEV_WARNING = 1, QOR_SEV_ERROR = 2, QOR_SEV_FATAL = 3 };

// Rows of qor_msg_list.h, in table order.
enum class qor_pos : int {
#define QOR_MSG(id, letter, number, text) id,
#include "description/qor_msg_list.h"
#undef QOR_MSG
  COUNT
};
constexpr int QOR_MSG_ROWS = static_cast<int>(qor_pos::COUNT);

// The name of one row, QOR_<id>.
template <qor_pos P>
struct qor_id {
  constexpr operator int() const { return static_cast<int>(P); }
};
#define QOR_MSG(id, letter, number, text) inline constexpr qor_id<qor_pos::id> QOR_##id{};
#include "description/qor_msg_list.h"
#undef QOR_MSG

struct qor_msg_row {    // one row of the description-language message table
  char letter;          // 'E' error, 'W' warning
  int number;           // never printed
  int zero;
  const char *text;     // printf format; null where nothing raises the row
};

inline constexpr qor_msg_row qor_msg_table[QOR_MSG_ROWS] = {
#define QOR_MSG(id, letter, number, text) {letter, number, 0, text},
#include "description/qor_msg_list.h"
#undef QOR_MSG
};

template <qor_pos P>
constexpr pfmt_spec qor_msg_args = pfmt_parse(qor_msg_table[static_cast<int>(P)].text);

// Writes "%s %s:%s\n" (severity word, file or "", text) to standard error.
void qor_default_message(int severity, const char *file, const char *text);

// Where messages take their file names from: errors from the preprocessor's
// current file, warnings from the description name. Each owner installs its
// own; none gives no name.
using qor_name_fn = const char *(*)();

struct qor_report_state {
  qor_message_fn qor_message_hook = qor_default_message;  // never null once a load has started
  int qor_error_count = 0;                                // never reset by loading
  int qor_warning_count = 0;
  // The module's own:
  qor_name_fn error_file = nullptr;
  qor_name_fn warning_file = nullptr;
  int stop_result = 0;
  std::string stop_name;
  bool stop_named = false;
};
extern qor_report_state reporter;

void qor_report_error_file(qor_name_fn name);
void qor_report_warning_file(qor_name_fn name);
void qor_set_message_hook(qor_message_fn hook);  // qor_message_hook

// The load stopped at once with result (QOR_LOAD_NOT_FOUND), name (may be
// null) being the name not found: every later message is dropped and the
// running load returns result. The reader that stops the load also ends its
// input (qor_cpp_stop).
void qor_load_stop(int result, const char *name);
int qor_load_stopped();                  // the result given to qor_load_stop, or 0
const char *qor_load_stop_name();        // the name given to it, or null
void qor_load_stop_clear();              // a new load begins: nothing stopped

// An error: counted, to the hook with the preprocessor's current file name.
void qor_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A warning: counted, to the hook with the description name (null after parsing).
void qor_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Where qor_message ends: the row's arguments as its conversions read them.
void qor_message_emit(int position, ...);

// Raises one row, called as qor_message(QOR_E3, name, qor_cpp_line()): 'W'
// as a warning, any other letter as an error. The arguments are checked
// against the row's text when the call compiles, as msg_print's are
// (support/pfmt.h: %ld takes a 32-bit integer); a row without a text cannot
// be raised.
template <qor_pos P, class... A>
void qor_message(qor_id<P>, const A &...args) {
  static_assert(qor_msg_table[static_cast<int>(P)].text != nullptr, "nothing raises this row");
  pfmt_forward<qor_msg_args<P>>([](auto... v) { qor_message_emit(static_cast<int>(P), v...); },
                                args...);
}
// An error with a finished text and no file name: counted, to the hook.
void qor_error_unnamed(const char *text);
// Hands a finished text on: 'E' error, 'W' warning, any other letter error.
void qor_report(char letter, const char *text);
// Severity 0 to the hook, no file name, not counted.
void qor_verbose(const char *text);
// Nothing counted or stopped, the default hook, no file names.
void qor_report_reset();
