#pragma once
// Description preprocessor: the character source (input stack over the current source line, comments).

#include <climits>

struct cpp_macro;

// Marker characters inside pushed texts. Both read as blanks for the lexer.
constexpr int CPP_MARK_EDGE = 1;    // surrounds every expansion and rescanned argument
constexpr int CPP_MARK_NOEXPAND = 2; // after a name: never expand this name again

// One pushed text, or the current source line at the bottom of the stack.
struct cpp_input_frame {
  const char *pos;            // the current character
  char *owned;                // freed when popped; null when not owned
  cpp_macro *macro;           // its in-expansion flag is cleared when popped
  int keep;                   // at its zero, stay: the zero is the current character
  cpp_input_frame *below;
};

// Characters read between two safe points: a few hundred microseconds of
// work at most, whatever the reading does (expansions read no file lines).
constexpr long CPP_POLL_READS = 1 << 14;

struct cpp_input_state {
  // The current character, 0..255; 0 is the end of input. The lexer reads it.
  int cpp_char = 0;
  // Nonzero while "//" comments are recognised (switched on by qor_cpp_start).
  int cpp_line_comments = 1;
  // Nonzero while comments are recognised at all (off while an include name is read).
  int cpp_comments_on = 1;
  // The characters one description may read (0, the program's setting: no
  // bound). When they are read the load stops, and every later read ends the
  // input. The fuzz targets set it, so that an input whose expansions are huge
  // stays short.
  long cpp_read_limit = 0;
  // The module's own:
  cpp_input_frame source = {"", nullptr, nullptr, 0, nullptr};  // the current source line
  cpp_input_frame *top = &source;
  cpp_input_frame *spare = nullptr;     // popped frames for reuse, linked by below
  int in_comment = 0;
  int in_block_comment = 0;
  long reads_allowed = LONG_MAX;        // the bound of the description being read
  long reads_before = 0;                // characters read before the current stretch
  long stretch = CPP_POLL_READS;        // characters of the current stretch
  long reads_left = CPP_POLL_READS;     // of the current stretch
};
extern cpp_input_state cpp_input;

// cpp_getc for every case: pops finished frames, reads the next source
// line, skips comments, ends a stretch of reads.
int cpp_getc_general();
// Moves to the next character and returns it (the lexer's qor_lex_advance).
// Inline for the common case: the next character is in the same frame, no
// comment can begin at it and the stretch of reads goes on.
inline int cpp_getc() {
  cpp_input_frame *top = cpp_input.top;
  const char *pos = top->pos;
  if (*pos && pos[1] && pos[1] != '/' && cpp_input.reads_left > 1) {
    top->pos = pos + 1;
    cpp_input.reads_left--;
    return cpp_input.cpp_char = static_cast<unsigned char>(pos[1]);
  }
  return cpp_getc_general();
}
// As cpp_getc calls, each in its common case, for as long as takes(the
// character moved to) holds: those characters are the next ones of the top
// frame, from its position plus one on. Returns how many it moved.
template <class Takes> inline long cpp_getc_run(Takes takes) {
  cpp_input_frame *top = cpp_input.top;
  const char *pos = top->pos;
  if (!*pos) return 0;
  long left = cpp_input.reads_left;
  const char *p = pos;
  while (p[1] && p[1] != '/' && takes(p[1]) && left > 1) {
    p++;
    left--;
  }
  if (p == pos) return 0;
  top->pos = p;
  cpp_input.reads_left = left;
  cpp_input.cpp_char = static_cast<unsigned char>(*p);
  return p - pos;
}
// Loads the current character from the top of the input stack without moving.
void cpp_fetch();
// The character after the current one in the same pushed text or line (0 at its end).
int cpp_peek();

// Pushes a text that is read next. owned: freed (cpp_free, arena 0) when the
// frame is popped; macro: its in-expansion flag is cleared then (may be null).
void cpp_push_input(const char *text, int owned, cpp_macro *macro);
void cpp_push_text(const char *text);   // not owned, no macro
void cpp_push_copy(const char *text);   // an owned copy
void cpp_pop_input();
int cpp_in_macro();                     // 1 while the top frame belongs to an expansion
// While set, the top frame is not popped at its zero: the zero is the current character.
void cpp_keep_at_end(int keep);
// The input stack becomes the source-line frame over an empty line.
void cpp_clear_input();
// Nonzero when the source line is the top of the input stack.
int cpp_at_source_line();
// Nonzero while a "/*" comment is being skipped.
int cpp_comment_open();
// Identity of the top frame (to tell a macro body from the texts pushed over it).
const void *cpp_top_frame();
// The top frame's text from the current character on.
const char *cpp_top_text();

void cpp_set_read_limit(long limit);   // cpp_read_limit
// A description starts: its count of characters read begins at 0.
void cpp_start_reading();
// Characters read since the description started, the refused ones included.
long cpp_chars_read();
// cpp_clear_input, the popped frames freed; the input as at start-up.
void cpp_input_reset();
