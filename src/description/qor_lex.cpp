// Description lexer, token level. Reads the preprocessor's current character
// and turns it into tokens: newlines and blanks separate tokens (a "#" that
// begins a line goes to the directive processor), quoted strings are names,
// words are offered to the macro expander first, then become numbers,
// keywords or names. Only the mode words carry state from token to token.
#include "description/qor_lex.h"

#include <cstring>

#include "description/cpp_directive.h"
#include "description/cpp_macro.h"
#include "description/qor_lexchar.h"
#include "description/qor_model.h"
#include "ieee695/i3e_exut.h"

qor_lex_state lexer;

namespace {

// One row per spelling; synonyms share a token. Ended by the row with token 0.
qor_keyword keyword_rows[] = {
    {nullptr, QOR_T_ADDR, "addr"},         {nullptr, QOR_T_ADDR, "address"},
    {nullptr, QOR_T_ALIGN, "align"},       {nullptr, QOR_T_AMODE, "amode"},
    {nullptr, QOR_T_ASSERT, "assert"},     {nullptr, QOR_T_ASSERT, "asse"},
    {nullptr, QOR_T_ATTR, "attr"},         {nullptr, QOR_T_ATTR, "attribute"},
    {nullptr, QOR_T_BLOCK, "block"},       {nullptr, QOR_T_BUS, "bus"},
    {nullptr, QOR_T_CHIPS, "chips"},       {nullptr, QOR_T_CONTIGUOUS, "contiguous"},
    {nullptr, QOR_T_COPY, "copy"},         {nullptr, QOR_T_CPU, "cpu"},
    {nullptr, QOR_T_DST, "dst"},           {nullptr, QOR_T_FIXED, "fixed"},
    {nullptr, QOR_T_GAP, "gap"},           {nullptr, QOR_T_GROUP, "group"},
    {nullptr, QOR_T_HEAP, "heap"},         {nullptr, QOR_T_HIDE, "hide"},
    {nullptr, QOR_T_LABEL, "label"},       {nullptr, QOR_T_LAYOUT, "layout"},
    {nullptr, QOR_T_LENGTH, "length"},     {nullptr, QOR_T_LENGTH, "leng"},
    {nullptr, QOR_T_LOAD_MOD, "load_mod"}, {nullptr, QOR_T_MAP, "map"},
    {nullptr, QOR_T_MAU, "mau"},           {nullptr, QOR_T_MEM, "mem"},
    {nullptr, QOR_T_MEMORY, "memory"},     {nullptr, QOR_T_ODD, "odd"},
    {nullptr, QOR_T_OTHERS, "others"},     {nullptr, QOR_T_OVERLAY, "overlay"},
    {nullptr, QOR_T_PAGE, "page"},         {nullptr, QOR_T_POOL, "pool"},
    {nullptr, QOR_T_PROCESS, "process"},   {nullptr, QOR_T_REGSFR, "regsfr"},
    {nullptr, QOR_T_RESERVED, "reserved"}, {nullptr, QOR_T_SECTION, "section"},
    {nullptr, QOR_T_CLUSTER, "cluster"},   {nullptr, QOR_T_SELECTION, "selection"},
    {nullptr, QOR_T_SIZE, "size"},         {nullptr, QOR_T_SKIP, "skip"},
    {nullptr, QOR_T_SOFTWARE, "software"}, {nullptr, QOR_T_SPACE, "space"},
    {nullptr, QOR_T_SRC, "src"},           {nullptr, QOR_T_STACK, "stack"},
    {nullptr, QOR_T_START, "start"},       {nullptr, QOR_T_TABLE, "table"},
    {nullptr, 0, nullptr},
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A word that begins with a digit: the first number form that holds.
int number_token(const char *word) {
  void (*convert)(const char *, I3E_NUMBER *) = nullptr;
  if (qor_is_hex(word)) convert = qor_hex_value;
  else if (qor_is_octal(word)) convert = qor_octal_value;
  else if (qor_is_decimal(word)) convert = qor_decimal_value;
  if (!convert) return QOR_T_NAME;
  EXPR *e = i3e_expr_new();
  convert(word, &e->num);
  lexer.qor_lex_value = e;
  return QOR_T_NUMBER;
}

// Operator characters outside raw mode; 0 when c is none. Consumes the
// character, and the second one of a two-character operator.
int operator_token(int c) {
  struct pair_op {
    char first, second;
    int token;
  };
  static const pair_op pairs[] = {
      {'!', '=', QOR_T_NE},  {'&', '&', QOR_T_ANDAND}, {'<', '=', QOR_T_LE},
      {'<', '<', QOR_T_SHL}, {'=', '=', QOR_T_EQ},     {'>', '=', QOR_T_GE},
      {'>', '>', QOR_T_SHR}, {'|', '|', QOR_T_OROR},
  };
  if (c == 0 || !std::strchr("!%&*+-/:<=>^|~", c)) return 0;
  int next = qor_lex_advance();
  for (const pair_op &p : pairs) {
    if (p.first == c && p.second == next) {
      qor_lex_advance();
      return p.token;
    }
  }
  return c;
}

// Keeps the text of a quoted name as the token text too, cut to a word's
// length, so that messages quoting the token show the string.
void set_token_text(const char *text) {
  size_t length = strnlen(text, QOR_WORD_MAX);
  std::memcpy(qor_lexchar.qor_token_text, text, length);
  qor_lexchar.qor_token_text[length] = '\0';
}

// A word read as a NAME: a macro expansion (no token), or a name or keyword.
// Returns -1 when the word was expanded.
int word_token(int token) {
  if (token != QOR_T_NAME) return token;
  // the macro lookup sees as much of the word as a definition keeps of its
  // name; the token text is then cut to a word's length
  if (qor_is_ident(qor_lexchar.qor_token_text) && cpp_expand(qor_lexchar.qor_token_text)) return -1;
  qor_lexchar.qor_token_text[QOR_WORD_MAX] = '\0';
  if (!qor_lexchar.qor_directive_mode && lexer.qor_keywords_on) {
    if (const qor_keyword *k = qor_find_keyword(qor_lexchar.qor_token_text)) {
      lexer.qor_lex_value = nullptr;  // a keyword has no value: its text is not kept
      return k->token;
    }
  }
  lexer.qor_lex_value = qor_alloc_text(qor_lexchar.qor_token_text);
  if (!qor_lexchar.qor_directive_mode) lexer.qor_keywords_on = 1;
  return token;
}

// One step of qor_lex: a token, or -1 when the characters read made none.
int lex_step() {
  int c = cpp_input.cpp_char;
  if (c == 0) return 0;
  if (qor_is_space(c)) {
    qor_lex_advance();
    return -1;
  }
  if (c == '\n') {
    if (qor_lexchar.qor_directive_mode) return QOR_T_NEWLINE;
    qor_lex_skip_blanks(nullptr);
    if (cpp_input.cpp_char == '#') cpp_directive();
    return -1;
  }
  if (c == '"') {
    qor_lex_string(qor_lexchar.qor_string_buf);
    lexer.qor_lex_value = qor_alloc_text(qor_lexchar.qor_string_buf);
    set_token_text(qor_lexchar.qor_string_buf);
    if (!qor_lexchar.qor_directive_mode) lexer.qor_keywords_on = 1;
    return QOR_T_NAME;
  }
  if (c == '$') {
    qor_lex_advance();
    qor_lex_env();
    return -1;
  }
  if (!lexer.qor_raw_next) {
    if (int op = operator_token(c)) return op;
  }
  return word_token(qor_lex_word(qor_lexchar.qor_token_text));
}

}  // namespace


int qor_lex() {
  int token;
  while ((token = lex_step()) < 0) {
  }
  lexer.qor_raw_next = token == QOR_T_CPU || token == QOR_T_MEMORY || token == QOR_T_SOFTWARE;
  return token;
}

void qor_init_keywords() {
  if (lexer.keywords_built++) return;
  for (qor_keyword *k = keyword_rows; k->token; k++) {
    int h = qor_keyword_hash(k->text);
    k->next = lexer.keyword_buckets[h];
    lexer.keyword_buckets[h] = k;
  }
}

void qor_lex_reset() { lexer = {}; }

int qor_keyword_hash(const char *text) {
  uint32_t h = 0;  // unsigned: long words wrap instead of overflowing; the low bits agree
  for (const char *p = text; *p; p++) h = h * 4 + static_cast<uint32_t>(static_cast<signed char>(*p));
  return static_cast<int>(h & 0x7F);
}

const qor_keyword *qor_find_keyword(const char *text) {
  for (const qor_keyword *k = lexer.keyword_buckets[qor_keyword_hash(text)]; k; k = k->next)
    if (std::strcmp(k->text, text) == 0) return k;
  return nullptr;
}

int qor_lex_word(char *buf) {
  int c = cpp_input.cpp_char;
  if (!qor_is_word_char(c)) {
    qor_lex_advance();
    return c;
  }
  qor_lexchar.qor_lex_quoted = 0;  // a word is never a quoted name
  int n = 0;
  for (; qor_is_word_char(c); c = qor_lex_advance())
    if (n < QOR_IDENT_MAX) buf[n++] = static_cast<char>(c);
  buf[n] = '\0';
  if (!is_digit(buf[0])) return QOR_T_NAME;
  buf[QOR_WORD_MAX] = '\0';  // a number is never looked up as a macro
  return number_token(buf);
}
