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

qor_report_state reporter;

void qor_report_error_file(qor_name_fn name) { reporter.error_file = name; }
void qor_report_warning_file(qor_name_fn name) { reporter.warning_file = name; }
void qor_set_message_hook(qor_message_fn hook) { reporter.qor_message_hook = hook; }

void qor_load_stop(int result, const char *name) {
  reporter.stop_result = result;
  reporter.stop_named = name != nullptr;
  reporter.stop_name = name ? name : "";
}

int qor_load_stopped() { return reporter.stop_result; }
const char *qor_load_stop_name() { return reporter.stop_named ? reporter.stop_name.c_str() : nullptr; }

void qor_load_stop_clear() {
  reporter.stop_result = 0;
  reporter.stop_named = false;
  reporter.stop_name.clear();
}

static void send(int severity, const char *file, const char *text) {
  if (reporter.stop_result) return;
  if (severity == QOR_SEV_ERROR) reporter.qor_error_count++;
  if (severity == QOR_SEV_WARNING) reporter.qor_warning_count++;
  if (reporter.qor_message_hook) reporter.qor_message_hook(severity, file, text);
}

static void send_error(const char *text) {
  send(QOR_SEV_ERROR, reporter.error_file ? reporter.error_file() : nullptr, text);
}

static void send_warning(const char *text) {
  send(QOR_SEV_WARNING, reporter.warning_file ? reporter.warning_file() : nullptr, text);
}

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

void qor_message_emit(int position, ...) {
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

void qor_error_unnamed(const char *text) { send(QOR_SEV_ERROR, nullptr, text); }

void qor_verbose(const char *text) { send(QOR_SEV_VERBOSE, nullptr, text); }

void qor_report_reset() { reporter = {}; }
