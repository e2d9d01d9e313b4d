#pragma once
// Description reader: finding the description file and its included files; loading and -E.

#include <cstdio>

#include "description/qor_report.h"

// Finds, preprocesses and parses the description, then runs the model passes
// (after parse errors too). name is a file name or "-" (standard input);
// hook may be null (default hook); include_path may be null or empty.
// Returns QOR_LOAD_*: errors counted by the preprocessor, the parser or the
// passes give QOR_LOAD_ERRORS.
int qor_load_description(const char *name, qor_message_fn hook, const char *include_path);
// Writes the preprocessed description to standard output (option -E). name is
// a file name or "-" (standard input); hook may be null (default hook);
// include_path may be null or empty. Returns QOR_LOAD_*.
int qor_preprocess_only(const char *name, qor_message_fn hook, const char *include_path);
// Opens a description or included file ("r") by the search rules; null when not found.
FILE *qor_find_file(const char *name);
// A heap copy of path cut after its last separator (empty when none).
char *qor_dirname(const char *path);
// The path of the first file the search found, or the name that was not found.
const char *qor_dsc_name();
// The description name: the name searched for (".dsc" added when tried);
// null once parsing is over.
const char *qor_desc_name();
void qor_set_etc_dir(const char *dir);
const char *qor_etc_dir();                // "../etc/" by default
// The program's own directory, for the "../etc/" search; set by the driver at start-up.
void qor_set_program_dir(const char *dir);
// Forgets the names and directories (the program's one included): the loader
// as at start-up. A description is read once per run: reading another one
// needs the state of every module of the run as at start-up.
void qor_load_reset();
