#pragma once
// Options and usage: reads the command-line words into the run's settings.

#include <cstdint>
#include <cstdio>

struct file_rec;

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

extern const char opt_letters[];      // "DEHMNVScdefgopstvwy?"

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

// Reads words 1 to count-1, then runs the closing steps. The words are heap
// copies owned by the list: file words are lower-cased in place, and a word
// joined with its successor replaces (and frees) that successor.
void opt_parse_args(int count, char **words);
// The letters of one option word after its "-".
void opt_parse_option(char *text);
// -M[n]: returns the number of digits read after M.
int opt_map_width(const char *text);
// Lower-cases the name in place and appends a file record for it.
file_rec *opt_add_input_file(char *name);
// Feeds the words of an invocation file ("-": standard input) to opt_parse_args.
void opt_invocation_file(const char *name);
// Reads the next blank-separated word of an invocation file (carriage returns
// count as blanks): 1 for a word, then in opt_invocation_word; 0 at the end.
int opt_read_invocation_word(FILE *stream);
const char *opt_invocation_word();
void opt_usage(FILE *stream);
