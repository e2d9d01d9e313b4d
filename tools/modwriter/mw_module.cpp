/*
 * A module record lowered to the record list the reader expects, part by
 * part, and the makers of fields, records and debug blocks. Indexes left at
 * 0 become the place in their list; every AS W record of the header points
 * at its part, so the written pointers hold the parts' offsets.
 */
#include "modwriter/modwriter.h"

#include <algorithm>
#include <cctype>
#include <utility>

// Splits a section's bytes into LD records in lower_data: 2500 bytes become records of 1024, 1024
// and 452 bytes.
constexpr size_t LD_CHUNK = 1024;  // data bytes per LD record of a section's bytes

// ---- Fields -----------------------------------------------------------------

static mw_field field(mw_kind kind, u64 value = 0, char letter = 0) {
  // Shared start of every field maker; width, text, declared and bytes keep their defaults, so
  // width 0 means the shortest form and declared -1 means the text's own length.
  mw_field f;
  f.kind = kind;
  f.value = value;
  f.letter = letter;
  return f;
}

// A nonzero width forces 0x80 + width and that many bytes; the writer caps widths above 8 at 8.
mw_field mw_num(u64 value, u8 width) {
  mw_field f = field(mw_kind::number, value);
  f.width = width;
  return f;
}

mw_field mw_omitted() { return field(mw_kind::omitted); }

mw_field mw_name(std::string text) {
  mw_field f = field(mw_kind::name);
  f.text = std::move(text);
  return f;
}

mw_field mw_name_declared(std::string text, u64 declared) {
  mw_field f = mw_name(std::move(text));
  f.declared = static_cast<i64>(declared);
  return f;
}

mw_field mw_letter(char letter) { return field(mw_kind::letter, 0, letter); }
mw_field mw_var(char letter, u64 index) { return field(mw_kind::var, index, letter); }
mw_field mw_op(u8 code) { return field(mw_kind::op, code); }

mw_field mw_raw(std::vector<u8> bytes) {
  mw_field f = field(mw_kind::raw);
  f.bytes = std::move(bytes);
  return f;
}

// Depth 3 gives 1 1 1 + +, so the reader holds three operands before the first addition. Depth 1
// is a lone 1, and depth 0 an empty expression.
mw_expr mw_deep_expr(u32 depth) {
  mw_expr e(depth, mw_num(1));
  for (u32 i = 1; i < depth; i++) e.push_back(mw_op(MW_ADD));
  return e;
}

static void append(std::vector<mw_field> &to, const std::vector<mw_field> &from) {
  to.insert(to.end(), from.begin(), from.end());
}

// ---- Records ----------------------------------------------------------------

mw_rec mw_record(int code, std::vector<mw_field> fields) {
  mw_rec r;
  r.code = code;
  r.fields = std::move(fields);
  return r;
}

mw_rec mw_as(char letter, u64 index, mw_expr value) {
  mw_rec r = mw_record(MW_AS, {mw_var(letter, index)});
  append(r.fields, value);
  return r;
}

mw_rec mw_nn(u64 index, std::string name) { return mw_record(MW_NN, {mw_num(index), mw_name(std::move(name))}); }

mw_rec mw_ty(u64 index, mw_expr body) {
  mw_rec r = mw_record(MW_TY, {mw_num(index)});
  append(r.fields, body);
  return r;
}

// A missing type becomes the 0x80 omitted byte, so the values always start in the third field.
mw_rec mw_at(char letter, u64 index, std::optional<u64> type, mw_expr values) {
  mw_rec r = mw_record(MW_AT, {mw_var(letter, index), type ? mw_num(*type) : mw_omitted()});
  append(r.fields, values);
  return r;
}

mw_rec mw_sb(u64 index) { return mw_record(MW_SB, {mw_num(index)}); }

// The count is taken before the bytes are moved into the raw field, so it is the real byte count.
mw_rec mw_ld(std::vector<u8> bytes) {
  u64 count = bytes.size();
  return mw_record(MW_LD, {mw_num(count), mw_raw(std::move(bytes))});
}

// Items are joined with nothing between them; each item brings its own count or its own opening
// and closing codes.
mw_rec mw_lr(std::vector<mw_expr> items) {
  mw_rec r = mw_record(MW_LR, {});
  for (const mw_expr &item : items) append(r.fields, item);
  return r;
}

// As in mw_ld, the count is read before the move empties the vector.
mw_expr mw_lr_bytes(std::vector<u8> bytes) {
  u64 count = bytes.size();
  return {mw_num(count), mw_raw(std::move(bytes))};
}

// For value {R1} and width 4 this gives BE R1 4 BF; with no width, BE R1 BF.
mw_expr mw_lr_value(mw_expr value, std::optional<u64> width) {
  mw_expr e{mw_op(MW_LR_OPEN)};
  append(e, value);
  if (width) e.push_back(mw_num(*width));
  e.push_back(mw_op(MW_LR_CLOSE));
  return e;
}

mw_expr mw_lr_bracket(mw_expr value) {
  mw_expr e{mw_op(MW_BR_OPEN)};
  append(e, value);
  e.push_back(mw_op(MW_BR_CLOSE));
  return e;
}

// ---- Debug blocks -----------------------------------------------------------

mw_block &mw_block::add(mw_rec r) {
  body.push_back(std::move(r));
  return *this;
}

// The inner block is flattened into its BB..BE records now, so later changes to `inner` do not
// reach this block.
mw_block &mw_block::add(const mw_block &inner) {
  std::vector<mw_rec> records = mw_block_records(inner);
  body.insert(body.end(), records.begin(), records.end());
  return *this;
}

mw_block &mw_block::add(const std::vector<mw_rec> &records) {
  body.insert(body.end(), records.begin(), records.end());
  return *this;
}

// Every head begins with the block-size number 0, followed by the head fields the caller gives.
static mw_block block(u8 type, std::vector<mw_field> head, mw_expr tail = {}) {
  mw_block b;
  b.type = type;
  b.head.push_back(mw_num(0));
  append(b.head, head);
  b.tail = std::move(tail);
  return b;
}

mw_block mw_bb0() { return block(0, {}); }
mw_block mw_bb1(std::string name) { return block(1, {mw_name(std::move(name))}); }
mw_block mw_bb2(std::string name) { return block(2, {mw_name(std::move(name))}); }

mw_block mw_bb3(std::string name, mw_expr values) {
  mw_expr head{mw_name(std::move(name))};
  append(head, values);
  return block(3, head);
}

// Built as a BB3 head, then retyped and given a closing expression; mw_bb6 repeats this on top of
// a BB4.
mw_block mw_bb4(std::string name, mw_expr values, mw_expr end) {
  mw_block b = mw_bb3(std::move(name), std::move(values));
  b.type = 4;
  b.tail = std::move(end);
  return b;
}

mw_block mw_bb6(std::string name, mw_expr values, mw_expr end) {
  mw_block b = mw_bb4(std::move(name), std::move(values), std::move(end));
  b.type = 6;
  return b;
}

mw_block mw_bb5(std::string name, std::vector<u64> numbers) {
  mw_expr head{mw_name(std::move(name))};
  for (u64 n : numbers) head.push_back(mw_num(n));
  return block(5, head);
}

mw_block mw_bb10(std::string name, std::string second, u64 number, std::vector<mw_field> more) {
  mw_expr head{mw_name(std::move(name)), mw_name(std::move(second)), mw_num(number)};
  append(head, more);
  return block(10, head);
}

mw_block mw_bb11(std::string name, u64 type, u64 index, mw_expr start, mw_expr end) {
  mw_expr head{mw_name(std::move(name)), mw_num(type), mw_num(index)};
  append(head, start);
  return block(11, head, std::move(end));
}

// The block type goes out as a raw byte after the BB code, which the writer emits bare. BE carries
// the tail, which is empty for blocks without a closing expression.
std::vector<mw_rec> mw_block_records(const mw_block &b) {
  mw_rec begin = mw_record(MW_BB, {mw_raw({b.type})});
  append(begin.fields, b.head);
  std::vector<mw_rec> records{begin};
  records.insert(records.end(), b.body.begin(), b.body.end());
  records.push_back(mw_record(MW_BE, b.tail));
  return records;
}

// Always NN and AT; the AS N record is added only when an address is given.
std::vector<mw_rec> mw_variable(u64 index, std::string name, u64 type, u64 word, u64 flags, mw_expr address) {
  std::vector<mw_rec> records{mw_nn(index, std::move(name)), mw_at('N', index, type, {mw_num(word), mw_num(flags)})};
  if (!address.empty()) records.push_back(mw_as('N', index, std::move(address)));
  return records;
}

// A static address, when given, follows the word and flags in the AT values. AS N is always
// written, even when `at` is empty.
std::vector<mw_rec> mw_list_entry(u64 index, std::string name, u64 type, u64 word, u64 flags, mw_expr at,
                                  mw_expr static_address) {
  mw_expr values{mw_num(word), mw_num(flags)};
  append(values, static_address);
  return {mw_nn(index, std::move(name)), mw_at('N', index, type, std::move(values)),
          mw_as('N', index, std::move(at))};
}

mw_rec mw_line(u64 line, mw_expr address) { return mw_as('H', line, std::move(address)); }

// With type 5 the values are 0 16 T5 and then the low address; with type 0 they are 0 16 0 and the
// low address.
mw_block mw_function(std::string name, mw_expr low, mw_expr last, u64 type) {
  mw_expr values{mw_num(0), mw_num(16), type ? mw_var('T', type) : mw_num(0)};
  append(values, low);
  return mw_bb4(std::move(name), std::move(values), std::move(last));
}

// ---- Modules ----------------------------------------------------------------

// Records collected for one part at a time.
namespace {
// Each record is stamped with the part current at the time of add. Header records keep -1, so they
// start no part when the pointers are patched.
struct lowering {
  std::vector<mw_rec> records;
  int part = -1;

  void add(mw_rec r) {
    r.part = part;
    records.push_back(std::move(r));
  }
};
} // namespace

// Place 0 gives index 1. A nonzero index is kept as it is, and duplicates are not checked.
static u64 index_or_place(u64 index, size_t place) { return index != 0 ? index : place + 1; }

// ST letters: one letter byte each; Y takes the decimal number after it.
static std::vector<mw_field> type_letters(const std::string &letters) {
  std::vector<mw_field> fields;
  for (size_t i = 0; i < letters.size(); i++) {
    fields.push_back(mw_letter(letters[i]));
    if (letters[i] != 'Y' || i + 1 >= letters.size() || !isdigit(static_cast<unsigned char>(letters[i + 1])))
      continue;
    u64 n = 0;
    while (i + 1 < letters.size() && isdigit(static_cast<unsigned char>(letters[i + 1])))
      n = n * 10 + static_cast<u64>(letters[++i] - '0');
    fields.push_back(mw_num(n));
  }
  return fields;
}

// Eight AS W records, W0 to W7, each ending in a four-byte zero. The writer later overwrites those
// four bytes with the offset of the record's part.
static void lower_header(const mw_module &m, lowering &out) {
  out.add(mw_record(MW_MB, {mw_name(m.processor), mw_name(m.name)}));
  mw_rec ad = mw_record(MW_AD, {mw_num(m.mau_bits), mw_num(m.maus_per_address)});
  if (m.order != 0) ad.fields.push_back(mw_letter(m.order));
  out.add(ad);
  for (int part = 0; part < 8; part++) {
    mw_rec w = mw_as('W', static_cast<u64>(part), {mw_num(0, 4)});
    w.points_to = part;
    out.add(w);
  }
}

// An empty version leaves part 0 with no records, so its W pointer stays 0.
static void lower_environment(const mw_module &m, lowering &out) {
  out.part = 0;
  if (!m.version.empty()) out.add(mw_record(MW_CO, {mw_num(37), mw_name(m.version)}));
  out.part = 1;
  for (const mw_comment &c : m.comments) out.add(mw_record(MW_CO, {mw_num(c.level), mw_name(c.text)}));
  if (m.date) {
    mw_rec dt = mw_record(MW_DT, {});
    for (u64 n : *m.date) dt.fields.push_back(mw_num(n));
    out.add(dt);
  }
}

// Bits per MAU of a section: its own, else the module's.
static u64 section_mau_bits(const mw_module &m, const mw_section &s) {
  return s.mau_bits != 0 ? s.mau_bits : m.mau_bits;
}

// For SA, align defaults to 1. A page field (default 0) is added when page or odd is set, and odd
// adds a trailing 1. For a size, 10 bytes at 16 bits per MAU give (80 + 15) / 16 = 5 MAUs. An
// explicit size always wins, and a section with no bytes and no size gets no AS S.
static void lower_section(const mw_module &m, const mw_section &s, u64 index, lowering &out) {
  mw_rec st = mw_record(MW_ST, {mw_num(index)});
  append(st.fields, type_letters(s.letters));
  st.fields.push_back(mw_name(s.name));
  out.add(st);
  if (s.mau_bits != 0) out.add(mw_record(MW_FB, {mw_num(index), mw_num(s.mau_bits)}));
  if (s.align || s.page || s.odd) {
    mw_rec sa = mw_record(MW_SA, {mw_num(index), mw_num(s.align.value_or(1))});
    if (s.page || s.odd) sa.fields.push_back(mw_num(s.page.value_or(0)));
    if (s.odd) sa.fields.push_back(mw_num(1));
    out.add(sa);
  }
  u64 bits = section_mau_bits(m, s);
  std::optional<u64> size = s.size;
  if (!size && !s.bytes.empty() && bits != 0) size = (s.bytes.size() * 8 + bits - 1) / bits;
  if (size) out.add(mw_as('S', index, {mw_num(*size)}));
  if (s.address) out.add(mw_as('L', index, {mw_num(*s.address)}));
}

static void lower_attribute(char letter, u64 index, const std::optional<mw_attr> &attr, lowering &out) {
  if (attr) out.add(mw_at(letter, index, attr->type, attr->values));
}

// Externals and publics count their places separately, so the first of each list gets index 1 when
// left at 0.
static void lower_externals(const mw_module &m, lowering &out) {
  out.part = 3;
  for (size_t i = 0; i < m.externals.size(); i++) {
    const mw_external &x = m.externals[i];
    u64 index = index_or_place(x.index, i);
    out.add(mw_record(MW_NX, {mw_num(index), mw_name(x.name)}));
    lower_attribute('X', index, x.attr, out);
    if (!x.wx) continue;
    mw_rec wx = mw_record(MW_WX, {mw_num(index)});
    if (x.wx_size) wx.fields.push_back(mw_num(*x.wx_size));
    out.add(wx);
  }
  for (size_t i = 0; i < m.publics.size(); i++) {
    const mw_public &p = m.publics[i];
    u64 index = index_or_place(p.index, i);
    out.add(mw_record(MW_NI, {mw_num(index), mw_name(p.name)}));
    lower_attribute('I', index, p.attr, out);
    if (!p.value.empty()) out.add(mw_as('I', index, p.value));
  }
}

// The SB index comes from the same rule as the section's ST in part 2, so the two agree. The
// records in `data` follow and are restamped as part 5.
static void lower_data(const mw_module &m, lowering &out) {
  out.part = 5;
  for (size_t i = 0; i < m.sections.size(); i++) {
    const std::vector<u8> &bytes = m.sections[i].bytes;
    if (bytes.empty()) continue;
    out.add(mw_sb(index_or_place(m.sections[i].index, i)));
    for (size_t at = 0; at < bytes.size(); at += LD_CHUNK) {
      size_t n = std::min(LD_CHUNK, bytes.size() - at);
      out.add(mw_ld(std::vector<u8>(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n))));
    }
  }
  for (const mw_rec &r : m.data) out.add(r);
}

// The order of the calls fixes both the record order and the parts, since each part is set just
// before its records are added. Part 7 (ME) is written before part 6.
std::vector<mw_rec> mw_records(const mw_module &m) {
  lowering out;
  lower_header(m, out);
  lower_environment(m, out);
  out.part = 2;
  for (size_t i = 0; i < m.sections.size(); i++)
    lower_section(m, m.sections[i], index_or_place(m.sections[i].index, i), out);
  lower_externals(m, out);
  out.part = 4;
  for (const mw_block &b : m.debug)
    for (mw_rec &r : mw_block_records(b)) out.add(std::move(r));
  lower_data(m, out);
  // The data part ends only at ME (an AS record after it would be read as a
  // data record), so the start address follows ME in the trailer.
  out.part = 7;
  out.add(mw_record(MW_ME, {}));
  out.part = 6;
  if (!m.start.empty()) {  // G takes no index
    mw_rec g = mw_record(MW_AS, {mw_letter('G')});
    append(g.fields, m.start);
    out.add(g);
  }
  return std::move(out.records);
}

// ---- Damaged forms ----------------------------------------------------------

std::vector<u8> mw_cut(const std::vector<u8> &bytes, size_t length) {
  // A length past the end returns a full copy.
  return std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<long>(std::min(length, bytes.size())));
}

// nth is counted down only on records with a matching code, so nth 1 finds the second such record.
size_t mw_find(const std::vector<mw_rec> &records, int code, size_t nth) {
  for (size_t i = 0; i < records.size(); i++)
    if (records[i].code == code && nth-- == 0) return i;
  return records.size();
}

// The record is erased first and then inserted into the shorter list, so it ends up exactly at
// `to` in either direction. An index out of range, or from equal to to, leaves the list unchanged.
void mw_move(std::vector<mw_rec> &records, size_t from, size_t to) {
  if (from >= records.size() || to >= records.size() || from == to) return;
  mw_rec r = std::move(records[from]);
  records.erase(records.begin() + static_cast<long>(from));
  records.insert(records.begin() + static_cast<long>(to), std::move(r));
}
