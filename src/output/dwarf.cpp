/*
 * DWARF version 1 from the debug-block tree. Each compilation unit becomes
 * a tree of entries that is laid out once it is complete: an entry's offset
 * and its sibling's follow from the sizes of the entries before it, and a
 * reference to a type is settled then, through the type scopes of the unit
 * and its functions. Line entries, source names and ranges are kept per
 * unit and written when the unit ends; location lists go to a temporary
 * file as each variable is met. The tree is only read.
 */
#include "output/dwarf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "output/elf.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "sections/extname.h"
#include "sections/qd_types.h"

namespace {

// Tags.
constexpr uint16_t TAG_ARRAY = 0x01;
constexpr uint16_t TAG_ENUMERATION = 0x04;
constexpr uint16_t TAG_FORMAL_PARAMETER = 0x05;
constexpr uint16_t TAG_GLOBAL_SUBROUTINE = 0x06;
constexpr uint16_t TAG_GLOBAL_VARIABLE = 0x07;
constexpr uint16_t TAG_LOCAL_VARIABLE = 0x0C;
constexpr uint16_t TAG_MEMBER = 0x0D;
constexpr uint16_t TAG_POINTER = 0x0F;
constexpr uint16_t TAG_COMPILE_UNIT = 0x11;
constexpr uint16_t TAG_STRUCTURE = 0x13;
constexpr uint16_t TAG_SUBROUTINE = 0x14;
constexpr uint16_t TAG_SUBROUTINE_TYPE = 0x15;
constexpr uint16_t TAG_TYPEDEF = 0x16;
constexpr uint16_t TAG_UNION = 0x17;

// Attribute codes: the attribute in the high bits, its form in the low 4.
constexpr uint16_t AT_SIBLING = 0x0012;
constexpr uint16_t AT_LOCATION = 0x0023;
constexpr uint16_t AT_NAME = 0x0038;
constexpr uint16_t AT_FUND_TYPE = 0x0055;
constexpr uint16_t AT_USER_DEF_TYPE = 0x0072;
constexpr uint16_t AT_SUBSCR_DATA = 0x00A3;
constexpr uint16_t AT_BYTE_SIZE = 0x00B6;
constexpr uint16_t AT_BIT_OFFSET = 0x00C5;
constexpr uint16_t AT_BIT_SIZE = 0x00D6;
constexpr uint16_t AT_ELEMENT_LIST = 0x00F4;
constexpr uint16_t AT_STMT_LIST = 0x0106;
constexpr uint16_t AT_LOW_PC = 0x0111;
constexpr uint16_t AT_HIGH_PC = 0x0121;
constexpr uint16_t AT_SFNAMES = 0x8006;    // this system's own, data4
constexpr uint16_t AT_SRCINFO = 0x8106;    // this system's own, data4
constexpr uint16_t AT_LOC_LIST = 0x2E26;   // this system's own, data4

enum form : uint16_t {
  FORM_ADDR = 1, FORM_REF = 2, FORM_BLOCK2 = 3, FORM_BLOCK4 = 4,
  FORM_DATA2 = 5, FORM_DATA4 = 6, FORM_STRING = 8,
};

// Location atoms.
constexpr uint8_t OP_REG = 0x01;
constexpr uint8_t OP_BASEREG = 0x02;
constexpr uint8_t OP_ADDR = 0x03;
constexpr uint8_t OP_CONST = 0x04;
constexpr uint8_t OP_ADD = 0x07;

// Subscript formats.
constexpr uint8_t FMT_FT_C_C = 0x00;
constexpr uint8_t FMT_ET = 0x08;
constexpr uint16_t FT_INDEX = 7;           // index type of an array

constexpr uint32_t NULL_ENTRY_SIZE = 6;    // length and tag 0
constexpr uint32_t LINE_ENTRY_SIZE = 10;   // line, position in line, address delta
constexpr uint32_t LINE_HEADER_SIZE = 8;   // length, base address
constexpr uint16_t NO_POSITION = 0xFFFF;
constexpr uint32_t END_OF_UNIT = 0xFFFFFFFF;

// Item flags of a variable.
constexpr uint16_t VAR_STACK = 0x0001;
constexpr uint16_t VAR_REGISTER = 0x0008;
constexpr uint16_t VAR_LIST_ENTRY = 0x0040;
constexpr uint16_t VAR_OPENS_RANGE = 0x0080;
constexpr uint16_t VAR_PARAMETER = 0x0800;

constexpr uint8_t BODY_TYPE_REF = i3e_letter_code('T'); // T and its index
constexpr uint8_t BODY_NAME_REF = i3e_letter_code('N'); // N and its index
constexpr uint16_t EXPR_TYPE_REF = i3e_letter_code('T'); // a T variable in an expression list

constexpr uint32_t FIRST_USER_TYPE = 257;
constexpr uint32_t TYPE_MAP_SIZE = 62;

// Type index below 62 -> DWARF 1 fundamental type; 0 for the others.
constexpr uint16_t type_map[TYPE_MAP_SIZE] = {
    0x14,   0x14,   0x02,   0x03,   0x05,   0x06,   0x0B,   0x0C,   0x0B,   0x0C,   // 0-9
    0x0E,   0x0F,   0x10,   0x10,   0x0D,   0x17,   0x07,   0x09,   0x09,   0x02,   // 10-19
    0x0B,   0x05,   0x06,   0x05,   0x05,   0,      0x8E02, 0x8E03, 0x8E01, 0,      // 20-29
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      // 30-39
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      // 40-49
    0,      0,      0,      0,      0,      0,      0,      0,      0x8E04, 0x8E05, // 50-59
    0x8E06, 0x8E07,                                                                 // 60-61
};

struct scope;

struct attr {
  explicit attr(uint16_t c, uint32_t v = 0) : code(c), value(v) {}
  uint16_t code;
  uint32_t value;                   // address, reference and data forms
  std::vector<uint8_t> bytes;       // block forms; a string without its zero
  const scope *type_scope = nullptr;  // a type reference, settled at layout
  uint32_t type_index = 0;
  int32_t patch = -1;               // block form: where the settled reference goes
};

struct die {
  uint16_t tag;
  bool has_list;                    // its children end with a null entry
  std::vector<attr> attrs;          // AT_sibling is written first, from next
  std::vector<die *> children;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t next = 0;                // offset of what follows it and its children
};

// The types a compilation unit or function sees: its own records and
// entries by type index, then those of the scope around it.
struct scope {
  const scope *outer;
  std::map<uint32_t, const type_rec *> records;
  std::map<uint32_t, const die *> entries;
};

// What the walk reads of a variable item.
struct item_fields {
  uint16_t type;
  uint16_t flags;
  uint32_t word;                    // register number or frame offset
  const EXPR *expr;                 // the value, or where a list entry takes effect
  const EXPR *extra;                // the further value: a list entry's static address
};

struct line_entry {
  uint32_t line;
  uint32_t address;
};

struct source_file {
  const char *name;
  size_t first_entry;               // index of its first line entry in the unit
};

// What a compilation unit collects while its children are walked.
struct unit_state {
  bool has_range = false;
  uint32_t low = 0, high = 0;
  const char *name = nullptr;
  std::vector<line_entry> lines;
  std::vector<source_file> files;
};

// A type body read item by item.
struct body_reader {
  const uint8_t *p;
  const uint8_t *end;
  // The next number, a T or N marker before it passed over; false when
  // there is none.
  bool number(uint32_t *v) {
    if (p < end && (*p == BODY_TYPE_REF || *p == BODY_NAME_REF)) p++;
    const uint8_t *after = dwarf_read_number(p, end, v);
    if (!after) return false;
    p = after;
    return true;
  }
  // A name reference: the N variable's name, or none; nothing is passed
  // over when the next item is not one.
  const char *name() {
    if (p >= end || *p != BODY_NAME_REF) return nullptr;
    uint32_t index;
    const uint8_t *after = dwarf_read_number(p + 1, end, &index);
    if (!after) return nullptr;
    p = after;
    MUFOM *var = i3e_var_lookup(i3e_low.mufom_pages, 'N', index);
    return var ? var->name : nullptr;
  }
};

}  // namespace

struct dwarf_builder {
  uint32_t addr_width;              // 4 or 2
  uint32_t offset_size;
  uint32_t mau_bits;
  uint32_t stack_register;
  bool big;
  elf_writer *writer;
  uint32_t line_base;               // the writer's ".line" bytes before this module's
  std::vector<uint8_t> debug, line, sfnames, srcinfo;
  FILE *loc = nullptr;              // location lists, made on first need
  char *loc_name = nullptr;
  uint32_t loc_size = 0;
  std::deque<die> dies;             // every entry of the module
  std::deque<scope> scopes;
  std::vector<die *> units;
  scope *globals = nullptr;         // the module's global types; no entries
};

/* ---- Bytes ---- */

static void put8(std::vector<uint8_t> *out, uint32_t v) { out->push_back(static_cast<uint8_t>(v)); }

static void put16(const dwarf_builder *b, std::vector<uint8_t> *out, uint32_t v) {
  uint8_t bytes[2];
  elf_put16(bytes, static_cast<uint16_t>(v), b->big);
  out->insert(out->end(), bytes, bytes + 2);
}

static void put32(const dwarf_builder *b, std::vector<uint8_t> *out, uint32_t v) {
  uint8_t bytes[4];
  elf_put32(bytes, v, b->big);
  out->insert(out->end(), bytes, bytes + 4);
}

static void put_address(const dwarf_builder *b, std::vector<uint8_t> *out, uint32_t v) {
  if (b->addr_width == 4)
    put32(b, out, v);
  else
    put16(b, out, v);
}

static void patch32(const dwarf_builder *b, std::vector<uint8_t> *out, size_t at, uint32_t v) {
  elf_put32(out->data() + at, v, b->big);
}

const uint8_t *dwarf_read_number(const uint8_t *text, const uint8_t *end, uint32_t *value) {
  if (text >= end) return nullptr;
  if (*text < 0x80) {
    *value = *text;
    return text + 1;
  }
  uint32_t n = *text - 0x80u;
  if (n < 1 || n > 8 || end - text <= static_cast<ptrdiff_t>(n)) return nullptr;
  uint32_t v = 0;
  for (uint32_t i = 1; i <= n; i++) v = (v << 8) | text[i];
  *value = v;
  return text + 1 + n;
}

static bool number_of(const EXPR *e, uint32_t *v) {
  if (!e || !i3e_num_is_number(e->num.kind)) return false;
  *v = i3e_num_get_ulong(&e->num);
  return true;
}

/* ---- Entries ---- */

static die *new_die(dwarf_builder *b, uint16_t tag, bool has_list) {
  b->dies.push_back({tag, has_list, {}, {}});
  return &b->dies.back();
}

static void add_value(die *d, uint16_t code, uint32_t value) {
  d->attrs.emplace_back(code, value);
}

static void add_string(die *d, uint16_t code, const char *text) {
  attr a(code);
  a.bytes.assign(text, text + strlen(text));
  d->attrs.push_back(std::move(a));
}

static void add_name(die *d, const char *name) {
  if (name) add_string(d, AT_NAME, name);
}

static void add_block(die *d, uint16_t code, std::vector<uint8_t> bytes) {
  attr a(code);
  a.bytes = std::move(bytes);
  d->attrs.push_back(std::move(a));
}

// The type attribute of a type index: a fundamental type through the type
// map below 62, 0 up to 256, else a reference to the type's entry.
static void add_type(die *d, const scope *s, uint32_t index) {
  if (index < FIRST_USER_TYPE) {
    add_value(d, AT_FUND_TYPE, index < TYPE_MAP_SIZE ? type_map[index] : 0);
    return;
  }
  attr a(AT_USER_DEF_TYPE);
  a.type_scope = s;
  a.type_index = index;
  d->attrs.push_back(std::move(a));
}

static uint32_t attr_size(const dwarf_builder *b, const attr &a) {
  switch (a.code & 0xF) {
    case FORM_ADDR: return 2 + b->addr_width;
    case FORM_REF:
    case FORM_DATA4: return 2 + 4;
    case FORM_BLOCK2: return 2 + 2 + static_cast<uint32_t>(a.bytes.size());
    case FORM_BLOCK4: return 2 + 4 + static_cast<uint32_t>(a.bytes.size());
    case FORM_DATA2: return 2 + 2;
    case FORM_STRING: return 2 + static_cast<uint32_t>(a.bytes.size()) + 1;
    default: return 2;
  }
}

// Offsets from at: the entry, its children and the null entry that ends them.
static uint32_t lay_out(const dwarf_builder *b, die *d, uint32_t at) {
  d->offset = at;
  d->length = 4 + 2 + 2 + 4;   // length, tag, AT_sibling
  for (const attr &a : d->attrs) d->length += attr_size(b, a);
  at += d->length;
  for (die *c : d->children) at = lay_out(b, c, at);
  if (d->has_list) at += NULL_ENTRY_SIZE;
  d->next = at;
  return at;
}

// The entry offset of a type index seen from s; 0 when no scope has it.
static uint32_t dwarf_fund_type(const scope *s, uint32_t index) {
  for (; s; s = s->outer) {
    auto found = s->entries.find(index);
    if (found != s->entries.end()) return found->second->offset;
  }
  return 0;
}

static void emit_attr(dwarf_builder *b, attr *a) {
  if (a->type_scope) {
    uint32_t offset = dwarf_fund_type(a->type_scope, a->type_index);
    if (a->patch >= 0)
      elf_put32(a->bytes.data() + a->patch, offset, b->big);
    else
      a->value = offset;
  }
  put16(b, &b->debug, a->code);
  switch (a->code & 0xF) {
    case FORM_ADDR: put_address(b, &b->debug, a->value); break;
    case FORM_REF:
    case FORM_DATA4: put32(b, &b->debug, a->value); break;
    case FORM_DATA2: put16(b, &b->debug, a->value); break;
    case FORM_BLOCK2: put16(b, &b->debug, static_cast<uint32_t>(a->bytes.size())); break;
    case FORM_BLOCK4: put32(b, &b->debug, static_cast<uint32_t>(a->bytes.size())); break;
    default: break;
  }
  b->debug.insert(b->debug.end(), a->bytes.begin(), a->bytes.end());
  if ((a->code & 0xF) == FORM_STRING) put8(&b->debug, 0);
}

static void emit_null(dwarf_builder *b) {
  put32(b, &b->debug, NULL_ENTRY_SIZE);
  put16(b, &b->debug, 0);
}

static void emit(dwarf_builder *b, die *d) {
  put32(b, &b->debug, d->length);
  put16(b, &b->debug, d->tag);
  put16(b, &b->debug, AT_SIBLING);
  put32(b, &b->debug, d->next);
  for (attr &a : d->attrs) emit_attr(b, &a);
  for (die *c : d->children) emit(b, c);
  if (d->has_list) emit_null(b);
}

/* ---- Types ---- */

static const type_rec *record_in(const scope *s, uint32_t index) {
  for (; s; s = s->outer) {
    auto found = s->records.find(index);
    if (found != s->records.end()) return found->second;
  }
  return nullptr;
}

static body_reader reader_of(const type_rec *r) {
  return {type_body(r), type_body(r) + r->length};
}

// The body's name and kind letter; the reader stands after the letter.
static uint8_t read_head(body_reader *in, const char **name) {
  *name = in->name();
  return in->p < in->end ? *in->p++ : 0;
}

// Every type index a body refers to.
static void body_references(const type_rec *r, std::vector<uint32_t> *out) {
  body_reader in = reader_of(r);
  while (in.p < in.end) {
    uint8_t c = *in.p;
    uint32_t v;
    if (c == BODY_TYPE_REF || c == BODY_NAME_REF) {
      const uint8_t *after = dwarf_read_number(in.p + 1, in.end, &v);
      if (!after) break;
      if (c == BODY_TYPE_REF) out->push_back(v);
      in.p = after;
    } else if (c > 0x80 && c <= 0x88) {
      const uint8_t *after = dwarf_read_number(in.p, in.end, &v);
      if (!after) break;
      in.p = after;
    } else {
      in.p++;
    }
  }
}

static die *enumeration_die(dwarf_builder *b, const char *name, body_reader in) {
  die *d = new_die(b, TAG_ENUMERATION, false);
  add_name(d, name);
  add_value(d, AT_BYTE_SIZE, b->offset_size);
  std::vector<uint8_t> list;
  while (in.p < in.end) {
    const char *literal = in.name();
    uint32_t value;
    if (!in.number(&value)) break;
    put32(b, &list, value);
    if (literal) list.insert(list.end(), literal, literal + strlen(literal));
    put8(&list, 0);
  }
  add_block(d, AT_ELEMENT_LIST, std::move(list));
  return d;
}

// A member's type: a bit field ('g': signed flag, width) becomes the
// fundamental type of a signed or unsigned integer with its size and
// offset in bits.
static void add_member_type(dwarf_builder *b, die *m, const scope *s, uint32_t type,
                            uint32_t *offset) {
  const type_rec *r = type >= FIRST_USER_TYPE ? record_in(s, type) : nullptr;
  const char *ignored;
  body_reader in = r ? reader_of(r) : body_reader{nullptr, nullptr};
  uint32_t is_signed, width;
  if (!r || read_head(&in, &ignored) != 'g' || !in.number(&is_signed) || !in.number(&width)) {
    add_type(m, s, type);
    return;
  }
  add_type(m, s, is_signed ? 16 : 17);
  add_value(m, AT_BIT_SIZE, width);
  add_value(m, AT_BIT_OFFSET, b->mau_bits ? *offset % b->mau_bits : 0);
  *offset = b->mau_bits ? *offset / b->mau_bits : 0;
}

static die *structure_die(dwarf_builder *b, const scope *s, uint16_t tag, const char *name,
                          body_reader in) {
  die *d = new_die(b, tag, true);
  add_name(d, name);
  uint32_t size = 0;
  in.number(&size);
  add_value(d, AT_BYTE_SIZE, (size * b->mau_bits + 7) / 8);
  while (in.p < in.end) {
    const char *member = in.name();
    uint32_t type, offset;
    if (!in.number(&type) || !in.number(&offset)) break;
    die *m = new_die(b, TAG_MEMBER, false);
    add_name(m, member);
    if (tag == TAG_STRUCTURE)
      add_member_type(b, m, s, type, &offset);
    else
      add_type(m, s, type);
    std::vector<uint8_t> location = {OP_CONST};
    put32(b, &location, offset);
    put8(&location, OP_ADD);
    add_block(m, AT_LOCATION, std::move(location));
    d->children.push_back(m);
  }
  return d;
}

static die *function_type_die(dwarf_builder *b, const scope *s, const char *name, body_reader in) {
  die *d = new_die(b, TAG_SUBROUTINE_TYPE, false);
  add_name(d, name);
  uint32_t first, result, third, count = 0;
  if (in.number(&first) && in.number(&result)) {
    add_type(d, s, result);
    if (in.number(&third)) in.number(&count);
  }
  for (uint32_t i = 0; i < count && in.p < in.end; i++) {
    uint32_t type;
    const uint8_t *after = dwarf_read_number(in.p + 1, in.end, &type);  // one byte passed over
    if (!after) break;
    in.p = after;
    die *p = new_die(b, TAG_FORMAL_PARAMETER, false);
    add_type(p, s, type);
    d->children.push_back(p);
  }
  d->has_list = !d->children.empty();
  return d;
}

static die *array_die(dwarf_builder *b, const scope *s, const char *name, body_reader in) {
  die *d = new_die(b, TAG_ARRAY, false);
  add_name(d, name);
  uint32_t element = 0, high = 0;
  if (in.number(&element)) in.number(&high);
  attr a(AT_SUBSCR_DATA);
  put8(&a.bytes, FMT_FT_C_C);
  put16(b, &a.bytes, FT_INDEX);
  put32(b, &a.bytes, 0);
  put32(b, &a.bytes, high);
  put8(&a.bytes, FMT_ET);
  if (element < FIRST_USER_TYPE) {
    put16(b, &a.bytes, AT_FUND_TYPE);
    put16(b, &a.bytes, element < TYPE_MAP_SIZE ? type_map[element] : 0);
  } else {
    put16(b, &a.bytes, AT_USER_DEF_TYPE);
    a.patch = static_cast<int32_t>(a.bytes.size());
    put32(b, &a.bytes, element);
    a.type_scope = s;
    a.type_index = element;
  }
  d->attrs.push_back(std::move(a));
  return d;
}

// The entry of a type record, filed in s; none for a kind without one.
static die *type_die(dwarf_builder *b, scope *s, const type_rec *r) {
  body_reader in = reader_of(r);
  const char *name;
  uint8_t kind = read_head(&in, &name);
  die *d = nullptr;
  uint32_t type;
  switch (kind) {
    case 'N': d = enumeration_die(b, name, in); break;
    case 'O':
    case 'P':
    case 'T':
      d = new_die(b, kind == 'T' ? TAG_TYPEDEF : TAG_POINTER, false);
      add_name(d, name);
      if (in.number(&type)) add_type(d, s, type);
      break;
    case 'S': d = structure_die(b, s, TAG_STRUCTURE, name, in); break;
    case 'U': d = structure_die(b, s, TAG_UNION, name, in); break;
    case 'X': d = function_type_die(b, s, name, in); break;
    case 'Z': d = array_die(b, s, name, in); break;
    default: return nullptr;
  }
  s->entries[r->index] = d;
  return d;
}

/* ---- Variables ---- */

static const EXPR *cell_value(const I3E_DBG_CELL *chain, int position) {
  for (int i = 1; chain && i < position; i++) chain = chain->next;
  return chain ? chain->value.expr : nullptr;
}

// The fields of a variable item: its variable's, each replaced by the cell
// of its line-information chain that holds a value.
static item_fields fields_of(const I3E_DBG_CELL *item) {
  const MUFOM *var = item->value.var;
  item_fields f = {static_cast<uint16_t>(var->attr1), var->attr_flags, var->attr2, var->user,
                   nullptr};
  if (const EXPR *e = cell_value(item->chain, 1); e && i3e_num_is_number(e->num.kind))
    f.type = i3e_num_get_ushort(&e->num);
  if (const EXPR *e = cell_value(item->chain, 2); e && i3e_num_is_number(e->num.kind))
    f.flags = i3e_num_get_ushort(&e->num);
  if (const EXPR *e = cell_value(item->chain, 3); e && i3e_num_is_number(e->num.kind))
    f.word = i3e_num_get_ulong(&e->num);
  if (const EXPR *e = cell_value(item->chain, 4)) f.expr = e;
  if (item->chain) f.extra = cell_value(item->chain, 5);
  return f;
}

// A list entry's static address: the first member of what its attribute
// record left over, relative to the module's sections until folded here,
// while the module's values still hold.
static bool static_address(const EXPR *rest, uint32_t *v) {
  if (number_of(rest, v)) return true;
  EXPR *list = i3e_expr_copy(rest);
  EXPR *value = expr_reduce_in_place(&list);
  bool folded = number_of(value, v);
  i3e_expr_free(value);
  i3e_expr_free(list);
  return folded;
}

// The location expression of a variable at address; false for a static
// variable whose address is not known.
static bool location_of(const dwarf_builder *b, const item_fields &f, const EXPR *address,
                        std::vector<uint8_t> *out) {
  if (f.flags & VAR_REGISTER) {
    put8(out, OP_REG);
    put32(b, out, f.word);
  } else if (f.flags & VAR_STACK) {
    put8(out, OP_BASEREG);
    put32(b, out, b->stack_register);
    put8(out, OP_CONST);
    put32(b, out, f.word);
    put8(out, OP_ADD);
  } else {
    uint32_t a;
    if (!static_address(address, &a)) return false;
    put8(out, OP_ADDR);
    put_address(b, out, a);
  }
  return true;
}

// A failed write of the location-list file: it is closed and removed first,
// so that the exit routine does not report it a second time (a close that
// fails reports it and ends the run itself).
[[noreturn]] static void loc_failed(dwarf_builder *b) {
  FILE *stream = b->loc;
  b->loc = nullptr;
  ofile_close_remove(stream);
  msg_print(MSG_F421, b->loc_name);
}

static void loc_write(dwarf_builder *b, const std::vector<uint8_t> &bytes) {
  if (!b->loc) b->loc = ofile_open_temp("qd", &b->loc_name);
  if (fwrite(bytes.data(), 1, bytes.size(), b->loc) != bytes.size() || ferror(b->loc)) loc_failed(b);
  b->loc_size += static_cast<uint32_t>(bytes.size());
}

struct list_entry {
  item_fields f;
  uint32_t address;
};

// Entries at one address whose flags differ only in the range bit and
// whose locations agree cancel each other.
static void cancel_pairs(std::vector<list_entry> *entries) {
  std::vector<bool> gone(entries->size(), false);
  for (size_t i = 0; i < entries->size(); i++) {
    const list_entry &a = (*entries)[i];
    for (size_t j = i + 1; j < entries->size() && (*entries)[j].address == a.address && !gone[i];
         j++) {
      const list_entry &c = (*entries)[j];
      if (!gone[j] && (a.f.flags ^ c.f.flags) == VAR_OPENS_RANGE && a.f.word == c.f.word)
        gone[i] = gone[j] = true;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < entries->size(); i++)
    if (!gone[i]) (*entries)[kept++] = (*entries)[i];
  entries->resize(kept);
}

// Writes the location list of a variable's entries; its offset in
// ".debug_loc_ext". An entry with the range bit opens a range with its
// location, the next entry closes it at its own address.
static uint32_t write_location_list(dwarf_builder *b, const std::vector<const I3E_DBG_CELL *> &items) {
  std::vector<list_entry> entries;
  for (const I3E_DBG_CELL *item : items) {
    list_entry e = {fields_of(item), 0};
    if (number_of(e.f.expr, &e.address)) entries.push_back(e);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const list_entry &x, const list_entry &y) { return x.address < y.address; });
  cancel_pairs(&entries);
  std::vector<uint8_t> list;
  const list_entry *open = nullptr;
  for (const list_entry &e : entries) {
    std::vector<uint8_t> location;
    if (open && e.address != open->address && location_of(b, open->f, open->f.extra, &location)) {
      put_address(b, &list, open->address);
      put_address(b, &list, e.address);
      put16(b, &list, static_cast<uint32_t>(location.size()));
      list.insert(list.end(), location.begin(), location.end());
    }
    open = (e.f.flags & VAR_OPENS_RANGE) ? &e : nullptr;
  }
  put_address(b, &list, 0);
  put_address(b, &list, 0);
  uint32_t offset = b->loc_size;
  loc_write(b, list);
  return offset;
}

struct variable {
  const I3E_DBG_CELL *base = nullptr;           // the first item that is no list entry
  std::vector<const I3E_DBG_CELL *> entries;   // its location-list entries
};

// The variables of a kind-3 group, collected by name in the order met.
static std::vector<variable> collect_variables(const I3E_DBG_BLOCK *group) {
  std::vector<variable> vars;
  std::unordered_map<std::string, size_t> by_name;
  for (const I3E_DBG_CELL *item = group->first.cell; item; item = item->next) {
    if (!item->value.var) continue;
    const char *name = item->value.var->name;
    size_t at = vars.size();
    if (name) {
      auto found = by_name.emplace(name, at);
      at = found.first->second;
    }
    if (at == vars.size()) vars.emplace_back();
    variable &v = vars[at];
    if (fields_of(item).flags & VAR_LIST_ENTRY)
      v.entries.push_back(item);
    else if (!v.base)
      v.base = item;
  }
  return vars;
}

static void variable_dies(dwarf_builder *b, const scope *s, const I3E_DBG_BLOCK *group, die *parent) {
  for (const variable &v : collect_variables(group)) {
    const I3E_DBG_CELL *first = v.base ? v.base : v.entries.front();
    item_fields f = fields_of(first);
    uint16_t tag = f.flags == 0                ? TAG_GLOBAL_VARIABLE
                   : (f.flags & VAR_PARAMETER) ? TAG_FORMAL_PARAMETER
                                               : TAG_LOCAL_VARIABLE;
    die *d = new_die(b, tag, false);
    add_name(d, first->value.var->name);
    add_type(d, s, f.type);
    if (!v.entries.empty()) {
      add_value(d, AT_LOC_LIST, write_location_list(b, v.entries));
    } else {
      std::vector<uint8_t> location;
      if (location_of(b, f, f.expr, &location)) add_block(d, AT_LOCATION, std::move(location));
    }
    parent->children.push_back(d);
  }
}

/* ---- Blocks ---- */

static bool is_block(const I3E_DBG_BLOCK *g) { return i3e_dbg_kind(g) == DBG_KIND_BLOCK; }
static bool is_line_block(const I3E_DBG_BLOCK *g) { return is_block(g) && (g->kind & DB_LINS); }
static bool is_asm_block(const I3E_DBG_BLOCK *g) {
  return is_block(g) && !(g->kind & DB_LINS) && (g->kind & DB_ASMD);
}
static bool is_function(const I3E_DBG_BLOCK *g) { return is_block(g) && !(g->kind & (DB_LINS | DB_ASMD)); }

static void file_types(const I3E_DBG_BLOCK *group, std::map<uint32_t, const type_rec *> *into) {
  for (const I3E_DBG_CELL *item = group->first.cell; item; item = item->next)
    if (const type_rec *r = static_cast<const type_rec *>(item->value.type)) into->emplace(r->index, r);
}

// A new scope in s holding the kind-1 groups among block's children.
static scope *scope_of(dwarf_builder *b, const scope *outer, const I3E_DBG_BLOCK *block) {
  b->scopes.push_back({outer, {}, {}});
  scope *s = &b->scopes.back();
  for (const I3E_DBG_BLOCK *c = block->first.block; c; c = c->next)
    if (i3e_dbg_kind(c) == 1) file_types(c, &s->records);
  return s;
}

// Entries for the records filed in s, in the order of their groups.
static void own_type_dies(dwarf_builder *b, scope *s, const I3E_DBG_BLOCK *block, die *parent) {
  for (const I3E_DBG_BLOCK *c = block->first.block; c; c = c->next) {
    if (i3e_dbg_kind(c) != 1) continue;
    for (const I3E_DBG_CELL *item = c->first.cell; item; item = item->next) {
      const type_rec *r = static_cast<const type_rec *>(item->value.type);
      if (!r || s->entries.count(r->index)) continue;
      if (die *d = type_die(b, s, r)) parent->children.push_back(d);
    }
  }
}

// The value of the last entry of a block's expression list.
static bool last_list_value(const I3E_DBG_BLOCK *block, uint32_t *v) {
  const I3E_DBG_CELL *last = block->cells;
  while (last && last->next) last = last->next;
  return last && number_of(last->value.expr, v);
}

static bool is_type_marker(const I3E_DBG_CELL *cell) {
  return cell->value.expr && cell->value.expr->op.kind == EXPR_TYPE_REF;
}

// The function type a block's expression list names, or 0.
static uint32_t function_type_index(const I3E_DBG_BLOCK *block) {
  for (const I3E_DBG_CELL *cell = block->cells; cell; cell = cell->next)
    if (is_type_marker(cell)) return cell->value.expr->op.index;
  return 0;
}

// A function's first address: the fourth entry of its list, or the fifth
// when the fourth is a further marker of its type (0, 16, T, T, start), as
// the IEEE 695 writer reads the list.
static bool function_low(const I3E_DBG_BLOCK *block, uint32_t *v) {
  const I3E_DBG_CELL *cell = block->cells;
  for (int i = 1; cell && i < 4; i++) cell = cell->next;
  if (cell && is_type_marker(cell)) cell = cell->next;
  return cell && number_of(cell->value.expr, v);
}

static void widen(unit_state *u, uint32_t low, uint32_t high) {
  u->low = u->has_range ? std::min(u->low, low) : low;
  u->high = u->has_range ? std::max(u->high, high) : high;
  u->has_range = true;
}

static void function_die(dwarf_builder *b, const scope *outer, const I3E_DBG_BLOCK *block,
                         die *parent, unit_state *u) {
  die *d = new_die(b, (block->kind & DB_GLOB) ? TAG_GLOBAL_SUBROUTINE : TAG_SUBROUTINE, true);
  scope *s = scope_of(b, outer, block);
  add_name(d, block->name);
  if (const type_rec *r = record_in(s, function_type_index(block))) {
    body_reader in = reader_of(r);
    const char *name;
    uint32_t first, result;
    if (read_head(&in, &name) == 'X' && in.number(&first) && in.number(&result)) add_type(d, s, result);
  }
  uint32_t low, last;
  if (function_low(block, &low) && last_list_value(block, &last)) {
    add_value(d, AT_LOW_PC, low);
    add_value(d, AT_HIGH_PC, last + 1);
    widen(u, low, last + 1);
  }
  own_type_dies(b, s, block, d);
  for (const I3E_DBG_BLOCK *c = block->first.block; c; c = c->next) {
    if (i3e_dbg_kind(c) == 3)
      variable_dies(b, s, c, d);
    else if (is_function(c))
      function_die(b, s, c, d, u);
  }
  parent->children.push_back(d);
}

// A line-number block and the ones inside it: one source file each.
static void read_lines(const I3E_DBG_BLOCK *block, unit_state *u) {
  u->files.push_back({block->name ? block->name : "", u->lines.size()});
  for (const I3E_DBG_BLOCK *c = block->first.block; c; c = c->next) {
    if (i3e_dbg_kind(c) == 4) {
      for (const I3E_DBG_K4 *k = c->first.k4; k; k = k->next)
        u->lines.push_back({k->word, i3e_num_get_ulong(&k->number)});
    } else if (is_line_block(c)) {
      read_lines(c, u);
    }
  }
}

// An assembler block's code sections widen the unit's range.
static void read_asm_ranges(const I3E_DBG_BLOCK *block, unit_state *u) {
  for (const I3E_DBG_BLOCK *c = block->first.block; c; c = c->next) {
    if (i3e_dbg_kind(c) != 6) continue;
    for (const I3E_DBG_K6 *k = c->first.k6; k; k = k->next) {
      uint32_t start, length;
      if (k->sect_type == 1 && number_of(k->start, &start) && number_of(k->end, &length))
        widen(u, start, start + length + 1);
    }
  }
}

/* ---- Line data of a unit ---- */

// ".line", ".debug_sfnames" and ".debug_srcinfo" of a unit with line
// entries, and the attributes that point at them.
static void write_unit_lines(dwarf_builder *b, const unit_state &u, die *unit) {
  if (u.lines.empty()) return;
  uint32_t line_offset = b->line_base + static_cast<uint32_t>(b->line.size());
  size_t start = b->line.size();
  uint32_t base = u.lines.front().address;
  uint32_t end = u.has_range ? u.high : u.lines.back().address;
  put32(b, &b->line, 0);                       // length, below
  put32(b, &b->line, base);
  for (const line_entry &e : u.lines) {
    put32(b, &b->line, e.line);
    put16(b, &b->line, NO_POSITION);
    put32(b, &b->line, e.address - base);
  }
  put32(b, &b->line, 0);
  put16(b, &b->line, NO_POSITION);
  put32(b, &b->line, end - base);
  patch32(b, &b->line, start, static_cast<uint32_t>(b->line.size() - start));

  uint32_t first_name = static_cast<uint32_t>(b->sfnames.size());
  uint32_t srcinfo = static_cast<uint32_t>(b->srcinfo.size());
  put32(b, &b->srcinfo, line_offset);
  put32(b, &b->srcinfo, first_name);
  put32(b, &b->srcinfo, u.has_range ? u.low : base);
  put32(b, &b->srcinfo, end);
  put32(b, &b->srcinfo, END_OF_UNIT);
  for (const source_file &f : u.files) {
    put32(b, &b->srcinfo, LINE_HEADER_SIZE + LINE_ENTRY_SIZE * static_cast<uint32_t>(f.first_entry));
    put32(b, &b->srcinfo, static_cast<uint32_t>(b->sfnames.size()) - first_name);
    b->sfnames.insert(b->sfnames.end(), f.name, f.name + strlen(f.name) + 1);
  }
  put32(b, &b->srcinfo, END_OF_UNIT);

  add_value(unit, AT_STMT_LIST, line_offset);
  add_value(unit, AT_SFNAMES, first_name);
  add_value(unit, AT_SRCINFO, srcinfo);
}

/* ---- Compilation units ---- */

// The global types that the unit's types, functions and variables refer
// to, followed through the records they refer to, in index order.
static std::vector<const type_rec *> referenced_globals(dwarf_builder *b, const I3E_DBG_BLOCK *unit) {
  std::vector<uint32_t> work;
  std::vector<const I3E_DBG_BLOCK *> blocks = {unit};
  std::map<uint32_t, const type_rec *> own;
  while (!blocks.empty()) {
    const I3E_DBG_BLOCK *block = blocks.back();
    blocks.pop_back();
    if (is_function(block) && block != unit) work.push_back(function_type_index(block));
    for (const I3E_DBG_BLOCK *c = block->first.block; c; c = c->next) {
      if (i3e_dbg_kind(c) == 1) {
        file_types(c, &own);
        for (const I3E_DBG_CELL *item = c->first.cell; item; item = item->next)
          if (const type_rec *r = static_cast<const type_rec *>(item->value.type)) body_references(r, &work);
      } else if (i3e_dbg_kind(c) == 3) {
        for (const I3E_DBG_CELL *item = c->first.cell; item; item = item->next)
          if (item->value.var) work.push_back(fields_of(item).type);
      } else if (is_function(c)) {
        blocks.push_back(c);
      }
    }
  }
  std::set<uint32_t> seen;
  std::map<uint32_t, const type_rec *> found;
  while (!work.empty()) {
    uint32_t index = work.back();
    work.pop_back();
    if (index < FIRST_USER_TYPE || !seen.insert(index).second) continue;
    const type_rec *r = nullptr;
    if (auto o = own.find(index); o != own.end()) {
      r = o->second;
    } else if (auto g = b->globals->records.find(index); g != b->globals->records.end()) {
      r = g->second;
      found.emplace(index, r);
    }
    if (r) body_references(r, &work);
  }
  std::vector<const type_rec *> out;
  for (const auto &entry : found) out.push_back(entry.second);
  return out;
}

static die *unit_die(dwarf_builder *b, const I3E_DBG_BLOCK *block) {
  die *d = new_die(b, TAG_COMPILE_UNIT, true);
  scope *s = scope_of(b, b->globals, block);
  for (const type_rec *r : referenced_globals(b, block))
    if (die *t = type_die(b, s, r)) d->children.push_back(t);
  own_type_dies(b, s, block, d);
  unit_state u;
  for (const I3E_DBG_BLOCK *c = block->first.block; c; c = c->next) {
    if (i3e_dbg_kind(c) == 3) {
      variable_dies(b, s, c, d);
    } else if (is_line_block(c)) {
      if (!u.name) u.name = c->name;
      read_lines(c, &u);
    } else if (is_asm_block(c)) {
      read_asm_ranges(c, &u);
    } else if (is_function(c)) {
      function_die(b, s, c, d, &u);
    }
  }
  add_name(d, u.name);
  write_unit_lines(b, u, d);
  if (u.has_range) {
    add_value(d, AT_LOW_PC, u.low);
    add_value(d, AT_HIGH_PC, u.high);
  }
  return d;
}

/* ---- Interface ---- */

dwarf_builder *dwarf_new(uint32_t address_size, uint32_t offset_size, uint32_t mau_bits,
                         uint32_t stack_register, int byte_order, elf_writer *writer) {
  dwarf_builder *b = new dwarf_builder;
  b->addr_width = address_size > 2 ? 4 : 2;
  b->offset_size = offset_size;
  b->mau_bits = mau_bits;
  b->stack_register = stack_register;
  b->big = byte_order != 'L';
  b->writer = writer;
  b->line_base = elf_named_length(writer, ".line");
  return b;
}

void dwarf_free(dwarf_builder *b) {
  if (b->loc) ofile_close_remove(b->loc);
  free(b->loc_name);
  delete b;
}

void dwarf_build(dwarf_builder *b, const I3E_DBG_BLOCK *module) {
  if (module) {
    b->globals = scope_of(b, nullptr, module);
    for (const I3E_DBG_BLOCK *c = module->first.block; c; c = c->next)
      if (is_block(c)) b->units.push_back(unit_die(b, c));
  }
  uint32_t at = 0;
  for (die *u : b->units) at = lay_out(b, u, at);
  for (die *u : b->units) emit(b, u);
  elf_write_section(b->writer, ".debug", b->debug.data(), static_cast<uint32_t>(b->debug.size()));
}

void dwarf_emit_line(dwarf_builder *b) {
  if (!b->line.empty())
    elf_add_named_data(b->writer, ".line", b->line.data(), static_cast<uint32_t>(b->line.size()));
  b->line.clear();
}

static void emit_buffer(dwarf_builder *b, const char *name, std::vector<uint8_t> *bytes) {
  if (!bytes->empty())
    elf_write_section(b->writer, name, bytes->data(), static_cast<uint32_t>(bytes->size()));
  bytes->clear();
}

void dwarf_emit_sfnames(dwarf_builder *b) { emit_buffer(b, ".debug_sfnames", &b->sfnames); }

void dwarf_emit_srcinfo(dwarf_builder *b) { emit_buffer(b, ".debug_srcinfo", &b->srcinfo); }

void dwarf_emit_loc_ext(dwarf_builder *b) {
  if (!b->loc) return;
  if (fflush(b->loc) != 0 || fseek(b->loc, 0, SEEK_SET) != 0) loc_failed(b);
  std::vector<uint8_t> bytes(b->loc_size);
  if (fread(bytes.data(), 1, bytes.size(), b->loc) != bytes.size()) loc_failed(b);
  emit_buffer(b, ".debug_loc_ext", &bytes);
  ofile_close_remove(b->loc);
  b->loc = nullptr;
}
