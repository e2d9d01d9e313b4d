/*
 * The preprocessor's interface to the loader, the lexer and the grammar:
 * starting one description file, finishing it, the current line and file,
 * and the inclusion of a named file.
 */
#include "description/cpp.h"

#include "description/cpp_directive.h"
#include "description/cpp_files.h"
#include "description/cpp_if.h"
#include "description/cpp_input.h"
#include "description/cpp_macro.h"
#include "description/cpp_msg.h"
#include "description/cpp_output.h"
#include "description/qor_lexchar.h"
#include "description/qor_report.h"

namespace {

// The finder lasts across descriptions: cpp_reset clears the whole state, but qor_cpp_start resets
// only the inclusion count.
struct cpp_state {
  qor_find_fn finder = nullptr;
  int inclusions = 0;                    // "#include" lines obeyed in this description
};

}  // namespace

static cpp_state st;

// Resets file, reading, expansion and macro state before __FILE__ and __LINE__ are defined, then
// pushes the named stream. preprocess_only sends the text to output.
void qor_cpp_start(const char *name, const char *shown, FILE *stream, int preprocess_only) {
  cpp_input.cpp_line_comments = 1;
  cpp_input.cpp_comments_on = 1;
  cpp_files_init();
  cpp_start_reading();
  cpp_start_expanding();
  qor_cpp_init_macros(0);
  qor_lexchar.qor_directive_mode = 0;
  st.inclusions = 0;
  qor_report_error_file(qor_cpp_file);
  cpp_define("__FILE__", "", CPP_KIND_FILE);
  cpp_define("__LINE__", "", CPP_KIND_LINE);
  cpp_push_file(name ? name : shown, shown, stream);
  cpp_push_text("\n");
  if (preprocess_only) qor_cpp_output();
}

void qor_cpp_finish() {
  // Skips the unclosed-#if check once the load has stopped.
  if (!qor_load_stopped()) cpp_check_endif();
}

void qor_cpp_stop(int result, const char *name) {
  qor_load_stop(result, name);
  cpp_files_close();
  cpp_clear_input();
  qor_lexchar.qor_directive_mode = 0;
}

int qor_cpp_line() { return static_cast<int>(cpp_file_line()); }

const char *qor_cpp_file() { return cpp_file_name(); }

void qor_cpp_set_finder(qor_find_fn find) { st.finder = find; }

int qor_cpp_include(const char *name) {
  // Once the count has passed the limit, later includes return 0 silently, so only the first
  // include over the limit reports CPP_E_INCLUSIONS.
  if (st.inclusions > CPP_MAX_INCLUSIONS) return 0;
  if (++st.inclusions > CPP_MAX_INCLUSIONS) {
    qor_cpp_error(CPP_E_INCLUSIONS, CPP_MAX_INCLUSIONS);
    return 0;
  }
  // With no finder set, every include fails as not found.
  FILE *stream = st.finder ? st.finder(name) : nullptr;
  if (!stream) {
    qor_cpp_error(CPP_E_INCLUDE_NOT_FOUND, name);
    return 0;
  }
  return cpp_push_file(name, name, stream);
}

void cpp_reset() { st = {}; }
