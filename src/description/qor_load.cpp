/*
 * Finding the description file and the files it includes, and the -E load.
 * A name is tried as given, then (for included files) next to the file found
 * first, then under the program's "../etc/", then under the include path.
 * The found name is the path of the first file found in this load, or the
 * name that was not found. A load stopped by a missing include closes every
 * file and ends the input, so every reader returns at once.
 */
#include "description/qor_load.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "description/cpp.h"
#include "description/cpp_files.h"
#include "description/cpp_input.h"
#include "description/qor_lexchar.h"
#include "ieee695/i3e_types.h"
#include "support/path.h"

#define QD_FILE "qor_init"

static FILE *dsc_stream = nullptr;
static std::string desc_name;            // the name searched for; empty once parsing is over
static bool desc_name_set = false;
static std::string found_name;           // empty: nothing found yet in this load
static std::string include_path;
static std::string etc_dir = "../etc/";
static std::string program_dir;
static int stop_result = 0;

static bool is_regular(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static FILE *open_candidate(const std::string &path) {
  return is_regular(path) ? std::fopen(path.c_str(), "r") : nullptr;
}

static void found_via(const char *name, const std::string &path) {
  std::string text = std::string("Found file <") + name + "> via path " + path;
  qor_verbose(text.c_str());
  if (found_name.empty()) found_name = path;
}

FILE *qor_find_file(const char *name) {
  if (FILE *f = open_candidate(name)) {
    if (found_name.empty()) found_name = name;
    return f;
  }
  if (!found_name.empty()) {
    size_t dir_length = static_cast<size_t>(path_basename(found_name.c_str()) - found_name.c_str());
    std::string path = found_name.substr(0, dir_length) + name;
    if (FILE *f = open_candidate(path)) return f;
  }
  if (!program_dir.empty()) {
    std::string path = program_dir + etc_dir + name;
    if (FILE *f = open_candidate(path)) {
      found_via(name, path);
      return f;
    }
  }
  if (!include_path.empty()) {
    std::string path = include_path;
    if (!path_is_separator(path.back())) path += '/';
    path += name;
    if (FILE *f = open_candidate(path)) {
      found_via(name, path);
      return f;
    }
  }
  return nullptr;
}

const char *qor_dsc_name() { return found_name.c_str(); }
const char *qor_desc_name() { return desc_name_set ? desc_name.c_str() : nullptr; }
void qor_set_etc_dir(const char *dir) { etc_dir = dir ? dir : ""; }
const char *qor_etc_dir() { return etc_dir.c_str(); }
void qor_set_program_dir(const char *dir) { program_dir = dir ? dir : ""; }

void qor_load_stop(int result, const char *name) {
  stop_result = result;
  if (name) found_name = name;
  cpp_files_close();
  cpp_reset_input();
  qor_directive_mode = 0;
}

int qor_load_stopped() { return stop_result; }

// Steps shared by loading and -E: the hook, the include path and the open
// description. Returns QOR_LOAD_OK with dsc_stream set, or QOR_LOAD_NOT_FOUND.
static int open_description(const char *name, qor_message_fn hook, const char *path) {
  if (name == NULL) i3e_assert_failed("dsc_file != NULL", QD_FILE, __LINE__);
  found_name.clear();
  include_path = path ? path : "";
  qor_message_hook = hook ? hook : qor_default_message;
  stop_result = 0;
  desc_name_set = true;
  if (std::strcmp(name, "-") == 0) {
    dsc_stream = stdin;
    desc_name = found_name = "<stdin>";
    return QOR_LOAD_OK;
  }
  desc_name = name;
  dsc_stream = qor_find_file(name);
  if (!dsc_stream && !std::strchr(name, '.')) {
    desc_name = std::string(name) + ".dsc";
    dsc_stream = qor_find_file(desc_name.c_str());
  }
  if (!dsc_stream) {
    found_name = name;
    return QOR_LOAD_NOT_FOUND;
  }
  return QOR_LOAD_OK;
}

int qor_preprocess_only(const char *name, qor_message_fn hook, const char *include_path) {
  int result = open_description(name, hook, include_path);
  if (result != QOR_LOAD_OK) return result;
  qor_cpp_start(found_name.c_str(), path_basename(desc_name.c_str()), dsc_stream, 1);
  qor_cpp_finish();
  if (stop_result) return stop_result;
  return qor_error_count ? QOR_LOAD_ERRORS : QOR_LOAD_OK;
}
