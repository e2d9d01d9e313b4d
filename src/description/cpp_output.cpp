/*
 * The preprocessed description (-E): the characters are read as the lexer
 * reads them and written to standard output. Every consumed line stays a
 * line, so the output keeps the line numbers of its source; out_line is the
 * number, in the current file, of the output line being written.
 */
#include "description/cpp_output.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "description/cpp_directive.h"
#include "description/cpp_files.h"
#include "description/cpp_input.h"
#include "description/cpp_macro.h"
#include "description/qor_lexchar.h"

cpp_output_state cpp_output;

static void put(int c) { std::putchar(c); }

void cpp_out_newline() {
  put('\n');
  cpp_output.out_line++;
}

// The blank lines added stand for lines read since the last line of text
// began, never more: a "#line" or a file's end met while a macro call takes
// its arguments moves the numbering by any amount, and that gap stays.
void cpp_out_line_start(int from_source) {
  uint64_t read = cpp_file_lines_read();
  uint64_t room = read - cpp_output.lines_before;
  cpp_output.lines_before = read;
  uint32_t first = cpp_file_line_first();
  if (!from_source || first == 0) return;
  for (; room > 0 && static_cast<int32_t>(first - cpp_output.out_line) > 0; room--) cpp_out_newline();
}

void cpp_out_shift(uint32_t delta) { cpp_output.out_line += delta; }

void cpp_emit_line(uint32_t number) {
  std::fputs("#line\t", stdout);
  std::printf("%u\t\"", static_cast<unsigned>(number));  // unsigned, as __LINE__ gives it
  for (const char *p = cpp_file_name(); p && *p; p++) {
    if (*p == '\n' || *p == '"' || *p == '\\') put('\\');
    put(static_cast<unsigned char>(*p));
  }
  put('"');
  cpp_output.out_line = number - 1;  // the newline after the mark begins line number
}

// A quoted literal through its closing quote, or up to a newline or the end.
static void write_literal() {
  int quote = cpp_input.cpp_char;
  put(quote);
  cpp_getc();
  while (cpp_input.cpp_char != quote && cpp_input.cpp_char != '\n' && cpp_input.cpp_char != 0) {
    int c = cpp_input.cpp_char;
    put(c);
    cpp_getc();
    if (c == '\\' && cpp_input.cpp_char != 0) {
      put(cpp_input.cpp_char);
      cpp_getc();
    }
  }
  if (cpp_input.cpp_char == quote) {
    put(quote);
    cpp_getc();
  }
}

// A word: a macro's name is expanded, any other word is written whole. A
// name is looked up by as much of it as a definition keeps, as the lexer does.
static void write_word() {
  std::string word;
  while (qor_is_word_char(cpp_input.cpp_char)) {
    word += static_cast<char>(cpp_input.cpp_char);
    cpp_getc();
  }
  std::string name = word.substr(0, QOR_IDENT_MAX);
  if (qor_is_ident(name.c_str()) && cpp_expand(name.c_str())) return;
  std::fputs(word.c_str(), stdout);
}

static void newline() {
  bool from_source = cpp_at_source_line();
  cpp_getc();
  std::string blanks;
  qor_lex_skip_line_blanks(&blanks);
  if (cpp_input.cpp_char == '#') {
    cpp_directive();
    return;
  }
  cpp_out_newline();
  cpp_out_line_start(from_source);
  for (char c : blanks)
    if (c != CPP_MARK_EDGE) put(static_cast<unsigned char>(c));
}

void qor_cpp_output() {
  cpp_output.cpp_preprocess_only = 1;
  for (;;) {
    int c = cpp_input.cpp_char;
    if (c == 0) break;
    if (c == CPP_MARK_EDGE || c == CPP_MARK_NOEXPAND) {
      cpp_getc();
    } else if (c == '\n') {
      newline();
    } else if (std::strchr("!%&*+-/:<=>^|~ \t", c)) {
      put(c);
      cpp_getc();
    } else if (c == '"' || c == '\'') {
      write_literal();
    } else if (c == '$') {
      cpp_getc();
      qor_lex_env();
    } else if (qor_is_word_char(c)) {
      write_word();
    } else {
      put(c);
      cpp_getc();
    }
  }
  std::fflush(stdout);
  cpp_output.cpp_preprocess_only = 0;
}

void cpp_output_reset() { cpp_output = {}; }
