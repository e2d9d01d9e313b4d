/*
 * The character source of the preprocessor: a stack of pushed texts
 * (expansions, arguments, environment values, put-back text) over the
 * current source line. cpp_char is always the character at the top frame's
 * position; an exhausted frame is popped before its zero is seen, unless it
 * keeps its end. Comments are removed here, as characters are read.
 */
#include "description/cpp_input.h"

#include <algorithm>
#include <climits>

#include "description/cpp.h"
#include "description/cpp_alloc.h"
#include "description/cpp_files.h"
#include "description/cpp_macro.h"
#include "description/cpp_msg.h"
#include "description/cpp_output.h"
#include "description/qor_report.h"
#include "support/interrupt.h"

cpp_input_state cpp_input;

static void settle() {
  cpp_input_state &in = cpp_input;
  while (in.top != &in.source && *in.top->pos == 0 && !in.top->keep) cpp_pop_input();
}

// The end of its file ends a comment too (reported by the line reader),
// so an open comment never runs on into the including file.
static void skip_block_comment() {
  unsigned file_changes = cpp_file_changes();
  cpp_getc();                                    // onto the "*" that opens it
  int prev = 0;
  for (;;) {
    int c = cpp_getc();
    if (cpp_file_changes() != file_changes) return;
    if (c == 0) {
      qor_cpp_error(CPP_E_COMMENT_EOF);
      return;
    }
    if (c == '\n' && cpp_output.cpp_preprocess_only) cpp_out_newline();
    if (prev == '*' && c == '/') break;
    prev = c;
  }
  cpp_getc();                                    // past the closing "/"
  cpp_push_text(" ");
}

static void skip_line_comment() {
  for (;;) {
    int c = cpp_getc();
    if (c == '\n') return;
    if (c == 0) {
      qor_cpp_error(CPP_E_COMMENT_EOF);
      return;
    }
  }
}

static void check_comment() {
  if (cpp_input.in_comment || !cpp_input.cpp_comments_on || cpp_input.cpp_char != '/') return;
  int next = cpp_peek();
  if (next != '*' && !(next == '/' && cpp_input.cpp_line_comments)) return;
  cpp_input.in_comment = 1;
  if (next == '*') {
    cpp_input.in_block_comment = 1;
    skip_block_comment();
    cpp_input.in_block_comment = 0;
  } else {
    skip_line_comment();
  }
  cpp_input.in_comment = 0;
}

void cpp_fetch() {
  settle();
  if (cpp_input.top == &cpp_input.source && *cpp_input.source.pos == 0) cpp_input.source.pos = cpp_read_line();
  cpp_input.cpp_char = static_cast<unsigned char>(*cpp_input.top->pos);
}

// The end of a stretch of reads: a safe point, then the next stretch, up to
// the description's bound. The read that reaches the bound stops the load,
// which drops the input. Text that an expansion holds and pushes again after
// that (an argument collected before the stop, to be rescanned) is dropped at
// its first read, so the description reads nothing more.
static void stretch_ended() {
  if (cpp_input.reads_left < 0) {  // a read past the bound, still counted
    cpp_clear_input();
    return;
  }
  cpp_input.reads_before += cpp_input.stretch;
  interrupt_poll();
  cpp_input.stretch = std::min(CPP_POLL_READS, cpp_input.reads_allowed - cpp_input.reads_before);
  cpp_input.reads_left = cpp_input.stretch;
  if (cpp_input.stretch == 0) qor_cpp_stop(QOR_LOAD_ERRORS, nullptr);
}

int cpp_getc_general() {
  const char *next = *cpp_input.top->pos ? cpp_input.top->pos + 1 : cpp_input.top->pos;
  if (*next && *next != '/') {
    // Within the frame and no comment can begin: nothing to pop, read or skip.
    cpp_input.top->pos = next;
    cpp_input.cpp_char = static_cast<unsigned char>(*next);
  } else {
    cpp_input.top->pos = next;
    cpp_fetch();
    check_comment();
  }
  if (--cpp_input.reads_left <= 0) stretch_ended();
  return cpp_input.cpp_char;
}

int cpp_peek() { return *cpp_input.top->pos ? static_cast<unsigned char>(cpp_input.top->pos[1]) : 0; }

void cpp_push_input(const char *text, int owned, cpp_macro *macro) {
  cpp_input_frame *f;
  if (cpp_input.spare) {
    f = cpp_input.spare;
    cpp_input.spare = f->below;
  } else {
    f = new cpp_input_frame;
  }
  *f = {text, owned ? const_cast<char *>(text) : nullptr, macro, 0, cpp_input.top};
  cpp_input.top = f;
  cpp_fetch();
  check_comment();
}

void cpp_push_text(const char *text) { cpp_push_input(text, 0, nullptr); }

void cpp_push_copy(const char *text) {
  cpp_push_input(cpp_strdup(text), 1, nullptr);
}

void cpp_pop_input() {
  if (cpp_input.top == &cpp_input.source) return;
  cpp_input_frame *f = cpp_input.top;
  cpp_input.top = f->below;
  cpp_free(CPP_ARENA_MAIN, f->owned);
  if (f->macro) cpp_end_expansion(f->macro);
  f->below = cpp_input.spare;
  cpp_input.spare = f;
}

int cpp_in_macro() { return cpp_input.top != &cpp_input.source && cpp_input.top->macro != nullptr; }

void cpp_keep_at_end(int keep) {
  if (cpp_input.top != &cpp_input.source) cpp_input.top->keep = keep;
}

void cpp_clear_input() {
  while (cpp_input.top != &cpp_input.source) cpp_pop_input();
  cpp_release_held();
  cpp_input.source.pos = "";
  cpp_input.cpp_char = 0;
  cpp_input.in_comment = 0;
}

int cpp_at_source_line() { return cpp_input.top == &cpp_input.source; }

int cpp_comment_open() { return cpp_input.in_block_comment; }

const void *cpp_top_frame() { return cpp_input.top; }

const char *cpp_top_text() { return cpp_input.top->pos; }

void cpp_start_reading() {
  cpp_input.reads_allowed = cpp_input.cpp_read_limit > 0 ? cpp_input.cpp_read_limit : LONG_MAX;
  cpp_input.reads_before = 0;
  cpp_input.stretch = std::min(CPP_POLL_READS, cpp_input.reads_allowed);
  cpp_input.reads_left = cpp_input.stretch;
}

long cpp_chars_read() { return cpp_input.reads_before + cpp_input.stretch - cpp_input.reads_left; }

void cpp_set_read_limit(long limit) { cpp_input.cpp_read_limit = limit; }

void cpp_input_reset() {
  cpp_clear_input();
  while (cpp_input_frame *f = cpp_input.spare) {
    cpp_input.spare = f->below;
    delete f;
  }
  cpp_input = {};
  cpp_input.top = &cpp_input.source;  // made pointing into the record it was made in
}
