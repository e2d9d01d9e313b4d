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

namespace {

struct input_frame {
  const char *pos;      // the current character
  char *owned;          // freed when popped; null when not owned
  cpp_macro *macro;     // its in-expansion flag is cleared when popped
  int keep;             // at its zero, stay: the zero is the current character
  input_frame *below;
};

} // namespace

int cpp_char = 0;
int cpp_line_comments = 1;
int cpp_comments_on = 1;

static input_frame source = {"", nullptr, nullptr, 0, nullptr};  // the current source line
static input_frame *top = &source;
static input_frame *spare = nullptr;       // popped frames for reuse, linked by below
static int in_comment = 0;
static int in_block_comment = 0;

long cpp_read_limit = 0;
// Characters read between two safe points: a few hundred microseconds of
// work at most, whatever the reading does (expansions read no file lines).
constexpr long POLL_READS = 1 << 14;
static long reads_allowed = LONG_MAX;      // the bound of the description being read
static long reads_before = 0;              // characters read before the current stretch
static long stretch = POLL_READS;          // characters of the current stretch
static long reads_left = POLL_READS;       // of the current stretch

static void settle() {
  while (top != &source && *top->pos == 0 && !top->keep) cpp_pop_input();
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
    if (c == '\n' && cpp_preprocess_only) cpp_out_newline();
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
  if (in_comment || !cpp_comments_on || cpp_char != '/') return;
  int next = cpp_peek();
  if (next != '*' && !(next == '/' && cpp_line_comments)) return;
  in_comment = 1;
  if (next == '*') {
    in_block_comment = 1;
    skip_block_comment();
    in_block_comment = 0;
  } else {
    skip_line_comment();
  }
  in_comment = 0;
}

void cpp_fetch() {
  settle();
  if (top == &source && *source.pos == 0) source.pos = cpp_read_line();
  cpp_char = static_cast<unsigned char>(*top->pos);
}

// The end of a stretch of reads: a safe point, then the next stretch, up to
// the description's bound. The read that reaches the bound stops the load,
// which drops the input. Text that an expansion holds and pushes again after
// that (an argument collected before the stop, to be rescanned) is dropped at
// its first read, so the description reads nothing more.
static void stretch_ended() {
  if (reads_left < 0) {                    // a read past the bound, still counted
    cpp_reset_input();
    return;
  }
  reads_before += stretch;
  interrupt_poll();
  stretch = std::min(POLL_READS, reads_allowed - reads_before);
  reads_left = stretch;
  if (stretch == 0) qor_cpp_stop(QOR_LOAD_ERRORS, nullptr);
}

int cpp_getc() {
  const char *next = *top->pos ? top->pos + 1 : top->pos;
  if (*next && *next != '/') {
    // Within the frame and no comment can begin: nothing to pop, read or skip.
    top->pos = next;
    cpp_char = static_cast<unsigned char>(*next);
  } else {
    top->pos = next;
    cpp_fetch();
    check_comment();
  }
  if (--reads_left <= 0) stretch_ended();
  return cpp_char;
}

int cpp_peek() { return *top->pos ? static_cast<unsigned char>(top->pos[1]) : 0; }

void cpp_push_input(const char *text, int owned, cpp_macro *macro) {
  input_frame *f;
  if (spare) {
    f = spare;
    spare = f->below;
  } else {
    f = new input_frame;
  }
  *f = {text, owned ? const_cast<char *>(text) : nullptr, macro, 0, top};
  top = f;
  cpp_fetch();
  check_comment();
}

void cpp_push_text(const char *text) { cpp_push_input(text, 0, nullptr); }

void cpp_push_copy(const char *text) {
  cpp_push_input(cpp_strdup(text), 1, nullptr);
}

void cpp_pop_input() {
  if (top == &source) return;
  input_frame *f = top;
  top = f->below;
  cpp_free(CPP_ARENA_MAIN, f->owned);
  if (f->macro) cpp_end_expansion(f->macro);
  f->below = spare;
  spare = f;
}

int cpp_in_macro() { return top != &source && top->macro != nullptr; }

void cpp_keep_at_end(int keep) {
  if (top != &source) top->keep = keep;
}

void cpp_reset_input() {
  while (top != &source) cpp_pop_input();
  cpp_release_held();
  source.pos = "";
  cpp_char = 0;
  in_comment = 0;
}

int cpp_at_source_line() { return top == &source; }

int cpp_comment_open() { return in_block_comment; }

const void *cpp_top_frame() { return top; }

const char *cpp_top_text() { return top->pos; }

void cpp_start_reading() {
  reads_allowed = cpp_read_limit > 0 ? cpp_read_limit : LONG_MAX;
  reads_before = 0;
  stretch = std::min(POLL_READS, reads_allowed);
  reads_left = stretch;
}

long cpp_chars_read() { return reads_before + stretch - reads_left; }
