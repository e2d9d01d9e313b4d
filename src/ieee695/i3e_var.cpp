/*
 * Variable names (a hash table of MUFOM chains), the N and X variables
 * handed out by name, and the section table of the module being written.
 * Sections are numbered by their slot in the table, from 1; slot 0 stays
 * empty and indexes are never reused while the table lives.
 */
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_var.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ieee695/i3e_low.h"
#include "support/alloc.h"
#include "support/mmi.h"
#include "support/vec.h"

#define I3E_FILE "i3e_var"

constexpr u32 NAME_BUCKETS = 1367;
constexpr u32 SECT_BUCKETS = 37;
constexpr u32 SECT_TABLE_CAPACITY = 100;

namespace {

struct i3e_var_state {
  MUFOM *name_table[NAME_BUCKETS] = {};
  int name_nocase = 0;
  u32 next_n_index = 32;
  u32 next_x_index = 32;
  VECTOR *sect_table = nullptr;
  // The section name table: 37 buckets at first, about four times as many
  // whenever the chains hold four names each on average (up to 65536: the
  // hash has 16 bits). Made at its first use, so that start-up allocates
  // nothing before the run's memory handler is in place.
  std::vector<I3E_SECTION *> sect_buckets;
  u32 sect_named = 0;  // sections in the name table
  u32 sect_record_size = sizeof(I3E_SECTION);
  i3e_sect_made_fn sect_made_hook = nullptr;
};

} // namespace

static i3e_var_state st;

// ---- names

static int name_char(char c) {
  int v = static_cast<signed char>(c);
  if (st.name_nocase && v >= 'a' && v <= 'z') v -= 'a' - 'A';
  return v;
}

static u32 name_bucket(const char *name) {
  u32 h = 0;
  for (; *name; name++) h = h * 4 + static_cast<u32>(name_char(*name));
  return h % NAME_BUCKETS;
}

static bool name_equal(const char *a, const char *b) {
  if (!st.name_nocase) return std::strcmp(a, b) == 0;
  for (; *a && *b; a++, b++) {
    if (name_char(*a) != name_char(*b)) return false;
  }
  return *a == *b;
}

static void name_link(MUFOM *var) {
  MUFOM *&head = st.name_table[name_bucket(var->name)];
  var->name_chain = head;
  head = var;
}

// The chain word that points at the first record of that name, or null.
static MUFOM **name_link_of(const char *name) {
  for (MUFOM **link = &st.name_table[name_bucket(name)]; *link; link = &(*link)->name_chain) {
    if (name_equal((*link)->name, name)) return link;
  }
  return nullptr;
}

MUFOM *i3e_name_get(const char *name) {
  if (MUFOM *var = i3e_name_find(name)) return var;
  MUFOM *var = i3e_mufom_alloc();
  var->name = alloc_text(name);
  name_link(var);
  return var;
}

MUFOM *i3e_name_find(const char *name) {
  MUFOM **link = name_link_of(name);
  return link ? *link : nullptr;
}

MUFOM *i3e_name_unlink(const char *name) {
  MUFOM **link = name_link_of(name);
  if (!link) return nullptr;
  MUFOM *var = *link;
  *link = var->name_chain;
  var->name_chain = nullptr;
  return var;
}

void i3e_name_rename(MUFOM *var, const char *name) {
  if (var->name) i3e_name_remove(var);
  var->name = alloc_text(name);
  name_link(var);
}

void i3e_name_set_nocase(int flag) { st.name_nocase = flag; }

void i3e_name_remove(MUFOM *var) {
  for (MUFOM **link = &st.name_table[name_bucket(var->name)]; *link; link = &(*link)->name_chain) {
    if (*link == var) {
      *link = var->name_chain;
      break;
    }
  }
  var->name_chain = nullptr;
  std::free(var->name);
  var->name = nullptr;
}

void i3e_names_reset(i3e_mufom_hook_fn fn) {
  for (MUFOM *&head : st.name_table) {
    while (MUFOM *var = head) {
      head = var->name_chain;
      var->name_chain = nullptr;
      if (fn) fn(var);
      std::free(var->name);
      var->name = nullptr;
      i3e_mufom_free(var);
    }
  }
  st.next_n_index = 32;
  st.next_x_index = 32;
}

// ---- N and X variables

static bool has_letter(const MUFOM *var, int letter) { return var->letter_code == i3e_letter_code(letter); }

MUFOM *i3e_var_name_n(const char *name, i3e_mufom_hook_fn hook) {
  MUFOM *var = i3e_name_get(name);
  if (has_letter(var, 'N') || has_letter(var, 'I')) return var;
  if (var->letter_code == 0) i3e_mufom_made(var, hook);
  i3e_var_make_n(var);
  return var;
}

MUFOM *i3e_var_name_x(const char *name, i3e_mufom_hook_fn hook) {
  MUFOM *var = i3e_name_get(name);
  if (var->letter_code != 0) return var;
  i3e_mufom_made(var, hook);
  i3e_var_make_x(var);
  return var;
}

i32 i3e_var_make_n(MUFOM *var) { return i3e_var_enter_next(var, 'N', &st.next_n_index); }

i32 i3e_var_make_x(MUFOM *var) { return i3e_var_enter_next(var, 'X', &st.next_x_index); }

u32 i3e_var_next_n() { return st.next_n_index++; }

// ---- sections

namespace {

struct sect_letters {
  u16 flags1, flags2, flags3, alignment;
};

// The effect of each letter A..Z: which flag word (1..3, 0 none) and bit.
struct letter_effect {
  u8 word;
  u16 bit;
};

constexpr letter_effect letter_effects[26] = {
    {1, 0x10},  {1, 0x40},  {2, 0x08}, {1, 0x400}, {2, 0x01}, {1, 0x100}, {1, 0x20}, // A-G
    {0, 0},     {1, 0x80},  {1, 0x200}, {0, 0},    {0, 0},    {2, 0x02},  {3, 0x01}, // H-N
    {2, 0x20},  {3, 0x02},  {2, 0x40}, {1, 0x02},  {2, 0x10}, {0, 0},     {2, 0x04}, // O-U
    {0, 0},     {1, 0x01},  {1, 0x04}, {0, 0},     {0, 0},                           // V-Z
};

} // namespace

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Letters of either case set flag bits; Y<digits> and Z set the alignment
// (a number above 65535 counts as 65535). Digits after Y belong to it; other
// digits, a Y without digits and any character that is not a letter are
// passed over.
static sect_letters parse_letters(const char *letters) {
  sect_letters out = {};
  for (const char *p = letters; *p; p++) {
    if (!is_letter(*p)) continue;
    int letter = *p & 31; // A = 1
    if (letter == 'Y' - '@') {
      if (!is_digit(p[1])) continue;
      u32 value = 0; // held below 0x10000 so that a long number cannot wrap
      for (; is_digit(p[1]); p++) {
        value = value * 10 + static_cast<u32>(p[1] - '0');
        if (value > 0xFFFF) value = 0xFFFF;
      }
      out.alignment = static_cast<u16>(value);
      if (value == 1) out.flags1 |= 0x08;
    } else if (letter == 'Z' - '@') {
      out.flags1 |= 0x08;
      out.alignment = 1;
    } else {
      const letter_effect &e = letter_effects[letter - 1];
      u16 *word[4] = {nullptr, &out.flags1, &out.flags2, &out.flags3};
      if (e.word) *word[e.word] |= e.bit;
    }
  }
  return out;
}

static u32 sect_bucket(const char *name) {
  u16 h = 0;
  for (; *name; name++) {
    h = static_cast<u16>((h << 4) + static_cast<signed char>(*name));
    u16 g = h & 0xF000;
    if (g) h = static_cast<u16>(h ^ (g >> 12) ^ g);
  }
  return h % static_cast<u32>(st.sect_buckets.size());
}

static I3E_SECTION *&sect_head(const char *name) {
  if (st.sect_buckets.empty()) st.sect_buckets.assign(SECT_BUCKETS, nullptr);
  return st.sect_buckets[sect_bucket(name)];
}

static void sect_enter(I3E_SECTION *s) {
  I3E_SECTION *&head = sect_head(s->name);
  s->hash_next = head;
  head = s;
}

// One more name in the table, which may then take more buckets.
static void sect_count_name() {
  if (++st.sect_named <= 4 * st.sect_buckets.size() || st.sect_buckets.size() > 0x10000) return;
  std::vector<I3E_SECTION *> names;
  for (I3E_SECTION *head : st.sect_buckets)
    for (I3E_SECTION *s = head; s; s = s->hash_next) names.push_back(s);
  st.sect_buckets.assign(4 * st.sect_buckets.size() + 1, nullptr);
  for (I3E_SECTION *s : names) sect_enter(s);
}

static void sect_table_open() {
  if (st.sect_table) return;
  st.sect_table = vec_create(SECT_TABLE_CAPACITY);
  if (!st.sect_table || vec_set(st.sect_table, 0, nullptr) != 0) i3e_out_of_memory();
}

static I3E_SECTION *sect_lookup(const char *name) {
  for (I3E_SECTION *s = sect_head(name); s; s = s->hash_next) {
    if (std::strcmp(s->name, name) == 0) return s;
  }
  return nullptr;
}

static bool letters_differ(const I3E_SECTION *s, const sect_letters &l) {
  return s->type_flags1 != l.flags1 || s->type_flags2 != l.flags2 || s->type_flags3 != l.flags3 ||
         s->alignment != l.alignment;
}

u16 i3e_sect_define(const char *name, const char *letters, int *status) {
  sect_letters l = letters ? parse_letters(letters) : sect_letters{};
  int result = 1;
  I3E_SECTION *s = name ? sect_lookup(name) : nullptr;
  if (s) {
    result = letters && letters_differ(s, l) ? 2 : 0;
  } else {
    sect_table_open();
    if (vec_count(st.sect_table) > 0xFFFF) {  // no index is left for it
      if (status) *status = 3;
      return 0;
    }
    s = static_cast<I3E_SECTION *>(mmi_calloc(st.sect_record_size));
    if (!s) i3e_out_of_memory();
    s->name = alloc_text(name);
    s->boundary = 1;
    s->type_flags1 = l.flags1;
    s->type_flags2 = l.flags2;
    s->type_flags3 = l.flags3;
    s->alignment = l.alignment;
    s->index = static_cast<u16>(vec_count(st.sect_table));
    if (vec_append(st.sect_table, s) != 0) i3e_out_of_memory();
    if (name) {
      sect_enter(s);
      sect_count_name();
    }
    if (st.sect_made_hook) st.sect_made_hook(s->index);
  }
  if (status) *status = result;
  return s->index;
}

u16 i3e_sect_find(const char *name) {
  I3E_SECTION *s = name ? sect_lookup(name) : nullptr;
  return s ? s->index : 0;
}

I3E_SECTION *i3e_sect_get(u32 index) {
  return index < vec_count(st.sect_table) ? vec_at<I3E_SECTION>(st.sect_table, index) : nullptr;
}

u32 i3e_sect_count() { return st.sect_table ? vec_count(st.sect_table) : 1; }

void i3e_sect_free_all() {
  for (u32 i = 1; i < vec_count(st.sect_table); i++) {
    I3E_SECTION *s = vec_at<I3E_SECTION>(st.sect_table, i);
    if (!s) continue;
    std::free(s->name);
    mmi_free(s, st.sect_record_size);
  }
  if (st.sect_table) {
    vec_clear(st.sect_table);
    vec_set(st.sect_table, 0, nullptr);
  }
  st.sect_buckets.assign(SECT_BUCKETS, nullptr);
  st.sect_named = 0;
}

void i3e_sect_set_hooks(u32 record_size, i3e_sect_made_fn made, void *) {
  st.sect_record_size = record_size > sizeof(I3E_SECTION) ? record_size : sizeof(I3E_SECTION);
  st.sect_made_hook = made;
}

I3E_SECTION *i3e_sect_unlink(const char *name) {
  for (I3E_SECTION **link = &sect_head(name); *link; link = &(*link)->hash_next) {
    I3E_SECTION *s = *link;
    if (std::strcmp(s->name, name) != 0) continue;
    *link = s->hash_next;
    s->hash_next = nullptr;
    st.sect_named--;
    return s;
  }
  return nullptr;
}

// A stored name with an at sign stands for a family: for an O section the
// part after its last at sign is the name sought; for a J section the part
// before its first at sign must begin the name sought.
static bool qualified_match(const I3E_SECTION *s, const char *name) {
  const char *at = std::strchr(s->name, '@');
  if (!at || std::strchr(name, '@')) return std::strcmp(s->name, name) == 0;
  if (s->type_flags2 & 0x20) return std::strcmp(std::strrchr(s->name, '@') + 1, name) == 0;
  if (s->type_flags1 & 0x200) {
    size_t prefix = static_cast<size_t>(at - s->name);
    return std::strncmp(s->name, name, prefix) == 0;
  }
  return std::strcmp(s->name, name) == 0;
}

u16 i3e_sect_find_qualified(const char *name) {
  for (u32 i = 1; i < vec_count(st.sect_table); i++) {
    I3E_SECTION *s = vec_at<I3E_SECTION>(st.sect_table, i);
    if (s && s->name && qualified_match(s, name)) return s->index;
  }
  return 0;
}

// The records go with their blocks (i3e_all1_reset): only what the tables
// own is freed here.
void i3e_var_reset() {
  for (MUFOM *head : st.name_table)
    for (MUFOM *var = head; var; var = var->name_chain) std::free(var->name);
  i3e_sect_free_all();
  vec_destroy(st.sect_table);
  st = {};
}
