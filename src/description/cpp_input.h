#pragma once
// Description preprocessor: the character source (input stack over the current source line, comments).

struct cpp_macro;

// Marker characters inside pushed texts. Both read as blanks for the lexer.
constexpr int CPP_MARK_EDGE = 1;    // surrounds every expansion and rescanned argument
constexpr int CPP_MARK_NOEXPAND = 2; // after a name: never expand this name again

// The current character, 0..255; 0 is the end of input. The lexer reads it.
extern int cpp_char;
// Nonzero while "//" comments are recognised (switched on by qor_cpp_start).
extern int cpp_line_comments;
// Nonzero while comments are recognised at all (off while an include name is read).
extern int cpp_comments_on;

// Moves to the next character and returns it (the lexer's qor_lex_advance).
int cpp_getc();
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
void cpp_reset_input();
// Nonzero when the source line is the top of the input stack.
int cpp_at_source_line();
// Nonzero while a "/*" comment is being skipped.
int cpp_comment_open();
// Identity of the top frame (to tell a macro body from the texts pushed over it).
const void *cpp_top_frame();
// The top frame's text from the current character on.
const char *cpp_top_text();

// The characters one description may read (0, the program's setting: no
// bound). When they are read the load stops, and every later read ends the
// input. The fuzz targets set it, so that an input whose expansions are huge
// stays short.
extern long cpp_read_limit;
// A description starts: its count of characters read begins at 0.
void cpp_start_reading();
// Characters read since the description started, the refused ones included.
long cpp_chars_read();
