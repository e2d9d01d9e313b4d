/*
 * Messages of the description reader. Every text reaches the caller's
 * call-back finished: formats are applied here once, and a "%" inside a name
 * that a text quotes is passed on as it is. Errors and warnings are counted
 * whether or not the call-back prints them. Once a load has been stopped,
 * nothing more is reported: the stop is kept here, where every reader of
 * the description can see it.
 */
#include "description/qor_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

constexpr int QOR_TEXT_SIZE = 1024;

const qor_msg_row qor_msg_table[QOR_MSG_ROWS] = {
    {'E', 1, 0, "Conflicting attributes %s%s at line %d\t "},
    {'E', 2, 0, "Unknown attribute '%c' at line %d"},
    {'E', 3, 0, "Unknown keyword '%s' at line %d"},
    {'E', 4, 0, "Illegal character '%c' at line %d"},
    {'E', 5, 0, nullptr},
    {'E', 6, 0, "Page size must be a power of 2 at line %d"},
    {'E', 7, 0, nullptr},
    {'E', 8, 0, "Cannot synchronize any more line %d"},
    {'E', 9, 0, nullptr},
    {'E', 10, 0, nullptr},
    {'E', 11, 0, nullptr},
    {'E', 12, 0, nullptr},
    {'E', 13, 0, "Illegal identifier at line %d"},
    {'E', 14, 0, "Wrong attribute '%c' at line %d"},
    {'E', 15, 0, "Unknown identifier '%s' at line %d"},
    {'E', 16, 0, "Inserted '%c' at line %d"},
    {'E', 17, 0, "Cannot find %s '%s' in definition for space '%s'"},
    {'E', 18, 0, "Cannot find %s '%s' in definition for amode '%s'"},
    {'E', 19, 0, "Cannot find %s '%s' in definition for bus '%s'"},
    {'E', 20, 0, "Cannot find %s '%s' in layout definition for cluster '%s'"},
    {'E', 21, 0, "Cannot find %s '%s' in definition for mapping '%s'"},
    {'E', 22, 0, "Negative %s in %s definition at line %ld"},
    {'E', 23, 0, "Alignment must be power of 2 at line %d"},
    {'E', 24, 0, "No support for contiguous keyword (line %d)"},
    {'E', 25, 0, "No support for overlay keyword (line %d)"},
    {'W', 100, 0, "Cannot find mapping '%s' in cluster definition for space '%s'"},
    {'W', 101, 0, "Section '%s' should be defined in amode '%s', not amode '%s'"},
    // A value beyond its record's 32-bit field (a chip's size) is refused, not cut.
    {'E', 26, 0, "Too large %s in %s definition at line %ld"},
};

qor_message_fn qor_message_hook = qor_default_message;
int qor_error_count = 0;
int qor_warning_count = 0;

static qor_name_fn error_file = nullptr;
static qor_name_fn warning_file = nullptr;
static int stop_result = 0;
static std::string stop_name;
static bool stop_named = false;

void qor_report_error_file(qor_name_fn name) { error_file = name; }
void qor_report_warning_file(qor_name_fn name) { warning_file = name; }

void qor_load_stop(int result, const char *name) {
  stop_result = result;
  stop_named = name != nullptr;
  stop_name = name ? name : "";
}

int qor_load_stopped() { return stop_result; }
const char *qor_load_stop_name() { return stop_named ? stop_name.c_str() : nullptr; }

void qor_load_stop_clear() {
  stop_result = 0;
  stop_named = false;
  stop_name.clear();
}

static void send(int severity, const char *file, const char *text) {
  if (stop_result) return;
  if (severity == QOR_SEV_ERROR) qor_error_count++;
  if (severity == QOR_SEV_WARNING) qor_warning_count++;
  if (qor_message_hook) qor_message_hook(severity, file, text);
}

static void send_error(const char *text) { send(QOR_SEV_ERROR, error_file ? error_file() : nullptr, text); }
static void send_warning(const char *text) { send(QOR_SEV_WARNING, warning_file ? warning_file() : nullptr, text); }

void qor_default_message(int severity, const char *file, const char *text) {
  static const char *const words[] = {"Verbose", "Warning", "Error", "Fatal"};
  const char *word = severity >= 0 && severity <= 3 ? words[severity] : "????";
  fprintf(stderr, "%s %s:%s\n", word, file ? file : "", text);
}

void qor_error(const char *format, ...) {
  char text[QOR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  send_error(text);
}

void qor_warning(const char *format, ...) {
  char text[QOR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  send_warning(text);
}

void qor_message(int position, ...) {
  if (position < 0 || position >= QOR_MSG_ROWS || !qor_msg_table[position].text) return;
  const qor_msg_row *row = &qor_msg_table[position];
  char text[QOR_TEXT_SIZE];
  va_list args;
  va_start(args, position);
  vsnprintf(text, sizeof text, row->text, args);
  va_end(args);
  if (row->letter == 'W')
    send_warning(text);
  else
    send_error(text);
}

void qor_report(char letter, const char *text) {
  if (letter == 'W')
    send_warning(text);
  else
    send_error(text);
}

void qor_verbose(const char *text) { send(QOR_SEV_VERBOSE, nullptr, text); }
