#pragma once
// Description lexer, character layer: readers shared with the preprocessor, number forms, "$" insertion.

#include <string>

#include "description/cpp_input.h"

struct I3E_NUMBER;

constexpr int QOR_WORD_MAX = 79;       // characters kept of a lexer word
constexpr int QOR_IDENT_MAX = 120;     // characters kept of a preprocessor identifier
constexpr int QOR_STRING_MAX = 80;     // characters kept of a quoted string
constexpr int QOR_ENV_NAME_MAX = 99;   // characters of a "$(...)" variable name
constexpr int QOR_STRING_BUF_SIZE = 4096;

struct qor_lexchar_state {
  // The last word read; the preprocessor's identifier readers use it too.
  char qor_token_text[QOR_IDENT_MAX + 1] = {};
  // Quoted strings and directive lines.
  char qor_string_buf[QOR_STRING_BUF_SIZE] = {};
  // Set while the directive processor works on one directive line: a newline
  // is then a token and words are never keywords.
  int qor_directive_mode = 0;
  // Set by qor_lex_string, cleared by qor_lex_ident: the last name read was quoted.
  int qor_lex_quoted = 0;
};
extern qor_lexchar_state qor_lexchar;

inline int qor_lex_advance() { return cpp_getc(); }

// Blank for the lexer: space, tab, vertical tab, form feed, carriage return.
inline bool qor_is_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
// Blank or one of the expander's marker characters.
inline bool qor_is_space(int c) { return qor_is_blank(c) || c == CPP_MARK_EDGE || c == CPP_MARK_NOEXPAND; }
// Letters, digits and "_", "?", ".", "*", "\", ":" ("?", ":" and "*" not in directive mode).
bool qor_is_word_char(int c);

// Skips blanks, newlines and character 1. With kept: appends the skipped
// characters except character 1; when only characters 1 were skipped, one
// character 1 is appended.
void qor_lex_skip_blanks(std::string *kept);
// The same, stopping at a newline.
void qor_lex_skip_line_blanks(std::string *kept);
// Reads an identifier (first a letter, "_" or "?", then letters, digits, "_")
// into buf (QOR_IDENT_MAX + 1 bytes), keeping QOR_IDENT_MAX characters and
// consuming the rest. Returns the count; 0 with an empty buf when the current
// character cannot begin one.
int qor_lex_ident(char *buf);
// The current character is the opening double quote. Reads the string into buf
// (QOR_STRING_MAX + 1 bytes) through its closing quote; no escapes; may span
// lines; beyond QOR_STRING_MAX characters the rest is skipped. Returns the length.
int qor_lex_string(char *buf);
// After a "$": inserts the environment variable named by "(name)" or by one character.
void qor_lex_env();

int qor_is_ident(const char *text);
// Number forms of a whole word (the word begins with a digit).
int qor_is_hex(const char *word);      // 0x1F, 0FFH, 12h
int qor_is_octal(const char *word);    // 0, 017
int qor_is_decimal(const char *word);  // 12, 000, 16k, 2G
void qor_hex_value(const char *word, I3E_NUMBER *n);
void qor_octal_value(const char *word, I3E_NUMBER *n);
void qor_decimal_value(const char *word, I3E_NUMBER *n);
// Moves the eight value bytes left by bits (0..63); bits leaving the top are lost.
void qor_number_shift(I3E_NUMBER *n, int bits);
// Divides the decimal digits [begin, end) by two in place; returns the remainder bit.
int qor_decimal_halve(char *begin, char *end);

// Skips characters up to a "}", ";" or newline (not consumed).
void qor_lex_skip_statement();
// No word read, no mode.
void qor_lexchar_reset();
