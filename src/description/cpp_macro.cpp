/*
 * The macro table and macro expansion. An expansion is built in a text that
 * starts and ends with character 1 and is pushed as input attached to its
 * macro; while that input is read the macro does not expand again. Function-
 * like bodies are scanned item by item: parameters are replaced, "#" makes a
 * string, "##" pastes, and other arguments are pushed for rescanning so that
 * they are fully expanded before they join the expansion.
 */
#include "description/cpp_macro.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "description/cpp.h"
#include "description/cpp_alloc.h"
#include "description/cpp_files.h"
#include "description/cpp_input.h"
#include "description/cpp_msg.h"
#include "description/qor_lexchar.h"
#include "description/qor_report.h"

namespace {

using arg_list = std::vector<std::pair<std::string, std::string>>;  // parameter, argument

struct cpp_macro_state {
  cpp_macro *macro_table[CPP_MACRO_BUCKETS] = {};
  int ready = 0;                      // the input stack and the table are set up
  int expand_on = 1;
  std::string putback;                // text the last refused expansion consumed
  int gathering = 0;                  // calls collecting their arguments
  std::vector<cpp_macro *> held;      // kept in expansion after the input ended
  int nested = 0;                     // expansions being built, one inside the other
  bool too_deep = false;              // a call passed the nesting bound: the rest stays text
  bool too_long = false;              // an expansion passed its bound: the outermost one goes
  size_t expanded = 0;                // characters the expansions of this description gave
  std::string argument;               // the argument being collected, its room kept
};

} // namespace

static cpp_macro_state st;

static bool is_blank_or_mark(int c) { return qor_is_blank(c) || c == '\n' || c == CPP_MARK_EDGE; }

static std::string trimmed(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank_or_mark(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && is_blank_or_mark(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

static uint32_t hash_name(const char *name) {
  uint32_t h = 0;
  int8_t x = 0;
  for (const char *p = name; *p; p++) {
    x = static_cast<int8_t>(x ^ *p);
    h = 2 * h + static_cast<uint32_t>(static_cast<int32_t>(x));
  }
  return h;
}

static char *heap_copy(const char *text) {
  if (!text) return nullptr;
  return cpp_strdup(text);
}

// Equal when the non-blank characters agree and blank runs stand in the same places.
static bool same_text(const char *a, const char *b) {
  if (!a || !b) return a == b;
  for (;;) {
    bool blank_a = false, blank_b = false;
    while (is_blank_or_mark(static_cast<unsigned char>(*a))) a++, blank_a = true;
    while (is_blank_or_mark(static_cast<unsigned char>(*b))) b++, blank_b = true;
    if (blank_a != blank_b || *a != *b) return false;
    if (!*a) return true;
    a++, b++;
  }
}

// One name of a parameter text ("a, b)") at *p into name, trimmed; *p moves
// past it and its ",". true when another name follows.
static bool next_param(const char **p, std::string *name) {
  const char *start = *p;
  while (**p && **p != ',' && **p != ')') ++*p;
  *name = trimmed(std::string(start, static_cast<size_t>(*p - start)));
  if (**p != ',') return false;
  ++*p;
  return true;
}

// Each name that repeats an earlier one reports code 76.
static void check_param_names(const char *params) {
  std::set<std::string> seen;
  std::string name;
  bool more;
  do {
    more = next_param(&params, &name);
    if (!seen.insert(name).second) qor_cpp_error(CPP_E_DUP_PARAM, name.c_str());
  } while (more);
}

void qor_cpp_init_macros(int again) {
  if (again) {
    st.ready = 0;
    return;
  }
  if (st.ready) return;
  st.ready = 1;
  cpp_clear_input();
  st.expand_on = 1;
}

cpp_macro *cpp_hash_lookup(cpp_macro **table, int buckets, const char *name) {
  for (cpp_macro *m = table[hash_name(name) % static_cast<uint32_t>(buckets)]; m; m = m->next)
    if (std::strcmp(m->name, name) == 0) return m;
  return nullptr;
}

int cpp_enter_macro(cpp_macro **table, int buckets, const char *name, const char *params,
                    const char *body, int kind) {
  cpp_macro *m = cpp_hash_lookup(table, buckets, name);
  if (m) {
    int differs = !same_text(m->params, params) || !same_text(m->body, body);
    cpp_free(CPP_ARENA_MAIN, m->params);
    cpp_free(CPP_ARENA_MAIN, m->body);
    m->params = heap_copy(params);
    m->body = heap_copy(body);
    return differs;
  }
  m = static_cast<cpp_macro *>(cpp_malloc(CPP_ARENA_MAIN, sizeof(cpp_macro)));
  *m = {heap_copy(name), heap_copy(params), heap_copy(body), nullptr, kind, 0, 0};
  cpp_macro **link = &table[hash_name(name) % static_cast<uint32_t>(buckets)];
  while (*link) link = &(*link)->next;
  *link = m;
  return 0;
}

void cpp_define(const char *name, const char *body, int kind) {
  std::string macro_name = name;
  const char *params = nullptr;
  if (const char *open = std::strchr(name, '(')) {
    macro_name.resize(open - name);
    params = open + 1;
    check_param_names(params);
  }
  std::string text = trimmed(body);
  if (text.compare(0, 2, "##") == 0 || (text.size() >= 2 && text.compare(text.size() - 2, 2, "##") == 0))
    qor_cpp_error(CPP_E_PASTE_EDGE);
  if (cpp_enter_macro(st.macro_table, CPP_MACRO_BUCKETS, macro_name.c_str(), params, text.c_str(), kind))
    qor_cpp_error(CPP_W_REDEFINED, macro_name.c_str());
}

void qor_define_macro(const char *name, const char *body, int kind) {
  qor_cpp_init_macros(0);
  cpp_define(name, body, kind);
}

int cpp_undef(const char *name) {
  cpp_macro **link = &st.macro_table[hash_name(name) % CPP_MACRO_BUCKETS];
  for (; *link; link = &(*link)->next) {
    cpp_macro *m = *link;
    if (std::strcmp(m->name, name) != 0) continue;
    if (m->kind != CPP_KIND_USER) return 0;
    *link = m->next;
    if (m->expanding)
      m->removed = 1;                      // its expansion frame still names it
    else
      cpp_free_macro(m);
    return 1;
  }
  return 0;
}

int cpp_is_defined(const char *name) {
  return cpp_hash_lookup(st.macro_table, CPP_MACRO_BUCKETS, name) != nullptr;
}

void cpp_free_macro(cpp_macro *m) {
  cpp_free(CPP_ARENA_MAIN, m->name);
  cpp_free(CPP_ARENA_MAIN, m->params);
  cpp_free(CPP_ARENA_MAIN, m->body);
  cpp_free(CPP_ARENA_MAIN, m);
}

void cpp_clear_table(cpp_macro **table, int buckets) {
  for (int i = 0; i < buckets; i++) {
    while (cpp_macro *m = table[i]) {
      table[i] = m->next;
      cpp_free_macro(m);
    }
  }
}

void cpp_zero_table(cpp_macro **table, int buckets) {
  for (int i = 0; i < buckets; i++) table[i] = nullptr;
}

static void release(cpp_macro *m) {
  m->expanding = 0;
  if (m->removed) cpp_free_macro(m);
}

void cpp_end_expansion(cpp_macro *m) {
  if (st.gathering && cpp_input_ended())
    st.held.push_back(m);
  else
    release(m);
}

void cpp_release_held() {
  for (cpp_macro *m : st.held) release(m);
  st.held.clear();
}

void cpp_macro_reset() {
  cpp_release_held();
  cpp_clear_table(st.macro_table, CPP_MACRO_BUCKETS);
  st = {};
}

// --- expansion ---

static void push_owned(const std::string &text, cpp_macro *macro) {
  cpp_push_input(cpp_strdup(text.c_str()), 1, macro);
}

// Pushes the text an expansion gave (attached to its macro, which is in
// expansion from here), counted against the description's bound; a text
// that passes it stops the load instead.
static void push_expansion(const std::string &text, cpp_macro *macro) {
  st.expanded += text.size();
  if (st.expanded > CPP_MAX_EXPANDED_TEXT) {
    qor_cpp_error(CPP_E_EXPANDED_TEXT, static_cast<int>(CPP_MAX_EXPANDED_TEXT));
    qor_cpp_stop(QOR_LOAD_ERRORS, nullptr);
    return;
  }
  if (macro) macro->expanding = 1;
  push_owned(text, macro);
}

void cpp_start_expanding() { st.expanded = 0; }

// Copies a quoted literal at the current character through its closing quote.
static void copy_literal(std::string *out, std::string *also) {
  int quote = cpp_input.cpp_char;
  for (;;) {
    int c = cpp_input.cpp_char;
    *out += static_cast<char>(c);
    if (also) *also += static_cast<char>(c);
    cpp_getc();
    if (c == '\\' && cpp_input.cpp_char) {
      *out += static_cast<char>(cpp_input.cpp_char);
      if (also) *also += static_cast<char>(cpp_input.cpp_char);
      cpp_getc();
    }
    if (cpp_input.cpp_char == 0) return;
    if (cpp_input.cpp_char == quote) {
      *out += static_cast<char>(cpp_input.cpp_char);
      if (also) *also += static_cast<char>(cpp_input.cpp_char);
      cpp_getc();
      return;
    }
  }
}

// Reads one argument up to its closing "," or ")". Returns the closing
// character, 0 at the end of input, or -1 at the end of a body being scanned.
static int read_argument(std::string *arg) {
  int nesting = 0;
  for (;;) {
    int c = cpp_input.cpp_char;
    if (c == 0) return cpp_at_source_line() ? 0 : -1;
    if (c == '"' || c == '\'') {
      copy_literal(arg, &st.putback);
      continue;
    }
    if (nesting == 0 && (c == ',' || c == ')')) {
      st.putback += static_cast<char>(c);
      cpp_getc();
      return c;
    }
    if (c == '(') nesting++;
    if (c == ')') nesting--;
    *arg += static_cast<char>(c);
    st.putback += static_cast<char>(c);
    cpp_getc();
  }
}

// The current character is "(". false when the arguments ran into the end of a body.
// The put-back text and the argument being read keep their buffers from
// call to call: nested calls read the same long text again and again. The
// parameter names are taken as their arguments come, so a call costs what
// it reads, however many parameters the macro has. The arguments end sorted
// by name, the first of repeated names first.
static bool collect_args(const cpp_macro *m, arg_list *args) {
  std::string &arg = st.argument;
  st.putback.assign(m->name);
  st.putback += '(';
  cpp_getc();
  const char *params = m->params;
  std::string name;
  bool more = next_param(&params, &name);
  bool named = more || !name.empty();        // "()" has no name but still takes its ")"
  for (;;) {
    arg.clear();
    int close = read_argument(&arg);
    if (close < 0) return false;
    if (named) args->emplace_back(name, trimmed(arg));
    if (close != (more ? ',' : ')')) {
      qor_cpp_error(CPP_E_ARGS, m->name);
      break;
    }
    if (!more) break;
    more = next_param(&params, &name);
  }
  std::stable_sort(args->begin(), args->end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  return true;
}

static const std::string *find_arg(const arg_list &args, const char *name) {
  auto at = std::lower_bound(args.begin(), args.end(), name,
                             [](const auto &a, const char *n) { return a.first < n; });
  return at != args.end() && at->first == name ? &at->second : nullptr;
}

// Blanks and then "##" at the current position of the body text.
static size_t paste_ahead(const char *p) {
  size_t n = 0;
  while (qor_is_blank(static_cast<unsigned char>(p[n]))) n++;
  return p[n] == '#' && p[n + 1] == '#' ? n + 2 : 0;
}

static void skip_chars(size_t n) {
  while (n--) cpp_getc();
}

// Position of a "#" that ends the text apart from blanks, or npos.
static size_t trailing_hash(const std::string &s) {
  size_t e = s.size();
  while (e > 0 && qor_is_blank(static_cast<unsigned char>(s[e - 1]))) e--;
  return e > 0 && s[e - 1] == '#' ? e - 1 : std::string::npos;
}

static void append_string_literal(std::string *buf, const std::string &arg) {
  *buf += '"';
  char quote = 0;
  bool in_blank = false;
  for (char c : arg) {
    if (c == CPP_MARK_EDGE) continue;
    if (is_blank_or_mark(static_cast<unsigned char>(c))) {
      in_blank = true;
      continue;
    }
    if (in_blank) *buf += ' ';
    in_blank = false;
    if (c == '"' || (c == '\\' && quote)) *buf += '\\';
    *buf += c;
    if (quote && c == quote) quote = 0;
    else if (!quote && (c == '"' || c == '\'')) quote = c;
  }
  *buf += '"';
}

// A parameter after "##": character 2 is dropped within the leading letters and digits.
static void append_pasted(std::string *buf, const std::string &arg) {
  size_t i = 0;
  for (; i < arg.size(); i++) {
    unsigned char c = static_cast<unsigned char>(arg[i]);
    if (c == CPP_MARK_NOEXPAND) continue;
    if (!std::isalnum(c)) break;
    *buf += arg[i];
  }
  buf->append(arg, i, std::string::npos);
}

// The blanks that end the text are looked at only where a "#" may stand
// before them, so a run of them is passed over once, not once per pasted
// (possibly empty) argument after it.
static void scan_parameter(std::string *buf, const std::string &arg, bool after_paste,
                           bool body_frame_next_paste) {
  size_t hash;
  if (after_paste) {
    append_pasted(buf, arg);
  } else if (body_frame_next_paste) {
    *buf += arg;
    if (!arg.empty() && !buf->empty() && buf->back() == CPP_MARK_NOEXPAND) buf->pop_back();
  } else if ((hash = trailing_hash(*buf)) != std::string::npos) {
    buf->resize(hash);
    append_string_literal(buf, arg);
  } else {
    char *rescan = static_cast<char *>(cpp_malloc(CPP_ARENA_MAIN, arg.size() + 3));
    rescan[0] = static_cast<char>(CPP_MARK_EDGE);
    std::memcpy(rescan + 1, arg.data(), arg.size());
    rescan[arg.size() + 1] = static_cast<char>(CPP_MARK_EDGE);
    rescan[arg.size() + 2] = 0;
    cpp_push_input(rescan, 1, nullptr);
    cpp_keep_at_end(1);            // a name at its end never takes its "(" from the body
  }
}

static bool ident_start(int c) { return std::isalpha(c) || c == '_' || c == '?'; }

// Reads a whole identifier: its first QOR_IDENT_MAX characters name it, and
// all of it is copied when it stays text.
static void read_ident(char *id, std::string *whole) {
  whole->clear();
  do {
    *whole += static_cast<char>(cpp_input.cpp_char);
    cpp_getc();
  } while (std::isalnum(cpp_input.cpp_char) || cpp_input.cpp_char == '_');
  size_t n = whole->copy(id, QOR_IDENT_MAX);
  id[n] = 0;
}

// Builds the expansion of m's body into buf. false when the text grew past
// CPP_MAX_EXPANSION_TEXT (here or in an expansion inside it) or the input
// ended under it (a stopped load); the frames it pushed are gone either way.
static bool scan_body(const cpp_macro *m, const arg_list &args, std::string *buf) {
  cpp_push_input(m->body, 0, nullptr);
  cpp_keep_at_end(1);
  const void *body = cpp_top_frame();
  bool function_like = m->params != nullptr;
  bool paste = false;
  std::string whole;                        // the identifier read last
  for (;;) {
    if (!st.too_long && buf->size() > CPP_MAX_EXPANSION_TEXT) {
      st.too_long = true;
      qor_cpp_error(CPP_E_EXPANSION_LONG);
    }
    if (st.too_long || (cpp_input.cpp_char == 0 && cpp_at_source_line())) break;
    bool in_body = cpp_top_frame() == body;
    if (in_body) {
      if (size_t n = paste_ahead(cpp_top_text())) {
        skip_chars(n);
        while (qor_is_blank(cpp_input.cpp_char) && cpp_top_frame() == body) cpp_getc();
        paste = true;
        continue;
      }
      if (qor_is_blank(cpp_input.cpp_char)) {      // no "##" after them: the whole run is copied
        do {
          *buf += static_cast<char>(cpp_input.cpp_char);
          cpp_getc();
        } while (qor_is_blank(cpp_input.cpp_char) && cpp_top_frame() == body);
        paste = false;
        continue;
      }
    }
    if (function_like && ident_start(cpp_input.cpp_char)) {
      char id[QOR_IDENT_MAX + 1];
      read_ident(id, &whole);
      if (!in_body) {
        st.putback.clear();
        if (cpp_expand(id)) continue;
        *buf += st.putback.empty() ? whole : st.putback;
      } else if (const std::string *arg = find_arg(args, id)) {
        bool next_paste = cpp_top_frame() == body && paste_ahead(cpp_top_text()) != 0;
        scan_parameter(buf, *arg, paste, next_paste);
      } else {
        size_t hash = paste ? std::string::npos : trailing_hash(*buf);
        if (hash != std::string::npos) {
          qor_cpp_error(CPP_E_STRINGIZE);
          buf->erase(hash, 1);
        }
        *buf += whole;
      }
      paste = false;
      continue;
    }
    if (cpp_input.cpp_char == 0) {
      if (cpp_top_frame() == body) break;            // the zero at the body's end
      cpp_keep_at_end(0);                            // an argument's end: back to the body
      cpp_getc();
      continue;
    }
    if (cpp_input.cpp_char == '"' || cpp_input.cpp_char == '\'')
      copy_literal(buf, nullptr);
    else {
      *buf += static_cast<char>(cpp_input.cpp_char);
      cpp_getc();
    }
    paste = false;
  }
  bool complete = cpp_top_frame() == body && !st.too_long;
  while (!cpp_at_source_line() && cpp_top_frame() != body) cpp_pop_input();  // arguments left
  if (cpp_top_frame() == body) cpp_pop_input();  // the body: a redefinition may free its text
  return complete;
}

// Room for the usual expansion: the body with each argument once, and the markers.
static size_t expansion_estimate(const cpp_macro *m, const arg_list &args) {
  size_t n = std::strlen(m->body) + 4;
  for (const auto &a : args) n += a.second.size() + 2;
  return std::min(n, CPP_MAX_EXPANSION_TEXT);
}

static std::string quoted_file_name(const char *name) {
  std::string text = "\"";
  for (const char *p = name ? name : ""; *p; p++) {
    if (*p == '\n') {
      text += "\\n";
      continue;
    }
    if (*p == '"' || *p == '\\') text += '\\';
    text += *p;
  }
  return text + "\"";
}

int cpp_expand(const char *name) {
  if (!st.expand_on) return 0;
  cpp_macro *m = cpp_hash_lookup(st.macro_table, CPP_MACRO_BUCKETS, name);
  if (!m || cpp_input.cpp_char == CPP_MARK_NOEXPAND) return 0;
  if (st.nested >= CPP_MAX_NESTED_CALLS && !st.too_deep) {
    st.too_deep = true;
    qor_cpp_error(CPP_E_NESTED_CALLS);
  }
  if (m->expanding || (st.too_deep && st.nested > 0)) {
    st.putback = std::string(name) + static_cast<char>(CPP_MARK_NOEXPAND);
    return 0;
  }
  if (m->params) {
    std::string blanks;
    qor_lex_skip_blanks(&blanks);
    if (cpp_input.cpp_char != '(') {
      if (!blanks.empty()) push_owned(blanks, nullptr);
      return 0;
    }
  }
  if (m->kind == CPP_KIND_LINE) {
    push_expansion(std::to_string(static_cast<unsigned>(cpp_file_line())), nullptr);
    return 1;
  }
  if (m->kind == CPP_KIND_FILE) {
    push_expansion(quoted_file_name(cpp_file_name()), nullptr);
    return 1;
  }
  arg_list args;
  if (m->params) {
    st.gathering++;
    bool complete = collect_args(m, &args);
    st.gathering--;
    if (!complete) return 0;
  }
  if (!*m->body) return 1;
  std::string buf(1, static_cast<char>(CPP_MARK_EDGE));
  buf.reserve(expansion_estimate(m, args));
  st.nested++;
  bool complete = scan_body(m, args, &buf);
  if (--st.nested == 0) st.too_deep = st.too_long = false;
  if (!complete) {                     // the call is consumed and gives nothing
    cpp_fetch();
    return 1;
  }
  buf += static_cast<char>(CPP_MARK_EDGE);
  push_expansion(buf, m);
  return 1;
}
