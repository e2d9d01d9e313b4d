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

extern int preprocess_only;           // -E
extern int map_enabled;               // -M
extern int gen_external_part;         // -N
extern space_option *space_options;   // -S names
extern char *dsc_name;                // description file name, lower-cased; heap copy
extern char *dsc_path;                // the same name as given, for opening it
extern int no_rom_copy;               // -c
extern int errors_to_file;            // -err
extern int remove_on_error;           // -e
extern int32_t out_format_index;      // output format column
extern char *out_name;                // output file name, case kept; heap copy
extern int proposal_wanted;           // -p
extern int strip_mode;                // STRIP_*
extern char *err_name;                // error file of -err; heap copy
