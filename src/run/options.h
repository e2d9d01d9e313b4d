#pragma once
// The run's settings from the options.

#include <cstdint>

// One -S name; the list keeps the order of the command line.
struct space_option {
  space_option *next;
  char *name;           // cleared once a description space has matched it
};

// strip_mode while options are read.
enum {
  STRIP_NONE = 0,       // nothing said
  STRIP_MARKED = 1,     // a file is marked to pass its debug information
  STRIP_PENDING = 2,    // a bare -g waits for the next ".out" word
  STRIP_ALL = 3,        // -s
};

struct options_state {
  int preprocess_only = 0;                // -E
  int map_enabled = 0;                    // -M
  int gen_external_part = 0;              // -N
  space_option *space_options = nullptr;  // -S names
  char *dsc_name = nullptr;               // description file name, lower-cased; heap copy
  char *dsc_path = nullptr;               // the same name as given, for opening it
  int no_rom_copy = 0;                    // -c
  int errors_to_file = 0;                 // -err
  int remove_on_error = 0;                // -e
  int32_t out_format_index = 0;           // output format column
  char *out_name = nullptr;               // output file name, case kept; heap copy
  int proposal_wanted = 0;                // -p
  int strip_mode = STRIP_NONE;            // STRIP_*
  char *err_name = nullptr;               // error file of -err; heap copy
};
extern options_state options;

// Frees the names and the -S list: the settings as at start-up.
void options_reset();
