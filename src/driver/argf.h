#pragma once
// Argument files: -f<file> words replaced by the file's words, with quotes and escapes.

#include <cstdio>

// Reporter codes; the reporter prints "<name>: <text>" on stderr.
enum argf_code : int {
  ARGF_OK = 0,
  ARGF_OPEN = 1,        // "error for file \"%s\""
  ARGF_QUOTE = 2,       // "missing terminating quote"
  ARGF_MEMORY = 3,      // "not enough memory available"
  ARGF_NO_FILE = 4,     // "option -f used without file"
  ARGF_READ = 5,        // "error while reading file \"%s\""
  ARGF_NESTING = 6,     // "maximum nesting of command files reached"
  ARGF_TOO_LONG = 7,    // "argument too long"
  ARGF_TOO_MANY = 8,    // "too many arguments"
};

constexpr int ARGF_MAX_SWEEPS = 25;      // expansion rounds
constexpr int ARGF_WORD_MAX = 4095;      // characters of one word
constexpr int ARGF_FIRST_CAPACITY = 10;  // entries of a new vector; it doubles when full
constexpr int ARGF_WORDS_MAX = 500000;   // words one vector may hold (error 8 beyond)

using argf_error_fn = void (*)(int code, const char *text);
// Returns 0 (test the word as an argument-file option), 1 (the word passes)
// or any other value (the word and the next one pass).
using argf_filter_fn = int (*)(char **word, char **next);

// Expands sweeps until none expands anything (at most ARGF_MAX_SWEEPS);
// replaces *count and *vector with heap copies. Returns 1.
int argf_expand(int *count, char ***vector);

// One sweep; returns 1 when at least one argument file was expanded. With
// free_old the old vector and its words are freed.
int argf_expand_once(int *count, char ***vector, int free_old);
// Frees the count words of a heap vector, then the vector.
void argf_free_vector(int count, char **vector);

// "-" is standard input, after the prompt on stdout; others mode "r".
FILE *argf_open(const char *name);
void argf_close(FILE *stream, const char *name);

// Reads the next word into the word buffer (argf_word); 1 for a word, 0 at
// the end of the stream.
int argf_read_word(FILE *stream);
const char *argf_word();

// Appends a heap copy of word, doubling the vector when full; a word beyond
// ARGF_WORDS_MAX is error 8.
void argf_append(const char *word, int *count, char ***vector, int *capacity);
// Writes the closing null entry (growing by one when the vector is full).
void argf_terminate(int count, char ***vector, int *capacity);

void argf_set_option_filter(argf_filter_fn filter);
void argf_set_reporter(argf_error_fn reporter, const char *name);
void argf_set_prefix(const char *prefix);   // none or "": recognition off

// The driver's filter: 1 for "-f" followed by a digit from 0 to 5.
int is_format_option(char **word, char **next);

// Default reporter: code 0 does nothing; else "<name>: <text>\n" on stderr
// and exit code 1.
void argf_error(int code, const char *text);

// Writes every word as "argv[%3d] = %s\n" on stderr.
void argf_print_words(int count, char **vector);
// A heap copy of word quoted for display.
char *argf_quote(const char *word);

// The reporter, the prefix and the filter as at start-up.
void argf_reset();
