/*
 * The lexer's character layer: readers that the lexer and the preprocessor
 * share (blanks, identifiers, quoted strings), the number forms of words and
 * their conversion into I3E_NUMBER values, and the insertion of environment
 * variables. Every reader keeps what fits its limit and consumes the rest.
 */
#include "description/qor_lexchar.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "description/cpp.h"
#include "description/qor_report.h"
#include "ieee695/i3e_cnv.h"

// State shared by the lexer and the preprocessor: directive mode, the quoted flag, and the token
// and string buffers.
qor_lexchar_state qor_lexchar;

static bool is_digit(int c) { return c >= '0' && c <= '9'; }
// The cast keeps negative char values out of isxdigit, where they would be undefined.
static bool is_hex_digit(int c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The letters by character value, worked out once.
static const auto letters = [] {
  // Filled during static initialisation, so the table follows the locale in effect then, which is
  // the "C" locale unless something changed it earlier.
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = std::isalpha(c) != 0;
  return t;
}();

static bool is_letter(int c) { return letters[static_cast<unsigned char>(c)]; }

// Letters, digits and "_?.*\\:" by character value, worked out once.
static const auto word_chars = [] {
  std::array<bool, 256> t{};
  // Entry 0 stays false, so the end-of-input character never belongs to a word.
  for (int c = 1; c < 256; c++) t[c] = is_letter(c) || is_digit(c) || std::strchr("_?.*\\:", c) != nullptr;
  return t;
}();

bool qor_is_word_char(int c) {
  // In a directive line "?", ":" and "*" are operators of "#if", never part of a word.
  if (qor_lexchar.qor_directive_mode && (c == '?' || c == ':' || c == '*')) return false;
  // Values outside 0..255 are never word characters.
  return c >= 0 && c < 256 && word_chars[c];
}

// Consumes blanks, CPP_MARK_EDGE marks and, unless stop_at_newline is set, newlines, copying the
// blanks into kept. One mark goes into kept only when the run held marks and nothing else.
static void skip(std::string *kept, bool stop_at_newline) {
  bool skipped_mark = false, skipped_other = false;
  for (;;) {
    int c = cpp_input.cpp_char;
    if (c == CPP_MARK_EDGE) {
      skipped_mark = true;
    } else if (qor_is_blank(c) || (c == '\n' && !stop_at_newline)) {
      skipped_other = true;
      if (kept) *kept += static_cast<char>(c);
      // The bytes that cpp_getc_run moves over begin just after the current one. The run leaves
      // its last blank current, and the cpp_getc below steps past it.
      const char *run = cpp_input.top->pos + 1;   // the blanks a run moves to, the last one current
      long moved = cpp_getc_run([](char b) { return qor_is_blank(static_cast<unsigned char>(b)); });
      if (kept) kept->append(run, static_cast<size_t>(moved));
    } else {
      break;
    }
    cpp_getc();
  }
  if (kept && skipped_mark && !skipped_other) *kept += static_cast<char>(CPP_MARK_EDGE);
}

void qor_lex_skip_blanks(std::string *kept) { skip(kept, false); }
void qor_lex_skip_line_blanks(std::string *kept) { skip(kept, true); }

int qor_lex_ident(char *buf) {
  int n = 0;
  qor_lexchar.qor_lex_quoted = 0;
  // The first character may be a letter, "_" or "?", but later ones only letters, digits or "_".
  // When the first does not qualify, nothing is consumed and buf is empty.
  if (is_letter(cpp_input.cpp_char) || cpp_input.cpp_char == '_' || cpp_input.cpp_char == '?') {
    do {
      if (n < QOR_IDENT_MAX) buf[n++] = static_cast<char>(cpp_input.cpp_char);
      cpp_getc();
    } while (is_letter(cpp_input.cpp_char) || is_digit(cpp_input.cpp_char) || cpp_input.cpp_char == '_');
  }
  buf[n] = 0;
  return n;
}

int qor_lex_string(char *buf) {
  int n = 0;
  qor_lexchar.qor_lex_quoted = 1;
  cpp_getc();                                   // past the opening quote
  // No escapes are handled. The string ends at the next quote or at end of input, and buf needs
  // QOR_STRING_MAX + 1 bytes.
  while (cpp_input.cpp_char != '"' && cpp_input.cpp_char != 0) {
    if (n < QOR_STRING_MAX) buf[n++] = static_cast<char>(cpp_input.cpp_char);
    const char *run = cpp_input.top->pos + 1;   // the characters a run moves to, the last one current
    long moved = cpp_getc_run([](char c) { return c != '"'; });
    // The copy is capped at the room left. With 3 bytes free and a run of 10, 3 are kept and the
    // other 7 are consumed.
    long kept = std::min<long>(moved, QOR_STRING_MAX - n);
    std::memcpy(buf + n, run, static_cast<size_t>(kept));
    n += static_cast<int>(kept);
    cpp_getc();
  }
  if (cpp_input.cpp_char == '"') cpp_getc();
  buf[n] = 0;
  return n;
}

void qor_lex_env() {
  char name[QOR_ENV_NAME_MAX + 1];
  int n = 0;
  // "$(NAME)" reads up to ")", keeping at most QOR_ENV_NAME_MAX characters; a newline or end of
  // input before ")" is reported as a missing ")".
  if (cpp_input.cpp_char == '(') {
    cpp_getc();
    while (cpp_input.cpp_char != ')' && cpp_input.cpp_char != 0 && cpp_input.cpp_char != '\n') {
      if (n < QOR_ENV_NAME_MAX) name[n++] = static_cast<char>(cpp_input.cpp_char);
      cpp_getc();
    }
    if (cpp_input.cpp_char != ')')
      qor_error("Missing ')' at line %d", qor_cpp_line());
    else
      cpp_getc();
  } else {
    if (cpp_input.cpp_char == '\n' || cpp_input.cpp_char == 0) qor_error("syntax error at line %d", qor_cpp_line());
    name[n++] = static_cast<char>(cpp_input.cpp_char);
    if (cpp_input.cpp_char) cpp_getc();
  }
  name[n] = 0;
  // A variable that is unset pushes no text, and neither does an empty name.
  if (const char *value = n ? std::getenv(name) : nullptr) cpp_push_text(value);
}

int qor_is_ident(const char *text) {
  // Unlike qor_lex_ident, "?" is refused here, and the empty text is not an identifier.
  if (!is_letter(*text) && *text != '_') return 0;
  for (const char *p = text + 1; *p; p++)
    if (!is_letter(*p) && !is_digit(*p) && *p != '_') return 0;
  return 1;
}

int qor_is_hex(const char *word) {
  size_t n = std::strlen(word);
  // "0x" must be followed by at least one hex digit. The other form needs a leading digit and a
  // final H or h: "0FFh" and "1h" are hex, "FFh" is not.
  if (word[0] == '0' && word[1] == 'x') {
    if (n == 2) return 0;
    for (size_t i = 2; i < n; i++)
      if (!is_hex_digit(word[i])) return 0;
    return 1;
  }
  if (n < 2 || !is_digit(word[0]) || (word[n - 1] != 'H' && word[n - 1] != 'h')) return 0;
  for (size_t i = 1; i + 1 < n; i++)
    if (!is_hex_digit(word[i])) return 0;
  return 1;
}

int qor_is_octal(const char *word) {
  // A lone "0" counts as octal, so it never reaches the decimal test in number_token.
  if (word[0] != '0') return 0;
  for (const char *p = word + 1; *p; p++)
    if (*p < '0' || *p > '7') return 0;
  return 1;
}

int qor_is_decimal(const char *word) {
  const char *p = word;
  // After leading zeros nothing may follow but one suffix, so "0" and "00k" are decimal, while
  // "012" is not.
  if (*p == '0') {
    while (*p == '0') p++;
  } else if (*p >= '1' && *p <= '9') {
    while (is_digit(*p)) p++;
  } else {
    return 0;
  }
  if (*p && std::strchr("kKMG", *p)) p++;
  return *p == 0;
}

// The kind of eight written value bytes: 0x88 less the leading zero bytes,
// and 0x8F for one value below 128.
static void normalise(I3E_NUMBER *n) {
  int lead = 0;
  while (lead < 8 && n->value[lead] == 0) lead++;
  // The kind is 0x80 plus the count of significant bytes. 300 is 01 2C in the last two bytes: lead
  // is 6, so the kind is 0x82.
  n->kind = static_cast<u16>(0x88 - lead);
  // Zero, or one byte below 0x80, becomes I3E_NUM_SHORT.
  if ((n->kind == 0x80 || n->kind == 0x81) && n->value[7] < 0x80) n->kind = I3E_NUM_SHORT;
}

static void short_form_if_small(I3E_NUMBER *n) {
  if ((n->kind == 0x80 || n->kind == 0x81) && n->value[7] < 0x80) n->kind = I3E_NUM_SHORT;
}

static int digit_value(char c) {
  if (is_digit(c)) return c - '0';
  // Valid only for hex digits; callers pass words that qor_is_hex accepted.
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

void qor_hex_value(const char *word, I3E_NUMBER *n) {
  *n = I3E_NUMBER{};
  const char *begin = word, *end = word + std::strlen(word);
  if (begin[0] == '0' && begin[1] == 'x')
    begin += 2;
  else
    end--;                                       // the "H"
  while (begin < end && *begin == '0') begin++;
  // Digits above the low 16 are dropped. "0x1A3" fills value[7] = 0xA3 and value[6] = 0x01, giving
  // kind 0x82.
  if (end - begin > 16) begin = end - 16;        // the low 64 bits
  int digits = static_cast<int>(end - begin);
  for (int i = 0; i < digits; i++) {
    int v = digit_value(end[-1 - i]);
    n->value[7 - i / 2] = static_cast<u8>(n->value[7 - i / 2] | (i % 2 ? v << 4 : v));
  }
  // "0x0" has no digits left, so its kind is 0x80, which then becomes the short form.
  n->kind = static_cast<u16>(0x80 + (digits + 1) / 2);
  short_form_if_small(n);
}

void qor_octal_value(const char *word, I3E_NUMBER *n) {
  *n = I3E_NUMBER{};
  const char *begin = word;
  while (*begin == '0') begin++;
  int digits = static_cast<int>(std::strlen(begin));
  u64 v = 0;
  // Digits beyond 64 bits shift out of v.
  for (const char *p = begin; *p; p++) v = (v << 3) | static_cast<u64>(*p - '0');
  for (int i = 0; i < 8; i++) n->value[7 - i] = static_cast<u8>(v >> (8 * i));
  // The byte count comes from the digit count, not the value. "0777" has 3 digits, so 9 bits and 2
  // bytes, giving kind 0x82.
  int bytes = (3 * digits + 7) / 8;
  n->kind = static_cast<u16>(0x80 + (bytes > 8 ? 8 : bytes));
  short_form_if_small(n);
}

// Halves a decimal digit string in place and returns the remainder, which is the low bit: "13"
// becomes "06" and the result is 1.
int qor_decimal_halve(char *begin, char *end) {
  int r = 0;
  for (char *p = begin; p < end; p++) {
    int v = r * 10 + (*p - '0');
    *p = static_cast<char>('0' + v / 2);
    r = v % 2;
  }
  return r;
}

void qor_number_shift(I3E_NUMBER *n, int bits) {
  u64 v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | n->value[i];
  // A shift of 64 or more gives zero, and one of zero or less leaves the value as it was.
  if (bits > 0) v = bits < 64 ? v << bits : 0;
  for (int i = 0; i < 8; i++) n->value[7 - i] = static_cast<u8>(v >> (8 * i));
  normalise(n);
}

void qor_decimal_value(const char *word, I3E_NUMBER *n) {
  *n = I3E_NUMBER{};
  std::string digits = word;
  int shift = 0;
  // Only "k" is accepted in both cases; "M" and "G" are upper case only, as qor_is_decimal
  // requires.
  switch (digits.back()) {
  case 'k': case 'K': shift = 10; break;
  case 'M': shift = 20; break;
  case 'G': shift = 30; break;
  }
  if (shift) digits.pop_back();
  size_t lead = digits.find_first_not_of('0');
  digits.erase(0, lead == std::string::npos ? digits.size() : lead);
  // Up to 3999999999 fits a u32. Larger values are built bit by bit, the lowest bit first, by
  // repeated halving; bits above 64 are lost.
  if (digits.size() < 10 || (digits.size() == 10 && digits[0] >= '1' && digits[0] <= '3')) {
    u32 v = 0;
    for (char c : digits) v = v * 10 + static_cast<u32>(c - '0');
    i3e_num_set_ulong(v, n);
  } else {
    char *begin = digits.data(), *end = begin + digits.size();
    for (int bit = 0; bit < 64 && begin < end; bit++) {
      if (qor_decimal_halve(begin, end)) n->value[7 - bit / 8] |= static_cast<u8>(1u << (bit % 8));
      while (begin < end && *begin == '0') begin++;
    }
    normalise(n);
  }
  // The suffix scales after conversion: "4k" is 4 shifted left by 10, giving 4096.
  if (shift) qor_number_shift(n, shift);
}

void qor_lex_skip_statement() {
  while (cpp_input.cpp_char != 0 && cpp_input.cpp_char != '}' && cpp_input.cpp_char != ';' && cpp_input.cpp_char != '\n') cpp_getc();
}

void qor_lexchar_reset() { qor_lexchar = {}; }
