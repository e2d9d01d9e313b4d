#pragma once
// Description lexer, token level: token codes, keywords, words and numbers, the mode words.

#include <cstdint>

// Token codes. End of input is 0 and every other single character is its
// own code (1..255); the named tokens follow from 257, as a yacc lexer numbers them.
enum qor_token : int {
  QOR_T_NEWLINE = 257,   // directive mode only
  QOR_T_NUMBER,          // value: an EXPR number node
  QOR_T_NAME,            // value: a copy of the word or the quoted string
  QOR_T_ANDAND,          // &&
  QOR_T_OROR,            // ||
  QOR_T_SHL,             // <<
  QOR_T_SHR,             // >>
  QOR_T_LE,              // <=
  QOR_T_GE,              // >=
  QOR_T_EQ,              // ==
  QOR_T_NE,              // !=
  // keywords (value: none)
  QOR_T_ADDR,
  QOR_T_ALIGN,
  QOR_T_AMODE,
  QOR_T_ASSERT,
  QOR_T_ATTR,
  QOR_T_BLOCK,
  QOR_T_BUS,
  QOR_T_CHIPS,
  QOR_T_CONTIGUOUS,
  QOR_T_COPY,
  QOR_T_CPU,
  QOR_T_DST,
  QOR_T_FIXED,
  QOR_T_GAP,
  QOR_T_GROUP,
  QOR_T_HEAP,
  QOR_T_HIDE,
  QOR_T_LABEL,
  QOR_T_LAYOUT,
  QOR_T_LENGTH,
  QOR_T_LOAD_MOD,
  QOR_T_MAP,
  QOR_T_MAU,
  QOR_T_MEM,
  QOR_T_MEMORY,
  QOR_T_ODD,
  QOR_T_OTHERS,
  QOR_T_OVERLAY,
  QOR_T_PAGE,
  QOR_T_POOL,
  QOR_T_PROCESS,
  QOR_T_REGSFR,
  QOR_T_RESERVED,
  QOR_T_SECTION,
  QOR_T_CLUSTER,
  QOR_T_SELECTION,
  QOR_T_SIZE,
  QOR_T_SKIP,
  QOR_T_SOFTWARE,
  QOR_T_SPACE,
  QOR_T_SRC,
  QOR_T_STACK,
  QOR_T_START,
  QOR_T_TABLE,
};

struct qor_keyword {                   // one row of the keyword table
  const qor_keyword *next;             // next row in the same hash bucket
  uint16_t token;                      // 0 ends the table
  const char *text;
};

constexpr int QOR_KEYWORD_BUCKETS = 128;

struct qor_lex_state {
  // Value of the token just returned: a name copy, a number node, or null
  // for a keyword; left as it was for operators and single characters.
  void *qor_lex_value = nullptr;
  // 1 while words may be keywords; the grammar clears it after "start =",
  // and every word or quoted name read outside directive mode sets it again.
  int qor_keywords_on = 1;
  // Set after "cpu", "memory" and "software", cleared after any other token:
  // the next word may then begin with "*" or ":" and operators are single characters.
  int qor_raw_next = 0;
  // The module's own:
  const qor_keyword *keyword_buckets[QOR_KEYWORD_BUCKETS] = {};
  int keywords_built = 0;  // qor_init_keywords builds the chains once
};
extern qor_lex_state lexer;

// The next token (0 at end of input); sets the token value and, for words,
// the token text.
int qor_lex();
// Builds the keyword hash chains on its first call; later calls do nothing.
void qor_init_keywords();
// No token read, keywords on, the chains to be built again.
void qor_lex_reset();
// 0..127: h := h * 4 + c over the bytes (taken signed), then h & 0x7F.
int qor_keyword_hash(const char *text);
// The keyword row of text (exact, case-sensitive), or null.
const qor_keyword *qor_find_keyword(const char *text);
// Reads one word into buf (QOR_IDENT_MAX + 1 bytes; the rest of a longer
// word is consumed): QOR_T_NUMBER with a new number node as the token value
// and the text cut to QOR_WORD_MAX characters, or QOR_T_NAME with up to
// QOR_IDENT_MAX characters kept for the macro lookup (qor_lex cuts the token
// text to QOR_WORD_MAX after it). A character that cannot begin a word is
// consumed and returned as its own token, and buf is left as it was. A
// word clears qor_lexchar.qor_lex_quoted.
int qor_lex_word(char *buf);