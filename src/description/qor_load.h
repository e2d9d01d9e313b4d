#pragma once
// Description reader: finding the description file and its included files; loading and -E.

#include <cstdio>

#include "description/qor_report.h"

// Results of loading.
enum {
  QOR_LOAD_OK = 0,
  QOR_LOAD_ERRORS = 1,      // loaded, but errors were counted
  QOR_LOAD_NOT_FOUND = 2,   // the description or a file it includes was not found
  QOR_LOAD_NO_MEMORY = 3,
};

// Writes the preprocessed description to standard output (option -E). name is
// a file name or "-" (standard input); hook may be null (default hook);
// include_path may be null or empty. Returns QOR_LOAD_*.
int qor_preprocess_only(const char *name, qor_message_fn hook, const char *include_path);
// Opens a description or included file ("r") by the search rules; null when not found.
FILE *qor_find_file(const char *name);
// The path of the first file the search found, or the name that was not found.
const char *qor_dsc_name();
// The description name: the name searched for (".dsc" added when tried);
// null once parsing is over.
const char *qor_desc_name();
void qor_set_etc_dir(const char *dir);
const char *qor_etc_dir();                // "../etc/" by default
// The program's own directory, for the "../etc/" search; set by the driver at start-up.
void qor_set_program_dir(const char *dir);
// Ends the load at once with result (QOR_LOAD_NOT_FOUND), name (may be null)
// becoming the found name: every open file is closed, the input ends, later
// messages are dropped and the running load returns result.
void qor_load_stop(int result, const char *name);
int qor_load_stopped();                  // the result given to qor_load_stop, or 0
