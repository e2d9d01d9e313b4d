/*
 * The stack of open source files. Each frame reads its stream line by line;
 * the line read last is the bottom frame of the input stack. Entering and
 * leaving a file are marked by the empty directives "#\n" and "\n#\n", where
 * the -E output writes its line marks. A frame made by "#line" with a name
 * shares the stream of the frame below; only the owner closes it.
 */
#include "description/cpp_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/cpp_input.h"
#include "description/cpp_msg.h"
#include "description/cpp_output.h"
#include "support/alloc.h"
#include "support/interrupt.h"

namespace {

struct src_file {
  char *shown;          // name passed for display
  char *open_name;      // name the file was opened with
  char *msg_name;       // name for messages, __FILE__ and line marks
  FILE *stream;
  uint32_t line;        // current line number; counts on modulo 2^32 as "#line" may set any
};

enum marker { MARK_NONE, MARK_ENTERED, MARK_LEFT };

struct cpp_files_state {
  src_file files[CPP_MAX_FILES] = {};
  int depth = 0;
  marker pending = MARK_NONE;
  std::string line_text;                 // the line handed out last
  char *piece = nullptr;                 // one physical line
  size_t piece_capacity = 0;
  uint32_t line_first = 0;
  unsigned changes = 0;
  std::string first_name;                // name of the first file pushed
  bool ended = false;                    // the last open file has ended
  uint64_t lines_read = 0;               // physical lines read from every file
};

} // namespace

static cpp_files_state st;

static bool shares_below(int index) {
  return index > 0 && st.files[index].stream == st.files[index - 1].stream;
}

static bool stream_in_use(const FILE *stream) {
  for (int i = 0; i < st.depth; i++)
    if (st.files[i].stream == stream) return true;
  return false;
}

// Drops the top frame; its stream is closed unless the frame below reads it.
static void drop_top() {
  src_file *f = &st.files[--st.depth];
  if (!shares_below(st.depth) && f->stream != stdin) std::fclose(f->stream);
  std::free(f->shown);
  std::free(f->open_name);
  std::free(f->msg_name);
  *f = src_file{};
}

void cpp_files_init() {
  cpp_files_close();
  st.pending = MARK_NONE;
  st.line_first = 0;
  st.first_name.clear();
  st.ended = false;
}

int cpp_push_file(const char *open_name, const char *shown, FILE *stream) {
  if (!stream) stream = interrupt_fopen(open_name, "r");
  if (!stream) return 0;
  // A "#line" frame gives way to the next "#line" frame over its stream; an
  // included file goes over it, so the name and numbering hold after its end.
  if (st.depth > 0 && shares_below(st.depth - 1) && st.files[st.depth - 1].stream == stream) drop_top();
  if (st.depth >= CPP_MAX_FILES) {
    qor_cpp_error(CPP_E_FILE_STACK);
    if (!stream_in_use(stream)) std::fclose(stream);  // a "#line" frame's stream stays with its file
    return 0;
  }
  src_file *f = &st.files[st.depth++];
  f->shown = alloc_text(shown);
  f->open_name = alloc_text(open_name);
  f->msg_name = alloc_text(shown);
  f->stream = stream;
  f->line = 0;
  if (st.first_name.empty()) st.first_name = shown;
  st.pending = MARK_ENTERED;
  st.changes++;
  return 1;
}

void cpp_pop_file() {
  if (st.depth == 0) return;
  FILE *stream = st.files[st.depth - 1].stream;
  drop_top();
  while (st.depth > 0 && st.files[st.depth - 1].stream == stream) drop_top();  // its "#line" frames end with it
  st.pending = MARK_LEFT;
  st.changes++;
}

void cpp_set_line(uint32_t number, const char *name) {
  if (st.depth == 0) return;
  src_file *f = &st.files[st.depth - 1];
  if (name && std::strcmp(name, f->msg_name) != 0) {
    std::string open_name = f->open_name;      // the frame may give way to the new one
    cpp_push_file(open_name.c_str(), name, f->stream);
    f = &st.files[st.depth - 1];
  }
  cpp_out_shift(number - 1 - f->line);
  f->line = number - 1;
}

// Bytes one fgets call may fill: the part of the buffer marked before each call
// stays small however long an earlier line made the buffer.
constexpr size_t FGETS_PART = 256;

// The length of what fgets stored in part, whose room bytes were all nonzero
// before the call: its terminator is the last zero byte, as zero bytes read
// from the file come before it. Those become blanks: a zero would end the line early.
static size_t stored_length(char *part, size_t room) {
  char *end = part + std::strlen(part);
  // a newline before the first zero is the one fgets stopped at: the zero
  // is its terminator, and the bytes after it were not written
  if (end > part && end[-1] == '\n') return static_cast<size_t>(end - part);
  for (void *z; (z = std::memchr(end + 1, 0, static_cast<size_t>(part + room - (end + 1)))) != nullptr;) {
    *end = ' ';
    end = static_cast<char *>(z);
  }
  return static_cast<size_t>(end - part);
}

// One part of a line; a safe point before it. Standard input may block, and
// only there a signal leaves at once (nothing is half done inside the read).
static char *read_part(char *part, size_t room, FILE *stream) {
  interrupt_poll();
  if (stream != stdin) return std::fgets(part, static_cast<int>(room), stream);
  interrupt_blocking_begin();
  char *got = std::fgets(part, static_cast<int>(room), stream);
  interrupt_blocking_end();
  return got;
}

int cpp_fgets_line(FILE *stream, char **text, size_t *capacity) {
  if (!*text) {
    *capacity = 1000;
    *text = static_cast<char *>(alloc_bytes(*capacity));
  }
  size_t n = 0;
  for (;;) {
    if (n + 3 > *capacity) {    // one character, fgets' zero and the newline added below
      *text = static_cast<char *>(alloc_grow(*text, *capacity * 2));
      *capacity *= 2;
    }
    char *part = *text + n;
    size_t room = std::min(*capacity - n - 1, FGETS_PART);
    std::memset(part, '\n', room);
    if (!read_part(part, room, stream)) {
      if (std::ferror(stream)) {
        interrupt_poll();   // a read that a stop cut short ends the run as an abort
        return -1;
      }
      if (n == 0) return 0;
      break;
    }
    size_t got = stored_length(part, room);
    n += got;
    if (part[got - 1] == '\n') {
      n--;
      break;
    }
    if (got + 1 < room) break;  // the file ended within the part
  }
  if (n > 0 && (*text)[n - 1] == '\r') n--;
  (*text)[n++] = '\n';
  (*text)[n] = 0;
  return 1;
}

// "??=" and the rest stand for one character each, in place; the new length.
static size_t replace_trigraphs(char *s, size_t n) {
  static const char from[] = "=(/)'<!>-";
  static const char to[] = "#[\\]^{|}~";
  char *first = static_cast<char *>(std::memchr(s, '?', n));
  if (!first) return n;
  size_t out = static_cast<size_t>(first - s);
  for (size_t i = out; i < n; i++) {
    const char *hit = i + 2 < n && s[i] == '?' && s[i + 1] == '?' ? std::strchr(from, s[i + 2]) : nullptr;
    if (hit && *hit) {
      s[out++] = to[hit - from];
      i += 2;
    } else {
      s[out++] = s[i];
    }
  }
  return out;
}

static bool ends_spliced(const char *s, size_t n) { return n >= 2 && s[n - 2] == '\\' && s[n - 1] == '\n'; }

const char *cpp_read_line() {
  if (st.pending != MARK_NONE) {
    st.line_first = 0;
    st.line_text = st.pending == MARK_ENTERED ? "#\n" : "\n#\n";
    st.pending = MARK_NONE;
    return st.line_text.c_str();
  }
  st.line_text.clear();
  st.line_first = 0;
  while (st.depth > 0) {
    src_file *f = &st.files[st.depth - 1];
    int got = cpp_fgets_line(f->stream, &st.piece, &st.piece_capacity);
    if (got < 0) {
      // A file that cannot be read ends the load as one that cannot be found.
      std::string name = f->open_name;
      qor_cpp_error(CPP_E_INCLUDE_NOT_FOUND, name.c_str());
      st.ended = true;
      return "";
    }
    if (got == 0) {
      if (!st.line_text.empty() || st.line_first) {   // a splice on the last line
        st.line_text += '\n';
        return st.line_text.c_str();
      }
      if (cpp_comment_open()) qor_cpp_error(CPP_E_COMMENT_EOF);
      cpp_pop_file();
      return cpp_read_line();
    }
    f->line++;
    st.lines_read++;
    if (!st.line_first) st.line_first = f->line;
    size_t n = replace_trigraphs(st.piece, std::strlen(st.piece));
    if (!ends_spliced(st.piece, n)) {
      st.line_text.append(st.piece, n);
      return st.line_text.c_str();
    }
    st.line_text.append(st.piece, n - 2);
  }
  st.ended = true;
  return "";
}

void cpp_files_close() {
  while (st.depth > 0) cpp_pop_file();
  st.pending = MARK_NONE;
}

int cpp_file_depth() { return st.depth; }
uint32_t cpp_file_line() { return st.depth ? st.files[st.depth - 1].line : 0; }
const char *cpp_file_name() {
  if (st.depth) return st.files[st.depth - 1].msg_name;
  return st.first_name.empty() ? nullptr : st.first_name.c_str();
}
uint32_t cpp_file_line_first() { return st.line_first; }
unsigned cpp_file_changes() { return st.changes; }
uint64_t cpp_file_lines_read() { return st.lines_read; }
int cpp_input_ended() { return st.ended; }

void cpp_files_reset() {
  cpp_files_close();
  std::free(st.piece);
  st = {};
}
