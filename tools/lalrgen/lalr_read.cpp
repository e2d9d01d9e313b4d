// Reader of yacc-like grammar files: declarations, "%%", rules, "%%", epilogue.
// Symbols are numbered as they are met; terminals and nonterminals are put in
// their final order (terminals first) once the whole file is read.
#include "lalrgen.h"

#include <cctype>
#include <map>

namespace {

// Parse state shared by every function below. `text` is held by reference, so the caller's string
// must outlive the reader. `pos` and `line` should move only through `advance`, which keeps `line`
// equal to the newlines consumed.
struct reader {
  explicit reader(const std::string &t, const std::string &f) : text(t), file(f) {}
  const std::string &text;
  std::string file;
  size_t pos = 0;
  int line = 1;
  std::string error;
  // Symbols in order of appearance; terminal numbers are fixed at the end.
  std::vector<lalr_symbol> syms;
  std::map<std::string, int> by_name;
  // `finish` uses this to put an undefined symbol's error on the line where the symbol first
  // appeared, not on the last line read.
  std::vector<int> first_line;  // per symbol: line of its first appearance
  // Raised once per %left/%right/%nonassoc line, so a later line gets a higher level and binds
  // tighter.
  int prec_level = 0;
  // Set by %start, or else by `read_rules` to the first rule's name.
  std::string start_name;
  struct raw_rule {
    int lhs;
    std::vector<int> rhs;
    int prec_sym = -1;
    std::string action;
    int action_line = 0;
    // Count of right-side symbols before a mid-rule action; 0 for a rule's own final action.
    int offset = 0;
  };
  std::vector<raw_rule> rules;
  // Numbers the mid-rule symbols $@1, $@2, … in the order their actions are met.
  int midrule_count = 0;
  std::string prologue, epilogue;
};

// Keeps only the first error, with the line current at the call. It returns false so callers can
// write `return fail(...)`.
bool fail(reader &r, const std::string &what) {
  if (r.error.empty()) r.error = r.file + ":" + std::to_string(r.line) + ": " + what;
  return false;
}

// Returns 0 past the end, and callers treat 0 as end of text. The unsigned char cast keeps the
// value non-negative for the <cctype> calls.
int peek(reader &r, size_t ahead = 0) {
  return r.pos + ahead < r.text.size() ? static_cast<unsigned char>(r.text[r.pos + ahead]) : 0;
}

// Does nothing at the end of text, so the paired advances after an unterminated comment or %{ are
// harmless.
void advance(reader &r) {
  if (r.pos < r.text.size() && r.text[r.pos++] == '\n') r.line++;
}

// Skips blanks and both kinds of comment.
void skip_space(reader &r) {
  for (;;) {
    int c = peek(r);
    if (c && isspace(c)) {
      advance(r);
    } else if (c == '/' && peek(r, 1) == '*') {
      advance(r), advance(r);
      while (peek(r) && !(peek(r) == '*' && peek(r, 1) == '/')) advance(r);
      advance(r), advance(r);
    } else if (c == '/' && peek(r, 1) == '/') {
      while (peek(r) && peek(r) != '\n') advance(r);
    } else {
      return;
    }
  }
}

// Digits and '.' count, so `read_ident` also reads a token's number after its name in
// `read_token_decl`.
bool is_ident_char(int c) { return isalnum(c) || c == '_' || c == '.'; }

// Returns an empty string when the next character cannot start a name; callers check for this.
std::string read_ident(reader &r) {
  std::string s;
  while (is_ident_char(peek(r))) s += static_cast<char>(peek(r)), advance(r);
  return s;
}

// Reads a character literal such as 'x' or '\n'; returns its code or -1.
int read_char_literal(reader &r) {
  advance(r);  // opening quote
  int c = peek(r);
  advance(r);
  if (c == '\\') {
    int e = peek(r);
    advance(r);
    switch (e) {
      case 'n': c = '\n'; break;
      case 't': c = '\t'; break;
      case '\\': c = '\\'; break;
      case '\'': c = '\''; break;
      default: fail(r, "unknown escape in character literal"); return -1;
    }
  }
  if (c == 0 || peek(r) != '\'') {
    fail(r, "bad character literal");
    return -1;
  }
  advance(r);
  return c;
}

// Interns a name. A new symbol starts as a nonterminal with no precedence; callers mark terminals
// themselves.
int symbol(reader &r, const std::string &name) {
  auto it = r.by_name.find(name);
  if (it != r.by_name.end()) return it->second;
  lalr_symbol s;
  s.name = name;
  r.syms.push_back(s);
  r.first_line.push_back(r.line);
  r.by_name[name] = static_cast<int>(r.syms.size()) - 1;
  return static_cast<int>(r.syms.size()) - 1;
}

// The name re-escapes the character as it would be written, so the quote character becomes '\''.
// The code is decimal, e.g. "43" for '+'.
int char_symbol(reader &r, int c) {
  std::string name = "'";
  if (c == '\'' || c == '\\') name += '\\';
  if (c == '\n') name += "\\n";
  else if (c == '\t') name += "\\t";
  else name += static_cast<char>(c);
  name += "'";
  int s = symbol(r, name);
  r.syms[s].terminal = true;
  r.syms[s].code = std::to_string(c);
  return s;
}

// Reads a character literal and returns its terminal, or -1 after an error.
int char_literal_symbol(reader &r) {
  int code = read_char_literal(r);
  return code < 0 ? -1 : char_symbol(r, code);
}

// Copies a brace-balanced action, replacing $$ and $n. `len` is the number of
// symbols before the action within its rule.
bool read_action(reader &r, int len, std::string *out) {
  // Called at '{'. The first character raises depth to 1, and the loop stops once the braces
  // balance. String and character literals and comments are copied whole, so braces inside them
  // are not counted.
  int depth = 0;
  do {
    int c = peek(r);
    if (c == 0) return fail(r, "unterminated action");
    if (c == '"' || c == '\'') {
      *out += static_cast<char>(c), advance(r);
      // A literal may not span lines; reaching a newline before the closing quote is an error.
      while (peek(r) && peek(r) != c && peek(r) != '\n') {
        if (peek(r) == '\\') *out += '\\', advance(r);
        *out += static_cast<char>(peek(r)), advance(r);
      }
      if (peek(r) != c) return fail(r, "unterminated literal in action");
      *out += static_cast<char>(c), advance(r);
      continue;
    }
    if (c == '/' && (peek(r, 1) == '/' || peek(r, 1) == '*')) {
      size_t from = r.pos;
      skip_space(r);
      *out += r.text.substr(from, r.pos - from);
      continue;
    }
    if (c == '$') {
      advance(r);
      if (peek(r) == '$') {
        advance(r);
        *out += "(*yy_result)";
        continue;
      }
      // $0 and negative references such as $-1 pass the check, because only n > len is rejected.
      bool neg = peek(r) == '-';
      if (neg) advance(r);
      if (!isdigit(peek(r))) return fail(r, "bad $ reference in action");
      int n = 0;
      while (isdigit(peek(r)) && n < 1000) n = n * 10 + (peek(r) - '0'), advance(r);
      if (neg) n = -n;
      if (n > len) {
        std::string what = "$";  // built by appending: no text is put in front of a temporary
        what += std::to_string(n);
        what += " beyond the symbols before the action";
        return fail(r, what);
      }
      *out += "(yy_v[$";  // resolved once the offset is known
      *out += std::to_string(n);
      *out += "$])";
      continue;
    }
    if (c == '{') depth++;
    if (c == '}') depth--;
    *out += static_cast<char>(c);
    advance(r);
  } while (depth > 0);
  return true;
}

// Replaces the value markers of an action: $n of an action with `offset`
// symbols before it (a mid-rule action) is the slot n - 1 - offset from the
// action's own slot.
std::string resolve_values(const std::string &action, int offset) {
  // Example: "(yy_v[$2$])" with offset 0 becomes "(yy_v[1])". With offset 1, as for an action
  // after one symbol, it becomes "(yy_v[0])". The loop skips the closing '$', and the "])" that
  // follows is copied as text.
  std::string out;
  for (size_t i = 0; i < action.size(); i++) {
    if (action.compare(i, 6, "(yy_v[") == 0 && i + 6 < action.size() && action[i + 6] == '$') {
      size_t end = action.find('$', i + 7);
      int n = std::stoi(action.substr(i + 7, end - i - 7));
      out += "(yy_v[" + std::to_string(n - 1 - offset);
      i = end;
      continue;
    }
    out += action[i];
  }
  return out;
}

// Symbols of a %token/%left/%right/%nonassoc line, up to the end of the line.
bool read_token_decl(reader &r, const std::string &kind) {
  // Every symbol on one precedence line shares a level. %token only marks terminals and sets no
  // precedence.
  lalr_assoc assoc = kind == "left" ? LALR_LEFT
                     : kind == "right" ? LALR_RIGHT
                     : kind == "nonassoc" ? LALR_NONASSOC : LALR_NONE;
  bool is_prec = kind != "token";
  if (is_prec) r.prec_level++;
  for (;;) {
    while (peek(r) == ' ' || peek(r) == '\t') advance(r);
    int c = peek(r);
    // The declaration ends at the end of its line. A '/' is taken as a trailing comment.
    if (c == '\n' || c == 0) return true;
    if (c == '/') {
      skip_space(r);
      return true;
    }
    int s;
    if (c == '\'') {
      s = char_literal_symbol(r);
      if (s < 0) return false;
    } else if (isalpha(c) || c == '_') {
      s = symbol(r, read_ident(r));
      r.syms[s].terminal = true;
      while (peek(r) == ' ' || peek(r) == '\t') advance(r);
      // "%token NUM 258" gives NUM the code "258". Without a number the code stays empty.
      if (isdigit(peek(r))) r.syms[s].code = read_ident(r);
    } else {
      return fail(r, "unexpected character in %" + kind);
    }
    if (is_prec) {
      r.syms[s].prec = r.prec_level;
      r.syms[s].assoc = assoc;
    }
  }
}

bool read_declarations(reader &r) {
  for (;;) {
    skip_space(r);
    if (peek(r) == 0) return fail(r, "missing %%");
    if (peek(r) != '%') return fail(r, "declaration expected");
    advance(r);
    if (peek(r) == '%') {
      advance(r);
      return true;
    }
    if (peek(r) == '{') {
      advance(r);
      size_t from = r.pos;
      while (peek(r) && !(peek(r) == '%' && peek(r, 1) == '}')) advance(r);
      if (!peek(r)) return fail(r, "unterminated %{");
      // Text from several %{ %} blocks is concatenated into one prologue in file order.
      r.prologue += r.text.substr(from, r.pos - from);
      advance(r), advance(r);
      continue;
    }
    std::string kw = read_ident(r);
    if (kw == "token" || kw == "left" || kw == "right" || kw == "nonassoc") {
      if (!read_token_decl(r, kw)) return false;
    } else if (kw == "start") {
      skip_space(r);
      r.start_name = read_ident(r);
      if (r.start_name.empty()) return fail(r, "name expected after %start");
    } else {
      return fail(r, "unknown declaration %" + kw);
    }
  }
}

// True when the next word is followed by ":" (the start of a new rule).
bool at_rule_head(reader &r) {
  // Rules need not end with ';', so a name followed by ':' must be spotted ahead. Both pos and
  // line are restored, so nothing is consumed.
  size_t save_pos = r.pos;
  int save_line = r.line;
  read_ident(r);
  skip_space(r);
  bool head = peek(r) == ':';
  r.pos = save_pos;
  r.line = save_line;
  return head;
}

// Turns a pending action into a mid-rule nonterminal when symbols follow it.
void flush_midrule(reader &r, reader::raw_rule &rule, std::string *pending, int *pending_line) {
  // Called when a symbol or another action follows a pending action. The action moves to a new
  // empty rule `$@k`, and its values are resolved against the symbols already in the rule. `$@k`
  // then takes the action's place in the right side.
  if (pending->empty()) return;
  int m = symbol(r, "$@" + std::to_string(++r.midrule_count));
  reader::raw_rule mid;
  mid.lhs = m;
  mid.action = resolve_values(*pending, static_cast<int>(rule.rhs.size()));
  mid.action_line = *pending_line;
  mid.offset = static_cast<int>(rule.rhs.size());
  r.rules.push_back(mid);
  rule.rhs.push_back(m);
  pending->clear();
}

bool read_alternative(reader &r, int lhs) {
  reader::raw_rule rule;
  rule.lhs = lhs;
  std::string pending;
  int pending_line = 0;
  for (;;) {
    skip_space(r);
    int c = peek(r);
    // An alternative ends at '|', ';', the second %% or the end of text, or before the next rule's
    // name. An alternative with nothing in it has an empty right side.
    if (c == '|' || c == ';' || c == 0 || (c == '%' && peek(r, 1) == '%')) break;
    if ((isalpha(c) || c == '_') && at_rule_head(r)) break;
    if (c == '{') {
      flush_midrule(r, rule, &pending, &pending_line);
      pending_line = r.line;
      if (!read_action(r, static_cast<int>(rule.rhs.size()), &pending)) return false;
      continue;
    }
    if (c == '%') {
      advance(r);
      if (read_ident(r) != "prec") return fail(r, "%prec expected");
      skip_space(r);
      if (peek(r) == '\'') {
        rule.prec_sym = char_literal_symbol(r);
        if (rule.prec_sym < 0) return false;
      } else {
        std::string name = read_ident(r);
        if (name.empty()) return fail(r, "symbol expected after %prec");
        // A %prec name not yet seen is interned here. If it never becomes a token or a rule,
        // `finish` rejects it.
        rule.prec_sym = symbol(r, name);
      }
      continue;
    }
    flush_midrule(r, rule, &pending, &pending_line);
    int s;
    if (c == '\'') {
      s = char_literal_symbol(r);
      if (s < 0) return false;
    } else if (isalpha(c) || c == '_') {
      s = symbol(r, read_ident(r));
    } else {
      return fail(r, std::string("unexpected character '") + static_cast<char>(c) + "'");
    }
    rule.rhs.push_back(s);
  }
  // Only the last action is left pending, and it stays on the rule itself with offset 0.
  rule.action = resolve_values(pending, 0);
  rule.action_line = pending_line;
  r.rules.push_back(rule);
  return true;
}

bool read_rules(reader &r) {
  for (;;) {
    skip_space(r);
    int c = peek(r);
    if (c == 0) return true;
    if (c == '%' && peek(r, 1) == '%') {
      advance(r), advance(r);
      // Everything after the second %% is kept verbatim as the epilogue.
      r.epilogue = r.text.substr(r.pos);
      return true;
    }
    if (!isalpha(c) && c != '_') return fail(r, "rule name expected");
    std::string name = read_ident(r);
    int lhs = symbol(r, name);
    // A name already declared as a token cannot head a rule.
    if (r.syms[lhs].terminal) return fail(r, "token " + name + " used as a rule name");
    if (r.start_name.empty()) r.start_name = name;
    skip_space(r);
    if (peek(r) != ':') return fail(r, "':' expected after " + name);
    advance(r);
    for (;;) {
      if (!read_alternative(r, lhs)) return false;
      if (peek(r) == '|') {
        advance(r);
        continue;
      }
      if (peek(r) == ';') advance(r);
      break;
    }
  }
}

// Puts terminals first, adds $accept and the special terminals, and renumbers
// every rule.
bool finish(reader &r, lalr_grammar *g) {
  // A symbol that is neither declared a token nor defined by some rule is an error.
  std::vector<bool> has_rule(r.syms.size(), false);
  for (auto &rule : r.rules) has_rule[rule.lhs] = true;
  for (size_t i = 0; i < r.syms.size(); i++)
    if (!r.syms[i].terminal && !has_rule[i]) {
      r.line = r.first_line[i];
      return fail(r, "symbol " + r.syms[i].name + " is neither a token nor a rule");
    }
  auto start = r.by_name.find(r.start_name);
  if (start == r.by_name.end() || r.syms[start->second].terminal)
    return fail(r, "no rules for the start symbol");
  std::vector<int> number(r.syms.size());
  g->symbols.clear();
  // The special terminals always take numbers 0, 1 and 2. $end gets code "0", and the others get
  // "-1".
  for (const char *special : {"$end", "error", "$undefined"}) {
    lalr_symbol s;
    s.name = special;
    s.terminal = true;
    s.code = special == std::string("$end") ? "0" : "-1";
    g->symbols.push_back(s);
  }
  for (size_t i = 0; i < r.syms.size(); i++) {
    if (!r.syms[i].terminal) continue;
    // The reader's own "error" symbol folds into the special terminal 1; only its precedence is
    // carried over.
    if (r.syms[i].name == "error") {
      g->symbols[1].prec = r.syms[i].prec;
      number[i] = 1;
      continue;
    }
    number[i] = static_cast<int>(g->symbols.size());
    g->symbols.push_back(r.syms[i]);
  }
  g->nterminals = static_cast<int>(g->symbols.size());
  lalr_symbol accept;
  accept.name = "$accept";
  // $accept is always the first nonterminal, at index nterminals.
  g->symbols.push_back(accept);
  for (size_t i = 0; i < r.syms.size(); i++) {
    if (r.syms[i].terminal) continue;
    number[i] = static_cast<int>(g->symbols.size());
    g->symbols.push_back(r.syms[i]);
  }
  g->rules.clear();
  lalr_rule top;
  top.lhs = g->nterminals;
  // Rule 0 is $accept: start $end. Read rules therefore number from 1 in file order, with each
  // mid-rule rule placed before the rule that contains it.
  top.rhs = {number[start->second], 0};
  g->rules.push_back(top);
  for (auto &raw : r.rules) {
    lalr_rule rule;
    rule.lhs = number[raw.lhs];
    for (int s : raw.rhs) rule.rhs.push_back(number[s]);
    rule.action = raw.action;
    rule.action_line = raw.action_line;
    rule.offset = raw.offset;
    int p = -1;
    if (raw.prec_sym >= 0) {
      p = number[raw.prec_sym];
    } else {
      // Without %prec, the rule takes the last terminal in its right side that has a precedence,
      // so in "e '+' e '*' e" that is '*'.
      for (int s : rule.rhs)
        if (s < g->nterminals && g->symbols[s].prec) p = s;
    }
    if (p >= 0) {
      rule.prec = g->symbols[p].prec;
      rule.assoc = g->symbols[p].assoc;
    }
    g->rules.push_back(rule);
  }
  g->prologue = r.prologue;
  g->epilogue = r.epilogue;
  return true;
}

}  // namespace

int lalr_read_grammar(const std::string &text, const std::string &file, lalr_grammar *g,
                      std::string *error) {
  reader r(text, file);
  // "error" is interned first and marked a terminal, so a rule named error is rejected like any
  // other token.
  r.syms[symbol(r, "error")].terminal = true;
  // The steps run in order and stop at the first failure; the message then comes from `fail`.
  bool ok = read_declarations(r) && read_rules(r) && finish(r, g);
  g->file = file;
  if (!ok) *error = r.error;
  return ok ? 0 : -1;
}
