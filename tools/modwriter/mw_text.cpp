/*
 * The text description of a module: one statement a line, words split at
 * blanks, "#" at the start of a word ends the line. Data statements go to
 * the module's data part in order, with an SB record whenever the section
 * changes; a section without size= is as large as its data.
 */
#include "modwriter/mw_text.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

// Printed by qmodw to standard output for -h or --help and to standard error when the argument
// count is wrong.
const char *const mw_text_usage =
    "usage: qmodw DESCRIPTION OUTPUT\n"
    "Writes one relocatable TriCore IEEE-695 object module to OUTPUT. DESCRIPTION\n"
    "(\"-\": standard input) holds one statement a line; \"#\" starts a comment;\n"
    "numbers are decimal, or hexadecimal after 0x.\n"
    "  module NAME [PROCESSOR]       module and processor name (m, TRICORE)\n"
    "  unit BITS MAUS [L|M|-]        bits per MAU, MAUs per address, byte order (8 4 L)\n"
    "  version [TEXT]                text of the object-version comment\n"
    "                                (Object version: 1.1); without text: none\n"
    "  comment LEVEL TEXT            a further comment record\n"
    "  section NAME LETTERS [K=N]... a section; K: index align page odd mau size addr\n"
    "  bytes HEX...                  an LD record of the last section (hex digit pairs)\n"
    "  reloc [width=N] EXPR          an LR item of the last section: the value of EXPR\n"
    "                                in N MAUs (default: MAUs per address)\n"
    "  public NAME [EXPR]            a public name, with its value\n"
    "  extern NAME                   an external name\n"
    "  start EXPR                    the start address\n"
    "  cut N                         write only the first N bytes\n"
    "EXPR is postfix: numbers, variables (a letter and an index: R1, L2, X3; G alone),\n"
    "the operators + - * / and $XX for the function code XX (hexadecimal).\n";

namespace {

// State carried from line to line of one description. data_maus and sized run parallel to
// module.sections: read_section appends one entry to each for every section, so an index valid in
// one is valid in all three.
struct reader {
  mw_text *out = nullptr;
  int section = -1;                    // last section statement, -1 none
  int data_section = -1;               // section of the last SB written, -1 none
  // Sum of MAUs from the bytes and reloc statements of each section; at the end it becomes the
  // size of each section that has data but no size=.
  std::vector<u64> data_maus{};        // data MAUs given per section
  std::vector<bool> sized{};           // size= given per section
  std::string error{};

  // Keeps only the first message, so an outer r.fail after an inner failure cannot overwrite the
  // more precise error. Always returns false, so callers can write "return r.fail(...)" or
  // "parse(...) || r.fail(...)".
  bool fail(const std::string &what) {
    if (error.empty()) error = what;
    return false;
  }
};

} // namespace

// Where each word begins and ends; a word beginning with "#" ends the line.
static std::vector<std::pair<size_t, size_t>> word_spans(const std::string &line) {
  std::vector<std::pair<size_t, size_t>> spans;
  // Only space and tab count as blanks. A "#" ends the line only at the start of a word: "bytes 01
  // #x" gives two words, but "a#b" stays one word.
  size_t at = line.find_first_not_of(" \t");
  while (at != std::string::npos && line[at] != '#') {
    // find_first_of gives npos for the last word; min turns that into the end of the line.
    size_t end = std::min(line.find_first_of(" \t", at), line.size());
    spans.emplace_back(at, end);
    at = line.find_first_not_of(" \t", end);
  }
  return spans;
}

static std::vector<std::string> split_words(const std::string &line) {
  std::vector<std::string> words;
  for (auto [begin, end] : word_spans(line)) words.push_back(line.substr(begin, end - begin));
  return words;
}

// The text from word `skip` to the last word, blanks inside kept as they are.
static std::string rest_of(const std::string &line, size_t skip) {
  // Example: for "comment 1  two  words # c" and skip 2 the result is "two  words", with the
  // double blank kept and the comment dropped.
  std::vector<std::pair<size_t, size_t>> spans = word_spans(line);
  if (skip >= spans.size()) return "";
  return line.substr(spans[skip].first, spans.back().second - spans[skip].first);
}

static bool parse_number(const std::string &w, u64 *value) {
  // "0x" needs at least one digit after it. "0x" alone falls to base 10 and then fails on the x;
  // an empty word fails at the next check.
  int base = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X') ? 16 : 10;
  size_t i = base == 16 ? 2 : 0;
  if (i >= w.size()) return false;
  u64 v = 0;
  for (; i < w.size(); i++) {
    int c = tolower(static_cast<unsigned char>(w[i]));
    int digit = isdigit(c) ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    // Rejects a digit before v*base+digit could pass 2^64-1. In decimal, 18446744073709551615 is
    // accepted and ...616 is rejected.
    if (digit < 0 || v > (~0ull - static_cast<u64>(digit)) / static_cast<u64>(base)) return false;
    v = v * static_cast<u64>(base) + static_cast<u64>(digit);
  }
  *value = v;
  return true;
}

static bool parse_term(const std::string &w, mw_field *f) {
  static const std::pair<const char *, u8> operators[] = {{"+", MW_ADD}, {"-", MW_SUB}, {"*", MW_MUL}, {"/", MW_DIV}};
  // Operators are tried first, so "-" is subtraction and never the start of a number.
  for (const auto &op : operators)
    if (w == op.first) return *f = mw_op(op.second), true;
  u64 v = 0;
  // The digits after $ are always read as hexadecimal, and the code must fit in a byte: "$1F"
  // passes, "$1FF" and a bare "$" fail.
  if (w[0] == '$' && parse_number("0x" + w.substr(1), &v) && v <= 0xFF) return *f = mw_op(static_cast<u8>(v)), true;
  // An upper-case word is a variable or nothing: "G" becomes a letter field, "R1" becomes the
  // variable R with index 1, and "RX" is an error.
  if (isupper(static_cast<unsigned char>(w[0]))) {
    if (w.size() == 1) return *f = mw_letter(w[0]), true;
    if (isdigit(static_cast<unsigned char>(w[1])) && parse_number(w.substr(1), &v)) return *f = mw_var(w[0], v), true;
    return false;
  }
  if (parse_number(w, &v)) return *f = mw_num(v), true;
  return false;
}

// Appends the terms to *e in the order written, since the expression is postfix. It fails if any
// word is not a term or if no word follows `from`.
static bool parse_expr(reader &r, const std::vector<std::string> &words, size_t from, mw_expr *e) {
  for (size_t i = from; i < words.size(); i++) {
    mw_field f;
    if (!parse_term(words[i], &f)) return r.fail("not an expression term: " + words[i]);
    e->push_back(f);
  }
  if (e->empty()) return r.fail("expression expected");
  return true;
}

static bool want_number(reader &r, const std::string &w, u64 *v) {
  return parse_number(w, v) || r.fail("not a number: " + w);
}

static bool read_module(reader &r, const std::vector<std::string> &words) {
  if (words.size() < 2 || words.size() > 3) return r.fail("module NAME [PROCESSOR]");
  r.out->module.name = words[1];
  if (words.size() == 3) r.out->module.processor = words[2];
  return true;
}

static bool read_unit(reader &r, const std::vector<std::string> &words) {
  mw_module &m = r.out->module;
  if (words.size() < 3 || words.size() > 4) return r.fail("unit BITS MAUS [L|M|-]");
  // A bad first number stops here, so the second is not parsed.
  if (!want_number(r, words[1], &m.mau_bits) || !want_number(r, words[2], &m.maus_per_address)) return false;
  if (words.size() == 3) return true;
  if (words[3] != "L" && words[3] != "M" && words[3] != "-") return r.fail("byte order L, M or -");
  // The order is stored as the character 'L' or 'M', or 0 for "-". Without a fourth word the order
  // is left as it was.
  m.order = words[3] == "-" ? 0 : words[3][0];
  return true;
}

static bool read_section(reader &r, const std::vector<std::string> &words) {
  if (words.size() < 3) return r.fail("section NAME LETTERS [K=N]...");
  mw_section s{.name = words[1], .letters = words[2]};
  bool sized = false;
  for (size_t i = 3; i < words.size(); i++) {
    size_t eq = words[i].find('=');
    u64 v = 0;
    // For "size=zz" the reported error is "not a number: zz", because want_number fails first and
    // fail keeps the first message. A word without "=" gives "K=N expected".
    if (eq == std::string::npos || !want_number(r, words[i].substr(eq + 1), &v)) return r.fail("K=N expected: " + words[i]);
    std::string key = words[i].substr(0, eq);
    // A key given twice keeps its last value; for odd, any nonzero value counts as true.
    if (key == "index") s.index = v;
    else if (key == "align") s.align = v;
    else if (key == "page") s.page = v;
    else if (key == "odd") s.odd = v != 0;
    else if (key == "mau") s.mau_bits = v;
    else if (key == "size") s.size = v, sized = true;
    else if (key == "addr") s.address = v;
    else return r.fail("unknown section key: " + key);
  }
  r.out->module.sections.push_back(s);
  r.data_maus.push_back(0);
  r.sized.push_back(sized);
  // Later bytes and reloc statements go to this section; data cannot go back to an earlier one.
  r.section = static_cast<int>(r.out->module.sections.size()) - 1;
  return true;
}

// Opens the data of the last section: an SB record when it changes.
static bool data_section(reader &r) {
  if (r.section < 0) return r.fail("data before any section");
  if (r.data_section != r.section) {
    const mw_section &s = r.out->module.sections[static_cast<size_t>(r.section)];
    // The SB index is the section's index= when nonzero, else its position plus one: a third
    // section without index= gives SB 3.
    r.out->module.data.push_back(mw_sb(s.index != 0 ? s.index : static_cast<u64>(r.section) + 1));
    r.data_section = r.section;
  }
  return true;
}

static bool read_bytes(reader &r, const std::vector<std::string> &words) {
  std::string hex;
  // Hex pairs may be split across words freely: "bytes 0102 03" and "bytes 01 0203" give the same
  // three bytes.
  for (size_t i = 1; i < words.size(); i++) hex += words[i];
  if (hex.empty() || hex.size() % 2 != 0) return r.fail("bytes: pairs of hex digits");
  std::vector<u8> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    u64 v = 0;
    if (!parse_number("0x" + hex.substr(i, 2), &v)) return r.fail("bytes: not hex: " + hex.substr(i, 2));
    bytes.push_back(static_cast<u8>(v));
  }
  // The bytes are checked before the SB record, so a bad bytes statement writes nothing.
  if (!data_section(r)) return false;
  const mw_module &m = r.out->module;
  const mw_section &s = m.sections[static_cast<size_t>(r.section)];
  u64 bits = s.mau_bits != 0 ? s.mau_bits : m.mau_bits;
  // Rounds up to whole MAUs: three bytes are 3 MAUs of 8 bits, or (24+15)/16 = 2 MAUs of 16 bits.
  // The section's mau= takes precedence over the unit's bits; if both are 0, nothing is counted.
  if (bits != 0) r.data_maus[static_cast<size_t>(r.section)] += (bytes.size() * 8 + bits - 1) / bits;
  r.out->module.data.push_back(mw_ld(std::move(bytes)));
  return true;
}

static bool read_reloc(reader &r, const std::vector<std::string> &words) {
  std::optional<u64> width;
  size_t from = 1;
  // width= is recognised only as the first word after reloc; rfind at position 0 tests for the
  // prefix.
  if (words.size() > 1 && words[1].rfind("width=", 0) == 0) {
    u64 v = 0;
    if (!want_number(r, words[1].substr(6), &v)) return false;
    width = v;
    from = 2;
  }
  mw_expr e;
  // The expression is parsed before data_section, so a failing expression writes no SB.
  if (!parse_expr(r, words, from, &e) || !data_section(r)) return false;
  r.data_maus[static_cast<size_t>(r.section)] += width.value_or(r.out->module.maus_per_address);
  // Each reloc statement becomes its own LR record with a single value item.
  r.out->module.data.push_back(mw_lr({mw_lr_value(e, width)}));
  return true;
}

static bool read_statement(reader &r, const std::string &line) {
  std::vector<std::string> words = split_words(line);
  // Blank lines and lines holding only a comment are accepted.
  if (words.empty()) return true;
  const std::string &key = words[0];
  mw_module &m = r.out->module;
  if (key == "module") return read_module(r, words);
  if (key == "unit") return read_unit(r, words);
  // With no text, version stores "".
  if (key == "version") return m.version = rest_of(line, 1), true;
  if (key == "comment") {
    u64 level = 0;
    if (words.size() < 2 || !want_number(r, words[1], &level)) return r.fail("comment LEVEL TEXT");
    m.comments.push_back({level, rest_of(line, 2)});
    return true;
  }
  if (key == "section") return read_section(r, words);
  if (key == "bytes") return read_bytes(r, words);
  if (key == "reloc") return read_reloc(r, words);
  if (key == "public") {
    if (words.size() < 2) return r.fail("public NAME [EXPR]");
    mw_public p{.name = words[1]};
    if (words.size() > 2 && !parse_expr(r, words, 2, &p.value)) return false;
    m.publics.push_back(p);
    return true;
  }
  if (key == "extern") {
    if (words.size() != 2) return r.fail("extern NAME");
    m.externals.push_back({.name = words[1]});
    return true;
  }
  if (key == "start") return parse_expr(r, words, 1, &m.start);
  if (key == "cut") {
    u64 n = 0;
    if (words.size() != 2 || !want_number(r, words[1], &n)) return r.fail("cut N");
    // The cut is only recorded here; qmodw applies it to the bytes after the whole module is
    // written.
    r.out->cut = static_cast<size_t>(n);
    return true;
  }
  return r.fail("unknown statement: " + key);
}

std::string mw_text_read(const std::string &text, mw_text *out) {
  *out = mw_text{};
  reader r{.out = out};
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    // Strips the carriage return so files with CRLF line ends read like LF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!read_statement(r, line)) return "line " + std::to_string(number) + ": " + r.error;
  }
  // Runs only after all lines are read, since data for a section can come from many statements.
  for (size_t i = 0; i < out->module.sections.size(); i++)
    if (!r.sized[i] && r.data_maus[i] != 0) out->module.sections[i].size = r.data_maus[i];
  return "";
}
