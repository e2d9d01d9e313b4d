/*
 * Directive lines and conditional blocks. cpp_directive consumes every
 * directive line and every skipped line from the "#" it is called at up to
 * the next line of text; in -E output each consumed line stays an empty line.
 * Conditional levels nest up to CPP_MAX_DEPTH; a level refused beyond that
 * is still counted, so its "#else" and "#endif" keep the others in balance.
 */
#include "description/cpp_directive.h"

#include <cctype>
#include <cstring>
#include <string>

#include "description/cpp.h"
#include "description/cpp_files.h"
#include "description/cpp_if.h"
#include "description/cpp_input.h"
#include "description/cpp_macro.h"
#include "description/cpp_msg.h"
#include "description/cpp_output.h"
#include "description/qor_lex.h"
#include "description/qor_lexchar.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"

namespace {

// At most 49 levels are open at once: states has one entry per level plus entry 0 for outside any,
// and an "#if" met at depth 49 is refused and only counted.
constexpr int CPP_MAX_DEPTH = 49;        // conditional levels allowed
// Characters of an "#include" name beyond 512 are dropped, while the rest of the name is still
// read up to its closing character.
constexpr size_t CPP_INCLUDE_NAME_MAX = 512;

// ORDER directive_names
enum directive {
  // The order matters beyond the names list: while skipping, do_directive ignores every value up
  // to D_EMPTY, and D_OTHER, so the conditionals must stay after D_EMPTY.
  D_DEFINE, D_UNDEF, D_LINE, D_EMPTY, D_INCLUDE, D_ERROR, D_PRAGMA,
  D_IF, D_IFDEF, D_IFNDEF, D_ELSE, D_ELIF, D_ENDIF, D_OTHER,
};

// cpp_word_index gives the position of the matching word, so an unknown name such as "warning"
// gives the list's length, 13, which is D_OTHER.
const char *const directive_names[] = {
    "define", "undef", "line", "", "include", "error", "pragma",
    "if", "ifdef", "ifndef", "else", "elif", "endif", nullptr,
};

// IN_IF while the "#if" part or a later "#elif" is still being chosen; TAKEN once a branch before
// an "#elif" was active, so every later branch is skipped; IN_ELSE after "#else", where another
// "#else" or "#elif" is an error.
enum level_state { IN_IF = 1, TAKEN = 2, IN_ELSE = 3 };

struct cpp_directive_state {
  int depth = 0;                          // open conditional levels
  int states[CPP_MAX_DEPTH + 1] = {};     // level_state per level; [0] outside any
  int refused = 0;                        // levels refused beyond CPP_MAX_DEPTH
  // Set only when the first refused level itself turned skipping on, so that its own "#endif"
  // turns it off; a refusal inside text already skipped leaves skipping to the level that began
  // it.
  bool refused_skip = false;              // skipping began at the first refused level
  bool skipping = false;
  int skip_level = 0;                     // the depth at which skipping began
};

} // namespace

static cpp_directive_state st;

static bool line_end() { return cpp_input.cpp_char == '\n' || cpp_input.cpp_char == 0; }

// Reads up to, not including, the newline; text may be null to discard the line, and at most limit
// characters are kept.
static void rest_of_line(std::string *text, size_t limit) {
  while (!line_end()) {
    if (text && text->size() < limit) *text += static_cast<char>(cpp_input.cpp_char);
    cpp_getc();
  }
}

// Text after a directive: code 27 (a counted warning) unless the line ends here.
static void check_line_end() {
  qor_lex_skip_line_blanks(nullptr);
  if (!line_end()) qor_cpp_error(CPP_W_TRAILING);
}

// The name is built in the form cpp_define takes, with a parameter list only when "(" follows the
// name at once: "#define F( a , b ) a+b" gives "F(a,b)" with body " a+b".
static void do_define() {
  char name[QOR_IDENT_MAX + 1];
  if (!qor_lex_ident(name)) {
    qor_cpp_error(CPP_E_DEFINE_NAME);
    return;
  }
  std::string full = name;
  if (cpp_input.cpp_char == '(') {                   // directly after the name: a parameter list
    full += '(';
    cpp_getc();
    qor_lex_skip_line_blanks(nullptr);
    if (cpp_input.cpp_char != ')') {
      for (;;) {
        char param[QOR_IDENT_MAX + 1];
        qor_lex_skip_line_blanks(nullptr);
        // A missing parameter name or a separator other than "," abandons the definition with an
        // error, and nothing is defined.
        if (!qor_lex_ident(param)) {
          qor_cpp_error(CPP_E_DEFINE_SYNTAX);
          return;
        }
        full += param;
        qor_lex_skip_line_blanks(nullptr);
        if (cpp_input.cpp_char == ')') break;
        if (cpp_input.cpp_char != ',') {
          qor_cpp_error(CPP_E_DEFINE_SYNTAX);
          return;
        }
        full += ',';
        cpp_getc();
      }
    }
    full += ')';
    cpp_getc();
  }
  std::string body;
  rest_of_line(&body, std::string::npos);
  cpp_define(full.c_str(), body.c_str(), CPP_KIND_USER);
}

// "\ooo" with three octal digits stands for one character; any other backslash stays.
static std::string unescape_octal(const char *s) {
  // Example: the name a\101b becomes aAb; the mask keeps one byte, so \777 (511) becomes 255.
  std::string out;
  for (; *s; s++) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    if (s[0] == '\\' && octal(s[1]) && octal(s[2]) && octal(s[3])) {
      out += static_cast<char>(((s[1] - '0') << 6 | (s[2] - '0') << 3 | (s[3] - '0')) & 0xFF);
      s += 3;
    } else {
      out += *s;
    }
  }
  return out;
}

static bool do_line() {
  int token = qor_lex();
  u32 number = 0;
  if (token == QOR_T_NUMBER) {
    auto *node = static_cast<EXPR *>(lexer.qor_lex_value);
    number = i3e_num_get_ulong(&node->num);
    i3e_expr_free(node);
  }
  if (number == 0) {
    qor_cpp_error(CPP_E_LINE_NUMBER);
    return false;
  }
  // Cleared first, so only the token read next can show that it was quoted.
  qor_lexchar.qor_lex_quoted = 0;
  token = qor_lex();
  if (token == QOR_T_NEWLINE || token == 0) {
    cpp_set_line(number, nullptr);
    return true;
  }
  // An unquoted name is refused with an error.
  if (token == QOR_T_NAME && qor_lexchar.qor_lex_quoted) {
    std::string name = unescape_octal(static_cast<const char *>(lexer.qor_lex_value));
    cpp_set_line(number, name.c_str());
    return true;
  }
  qor_cpp_error(CPP_E_LINE_NAME);
  return false;
}

int cpp_include() {
  char first[QOR_IDENT_MAX + 1];
  // Each identifier at the start of the name is offered to cpp_expand, and the loop repeats while
  // it expands one, so a macro can supply the name.
  for (;;) {                               // the name may come from a macro
    qor_lex_skip_line_blanks(nullptr);
    if (!(std::isalpha(cpp_input.cpp_char) || cpp_input.cpp_char == '_')) break;
    qor_lex_ident(first);
    if (!cpp_expand(first)) break;
  }
  qor_lex_skip_line_blanks(nullptr);
  int close = cpp_input.cpp_char == '"' ? '"' : cpp_input.cpp_char == '<' ? '>' : 0;
  if (!close) {
    if (!st.skipping) qor_cpp_error(CPP_E_INCLUDE_SYNTAX);
    rest_of_line(nullptr, 0);
    return 0;
  }
  std::string name;
  // Cleared while the name is read and set again before either return below.
  cpp_input.cpp_comments_on = 0;
  cpp_getc();
  while (cpp_input.cpp_char != close && !line_end()) {
    if (cpp_input.cpp_char != CPP_MARK_EDGE && name.size() < CPP_INCLUDE_NAME_MAX) name += static_cast<char>(cpp_input.cpp_char);
    cpp_getc();
  }
  cpp_input.cpp_comments_on = 1;
  if (cpp_input.cpp_char != close) {
    if (!st.skipping) qor_cpp_error(CPP_E_INCLUDE_SYNTAX);
    return 0;
  }
  cpp_getc();
  bool trailing = false;
  while (!line_end()) {
    if (!qor_is_space(cpp_input.cpp_char)) trailing = true;
    cpp_getc();
  }
  // While skipping, the line is still read to its end, but nothing is included and nothing
  // reported.
  if (st.skipping) return 0;
  if (trailing) qor_cpp_error(CPP_W_TRAILING);
  return qor_cpp_include(name.c_str());
}

static void start_skipping() {
  st.skipping = true;
  st.skip_level = st.depth;
}

// Example: skipping begins at depth 2; an "#if" inside opens depth 3 unevaluated, and its "#else"
// sees skip_level 2, so skipping stays on until depth 2's own "#else", "#elif" or "#endif".
static bool skip_began_here() { return st.skipping && st.skip_level == st.depth; }

// A new level for "if", "ifdef" and "ifndef"; false when it is refused.
static bool open_level() {
  // Once one level is refused, every deeper one is refused too, with the error reported at the
  // first only. Example: at depth 49 an "#if" sets refused to 1, a nested "#if" makes 2, its
  // "#endif" 1, and the outer "#endif" 0, which ends the skipping begun at the refusal.
  if (st.refused || st.depth >= CPP_MAX_DEPTH) {
    if (!st.refused) qor_cpp_error(CPP_E_NESTING);
    if (!st.refused && !st.skipping) st.skipping = st.refused_skip = true;
    st.refused++;
    return false;
  }
  st.states[++st.depth] = IN_IF;
  return true;
}

// false when the line is left unread (a refused level).
static bool do_if(directive d) {
  if (!open_level()) return false;
  // Inside skipped text the level is opened for balance only; its condition is not read.
  if (st.skipping) return true;
  bool truth;
  if (d == D_IF) {
    truth = cpp_eval_if() != 0;
  } else {
    char name[QOR_IDENT_MAX + 1];
    // Without an identifier, defined is false, so "#ifndef" with no name takes its block.
    bool defined = qor_lex_ident(name) && cpp_is_defined(name);
    truth = d == D_IFDEF ? defined : !defined;
  }
  if (!truth) start_skipping();
  return true;
}

static void do_else() {
  if (st.refused) return;
  int state = st.states[st.depth];
  if (st.depth == 0 || (state != IN_IF && state != TAKEN)) {
    qor_cpp_error(CPP_E_ELSE);
    return;
  }
  if (state == IN_IF) {
    // A TAKEN level stays skipped; an IN_IF level flips, unless skipping began at an outer level,
    // which keeps it on.
    if (!st.skipping) start_skipping();
    else if (skip_began_here()) st.skipping = false;
  }
  st.states[st.depth] = IN_ELSE;
}

// false when the line is left unread (an "elif" that starts skipping).
static bool do_elif() {
  if (st.refused) return false;
  int state = st.states[st.depth];
  if (st.depth == 0 || (state != IN_IF && state != TAKEN)) {
    qor_cpp_error(CPP_E_ELIF);
    return false;
  }
  // Once a branch was taken, each later "#elif" is skipped without reading its expression.
  if (state == TAKEN) return false;
  if (!st.skipping) {
    start_skipping();
    st.states[st.depth] = TAKEN;
  } else if (skip_began_here() && cpp_eval_if()) {
    st.skipping = false;
  }
  return false;
}

static void do_endif() {
  if (st.refused) {
    if (--st.refused == 0 && st.refused_skip) st.skipping = st.refused_skip = false;
    return;
  }
  // Tested before the depth drops, since skip_level is compared with the depth of the level being
  // closed.
  if (skip_began_here()) st.skipping = false;
  if (st.depth == 0) {
    qor_cpp_error(CPP_E_ENDIF);
    return;
  }
  st.states[st.depth--] = 0;
}

// One directive line, the current character being its "#".
static void do_directive() {
  // Directive mode stays on while directive and skipped lines are consumed; cpp_directive clears
  // it when text resumes or the input ends.
  qor_lexchar.qor_directive_mode = 1;
  cpp_getc();
  qor_lex_skip_line_blanks(nullptr);
  char name[QOR_IDENT_MAX + 1];
  qor_lex_ident(name);
  qor_lex_skip_line_blanks(nullptr);
  auto d = static_cast<directive>(cpp_word_index(name, directive_names));
  if (st.skipping && (d <= D_EMPTY || d == D_OTHER)) return;
  // Taken before the directive runs, as conditionals may change skipping.
  bool was_active = !st.skipping;
  bool check = true;
  switch (d) {
  case D_DEFINE: do_define(); break;
  case D_UNDEF: {
    char macro[QOR_IDENT_MAX + 1];
    if (qor_lex_ident(macro)) cpp_undef(macro);
    break;
  }
  case D_LINE: check = do_line(); break;
  case D_EMPTY:
    // In -E output an empty directive writes a line mark for the next line of the open file.
    if (cpp_output.cpp_preprocess_only && cpp_file_depth() > 0) cpp_emit_line(cpp_file_line() + 1);
    break;
  case D_INCLUDE: cpp_include(); break;
  case D_ERROR: {
    std::string text;
    rest_of_line(&text, QOR_STRING_BUF_SIZE - 1);
    if (!st.skipping) qor_cpp_error(CPP_E_ERROR, text.c_str());
    break;
  }
  case D_PRAGMA: check = false; break;
  case D_IF:
  case D_IFDEF:
  case D_IFNDEF: check = do_if(d); break;
  case D_ELSE: do_else(); break;
  case D_ELIF: check = do_elif(); break;
  case D_ENDIF: do_endif(); break;
  case D_OTHER: qor_cpp_error(CPP_E_CONTROL); break;
  }
  // Example: "#if 0" is checked after its expression and an "#else" that ends skipping is checked,
  // but a directive read and left inside skipped text is not.
  if (check && (was_active || !st.skipping)) check_line_end();
}

void cpp_directive() {
  cpp_push_text("\n");
  for (;;) {
    if (cpp_input.cpp_char == 0) break;
    // In -E output each newline inside still gives an empty line, so later lines keep their
    // numbers.
    if (st.skipping && cpp_input.cpp_char == '"') {     // a string in skipped text may span lines
      do {
        if (cpp_getc() == '\n' && cpp_output.cpp_preprocess_only) cpp_out_newline();
      } while (cpp_input.cpp_char != '"' && cpp_input.cpp_char != 0);
      if (cpp_input.cpp_char) cpp_getc();
      continue;
    }
    // Every other character of a directive or skipped line is dropped here, which is how text left
    // on such a line is consumed.
    if (cpp_input.cpp_char != '\n') {
      cpp_getc();
      continue;
    }
    if (cpp_output.cpp_preprocess_only) cpp_out_newline();
    bool from_source = cpp_at_source_line();
    cpp_getc();
    std::string blanks;
    // The blanks before a line's first character are kept so a text line is pushed back with its
    // indentation.
    qor_lex_skip_line_blanks(&blanks);
    if (cpp_input.cpp_char == '#') {
      do_directive();
      continue;
    }
    if (!st.skipping) {
      if (!blanks.empty()) cpp_push_copy(blanks.c_str());
      qor_lexchar.qor_directive_mode = 0;
      if (cpp_output.cpp_preprocess_only) cpp_out_line_start(from_source);
      return;
    }
  }
  qor_lexchar.qor_directive_mode = 0;
}

void cpp_check_endif() {
  // Refused levels count as open: two open levels and one refused report 3.
  if (st.depth + st.refused > 0) qor_cpp_error(CPP_E_ENDIF_MISSING, st.depth + st.refused);
  cpp_directive_reset();
  qor_lexchar.qor_directive_mode = 0;
}

int cpp_word_index(const char *word, const char *const *list) {
  int i = 0;
  for (; list[i]; i++)
    if (std::strcmp(word, list[i]) == 0) break;
  return i;
}

void cpp_directive_reset() { st = {}; }
