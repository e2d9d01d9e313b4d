/*
 * Finding the description file and the files it includes, and the -E load.
 * A name is tried as given, then (for included files) next to the file found
 * first, then under the program's "../etc/", then under the include path.
 * The found name is the path of the first file found in this load, or the
 * name that was not found. A load stopped by a missing include (the report
 * keeps the stop, the preprocessor ends its input) returns the stop's result.
 * A load that parsed runs the model passes, after parse errors too; a pass
 * that stops the load (out of memory) ends them with the stop's result.
 */
#include "description/qor_load.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "description/cpp.h"
#include "description/qor_cluster.h"
#include "description/qor_flat.h"
#include "description/qor_lex.h"
#include "description/qor_model.h"
#include "description/qor_parse.h"
#include "description/qor_query.h"
#include "support/alloc.h"
#include "support/check.h"
#include "support/interrupt.h"
#include "support/path.h"

#define QD_FILE "qor_init"

namespace {

struct qor_load_state {
  FILE *dsc_stream = nullptr;            // the preprocessor's once it is pushed
  std::string desc_name;                 // the name searched for; empty once parsing is over
  bool desc_name_set = false;
  std::string found_name;                // empty: nothing found yet in this load
  std::string include_path;
  std::string etc_dir = "../etc/";
  std::string program_dir;
};

}  // namespace

static qor_load_state st;

static bool is_regular(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

static FILE *open_candidate(const std::string &path) {
  return is_regular(path) ? std::fopen(path.c_str(), "r") : nullptr;
}

static void found_via(const char *name, const std::string &path) {
  std::string text = std::string("Found file <") + name + "> via path " + path;
  qor_verbose(text.c_str());
  if (st.found_name.empty()) st.found_name = path;
}

FILE *qor_find_file(const char *name) {
  if (FILE *f = open_candidate(name)) {
    if (st.found_name.empty()) st.found_name = name;
    return f;
  }
  if (!st.found_name.empty()) {
    char *dir = qor_dirname(st.found_name.c_str());
    std::string path = std::string(dir) + name;
    std::free(dir);
    if (FILE *f = open_candidate(path)) return f;
  }
  if (!st.program_dir.empty()) {
    std::string path = st.program_dir + st.etc_dir + name;
    if (FILE *f = open_candidate(path)) {
      found_via(name, path);
      return f;
    }
  }
  if (!st.include_path.empty()) {
    std::string path = st.include_path;
    if (!path_is_separator(path.back())) path += '/';
    path += name;
    if (FILE *f = open_candidate(path)) {
      found_via(name, path);
      return f;
    }
  }
  return nullptr;
}

char *qor_dirname(const char *path) {
  return alloc_text_n(path, static_cast<size_t>(path_basename(path) - path));
}

const char *qor_dsc_name() { return st.found_name.c_str(); }
const char *qor_desc_name() { return st.desc_name_set ? st.desc_name.c_str() : nullptr; }
void qor_set_etc_dir(const char *dir) { st.etc_dir = dir ? dir : ""; }
const char *qor_etc_dir() { return st.etc_dir.c_str(); }
void qor_set_program_dir(const char *dir) { st.program_dir = dir ? dir : ""; }

// The result of a load that was stopped (the name not found becomes the
// found name), or 0.
static int stopped_result() {
  int result = qor_load_stopped();
  if (result && qor_load_stop_name()) st.found_name = qor_load_stop_name();
  return result;
}

// Steps shared by loading and -E: the hook, the include path and the open
// description. Returns QOR_LOAD_OK with dsc_stream set, or QOR_LOAD_NOT_FOUND.
static int open_description(const char *name, qor_message_fn hook, const char *path) {
  if (name == NULL) check_failed("dsc_file != NULL", QD_FILE, __LINE__);
  st.found_name.clear();
  st.include_path = path ? path : "";
  reporter.qor_message_hook = hook ? hook : qor_default_message;
  qor_report_warning_file(qor_desc_name);
  qor_cpp_set_finder(qor_find_file);
  qor_load_stop_clear();
  st.desc_name_set = true;
  if (std::strcmp(name, "-") == 0) {
    st.dsc_stream = stdin;
    st.desc_name = st.found_name = "<stdin>";
    return QOR_LOAD_OK;
  }
  st.desc_name = name;
  st.dsc_stream = qor_find_file(name);
  if (!st.dsc_stream && !std::strchr(name, '.')) {
    st.desc_name = std::string(name) + ".dsc";
    st.dsc_stream = qor_find_file(st.desc_name.c_str());
  }
  if (!st.dsc_stream) {
    st.found_name = name;
    return QOR_LOAD_NOT_FOUND;
  }
  return QOR_LOAD_OK;
}

int qor_preprocess_only(const char *name, qor_message_fn hook, const char *include_path) {
  int result = open_description(name, hook, include_path);
  if (result != QOR_LOAD_OK) return result;
  qor_cpp_start(st.found_name.c_str(), path_basename(st.desc_name.c_str()), st.dsc_stream, 1);
  qor_cpp_finish();
  if (int result = stopped_result()) return result;
  return reporter.qor_error_count ? QOR_LOAD_ERRORS : QOR_LOAD_OK;
}

// The model passes, in the order each needs the one before, with a safe
// point before each; a pass that stops the load (out of memory) ends them.
static void run_model_passes() {
  static void (*const passes[])() = {
      qor_resolve_amode_refs, qor_resolve_space_refs, qor_resolve_bus_refs,
      qor_flatten_all_spaces, qor_flatten_all_amodes, qor_build_clusters,
      qor_make_default_loadmod, qor_order_sections, qor_free_name_nodes,
  };
  for (void (*pass)() : passes) {
    interrupt_poll();
    pass();
    if (qor_load_stopped()) return;
  }
}

int qor_load_description(const char *name, qor_message_fn hook, const char *include_path) {
  int result = open_description(name, hook, include_path);
  if (result != QOR_LOAD_OK) return result;
  qor_cpp_start(st.found_name.c_str(), path_basename(st.desc_name.c_str()), st.dsc_stream, 0);
  qor_init_keywords();
  qor_parse();                             // a stop leaves a counted error
  qor_cpp_finish();
  st.desc_name.clear();                    // later warnings carry no file name
  st.desc_name_set = false;
  if (int result = stopped_result()) return result;
  run_model_passes();
  if (int result = stopped_result()) return result;
  qor_query_model_ready();
  return reporter.qor_error_count ? QOR_LOAD_ERRORS : QOR_LOAD_OK;
}

void qor_load_reset() { st = {}; }
