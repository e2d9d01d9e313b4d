#pragma once
// Description reader: its messages, their counts and the caller's message call-back.

// Severity: 0 Verbose, 1 Warning, 2 Error, 3 Fatal; file may be null; text is finished.
using qor_message_fn = void (*)(int severity, const char *file, const char *text);

enum { QOR_SEV_VERBOSE = 0, QOR_SEV_WARNING = 1, QOR_SEV_ERROR = 2, QOR_SEV_FATAL = 3 };

// One row of the description-language message table; callers name it by position.
struct qor_msg_row {
  char letter;          // 'E' error, 'W' warning
  int number;           // never printed
  int zero;
  const char *text;     // printf format; null where nothing raises the row
};

constexpr int QOR_MSG_ROWS = 28;
extern const qor_msg_row qor_msg_table[QOR_MSG_ROWS];

extern qor_message_fn qor_message_hook;  // never null once a load has started
extern int qor_error_count;              // never reset by loading
extern int qor_warning_count;

// Writes "%s %s:%s\n" (severity word, file or "", text) to standard error.
void qor_default_message(int severity, const char *file, const char *text);
// An error: counted, to the hook with the preprocessor's current file name.
void qor_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A warning: counted, to the hook with the description name (null after parsing).
void qor_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Raises row position of qor_msg_table: 'W' as a warning, any other letter as an error.
void qor_message(int position, ...);
// Hands a finished text on: 'E' error, 'W' warning, any other letter error.
void qor_report(char letter, const char *text);
// Severity 0 to the hook, no file name, not counted.
void qor_verbose(const char *text);
