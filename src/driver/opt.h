#pragma once
// Options and usage: reads the command-line words into the run's settings.

#include <cstdio>

struct file_rec;

extern const char opt_letters[];      // "DEHMNVScdefgopstvwy?"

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
// Frees the word lists of invocation files a stopped run left open.
void opt_reset();
void opt_usage(FILE *stream);
