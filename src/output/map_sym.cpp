/*
 * The map's symbol lists. Each symbol entered while a module's values are
 * given becomes an entry of the list of its address space; the lists live
 * in a tree ordered by space name from the first entry of a module until
 * they are written at the end of its external part, then all is freed.
 */
#include "output/map_sym.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/qor_query.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exp.h"
#include "output/map.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/qd_label.h"
#include "support/alloc.h"
#include "support/avl.h"
#include "support/interrupt.h"
#include "support/strfmt.h"
#include "support/vec.h"

constexpr uint32_t ENTRIES_FIRST = 32;
constexpr int64_t ENTRIES_GROWTH = 64;
constexpr uint16_t SYMBOL_GLOBAL = 0x100;   // in the symbol's flag word
constexpr const char *NO_SPACE = "undefined";

namespace {

enum symbol_kind : uint32_t {
  SYMBOL_PLAIN = 0,
  SYMBOL_WITH_BITS = 1,
  SYMBOL_UNRESOLVED = 2,
  SYMBOL_IS_GLOBAL = 3,
};

struct symbol_entry {
  char *name;                   // own copy
  uint32_t address;
  uint32_t bits;                // bit offset, for kind SYMBOL_WITH_BITS
  MUFOM *symbol;
  uint32_t kind;                // symbol_kind
};

struct space_list {
  char *space;                  // own copy
  uint32_t longest;             // length of the longest entry name
  VECTOR *entries;              // symbol_entry
};

struct map_sym_state {
  AVL_NODE *space_lists = nullptr;   // space_list by space name
};

}  // namespace

static map_sym_state st;

static int compare_lists(const space_list *key, const space_list *list) { return std::strcmp(key->space, list->space); }

/* ---- Entering ---- */

static uint32_t log2_of(uint32_t v) {
  uint32_t k = 0;
  while (v > 1) v >>= 1, k++;
  return k;
}

static qor_mapping *mapping_holding(qor_mapping *first, const I3E_NUMBER *address) {
  for (qor_mapping *m = first; m && address; m = qor_next_mapping(m))
    if (qor_mapping_contains(m, address)) return m;
  return nullptr;
}

// The name of the space that the amode's mapping holding the address (its
// first mapping without an address or when none holds it) leads to.
static std::string space_of(uint16_t amode, const I3E_NUMBER *address) {
  qor_amode *m = qor_amode_by_index(amode);
  if (!m) return NO_SPACE;
  qor_mapping *first = qor_amode_mappings(m);
  qor_mapping *item = mapping_holding(first, address);
  if (!item) item = first;
  qor_mapping *to_space = item ? qor_chain_find_kind(item, QOR_KIND_SPACE) : nullptr;
  qor_space *space = to_space ? qor_mapping_space(to_space) : nullptr;
  return space ? qor_space_name(space) : NO_SPACE;
}

static space_list *list_of(const std::string &space) {
  space_list key{const_cast<char *>(space.c_str()), 0, nullptr};
  auto compare = avl_compare_as<space_list, space_list, compare_lists>;
  if (auto *found = static_cast<space_list *>(avl_find(st.space_lists, &key, compare))) return found;
  auto *list = static_cast<space_list *>(alloc_zeroed(sizeof(space_list)));
  list->space = alloc_text(space.c_str());
  list->entries = vec_create(ENTRIES_FIRST);
  if (!list->entries) msg_print(MSG_F411);
  st.space_lists = avl_insert(st.space_lists, list, compare);
  return list;
}

static void append(space_list *list, symbol_entry *e) {
  if (vec_count(list->entries) >= list->entries->capacity && vec_grow(list->entries, ENTRIES_GROWTH) != 0)
    msg_print(MSG_F411);
  if (vec_append(list->entries, e) != 0) msg_print(MSG_F411);
  list->longest = std::max(list->longest, static_cast<uint32_t>(std::strlen(e->name)));
}

// The value in the space's units: a bit offset when the space counts in
// larger units than the symbol, else the address carried to the space (a
// size stays as it is).
static void split_value(symbol_entry *e, const MUFOM *sym, const I3E_NUMBER &value) {
  uint16_t amode = static_cast<uint16_t>(sym->attr2 & 0xF);
  qor_amode *m = qor_amode_by_index(amode);
  uint32_t symbol_mau = sym->attr2 >> 4 ? sym->attr2 >> 4 : run.mau_bits;
  uint32_t space_mau = m && qor_amode_space_mau(m) ? qor_amode_space_mau(m) : run.mau_bits;
  int32_t k = static_cast<int32_t>(log2_of(symbol_mau));
  int32_t d = static_cast<int32_t>(log2_of(space_mau)) - k;
  uint32_t address = i3e_num_get_ulong(&value);
  if (d >= 1) {
    uint32_t below = d >= 32 ? address : address & ((1u << d) - 1);
    e->bits = k >= 32 ? 0 : below << k;
    e->address = d >= 32 ? 0 : address >> d;
    e->kind = SYMBOL_WITH_BITS;
    return;
  }
  I3E_NUMBER a = value;
  qor_mapping *item = lclabel_is_size(sym) ? nullptr : mapping_holding(m ? qor_amode_mappings(m) : nullptr, &a);
  if (item) qor_mapping_find_addr(&a, item, QOR_KIND_SPACE);
  e->address = i3e_num_get_ulong(&a);
  e->kind = sym->attr_flags & SYMBOL_GLOBAL ? SYMBOL_IS_GLOBAL : SYMBOL_PLAIN;
}

void map_note_symbol(MUFOM *sym) {
  auto *e = static_cast<symbol_entry *>(alloc_zeroed(sizeof(symbol_entry)));
  e->name = alloc_text(sym->name ? sym->name : "");
  e->symbol = sym;
  uint16_t amode = static_cast<uint16_t>(sym->attr2 & 0xF);
  if (sym->user) mufom_fold(sym->user, nullptr);
  if (sym->user && i3e_num_is_number(sym->user->num.kind)) {
    I3E_NUMBER value = sym->user->num;
    space_list *list = list_of(space_of(amode, &value));
    split_value(e, sym, value);
    append(list, e);
  } else {  // no value, or one that names something without a value
    e->kind = SYMBOL_UNRESOLVED;
    append(list_of(space_of(amode, nullptr)), e);
  }
}

/* ---- Writing ---- */

static int by_name(const symbol_entry *a, const symbol_entry *b) { return std::strcmp(a->name, b->name); }

static int by_address(const symbol_entry *a, const symbol_entry *b) {
  if (a->address != b->address) return a->address < b->address ? -1 : 1;
  return a->bits < b->bits ? -1 : a->bits > b->bits ? 1 : 0;
}

namespace {

struct layout {
  int width;                    // of one entry without its suffix
  int name_width;               // n: the name ends at the entry's column + n
  int digits;                   // of an address
};

}  // namespace

// The name right-aligned to end at n (a longer one cut to n after one
// blank), the address, then the suffix of the entry's kind.
static void put_entry(std::string &out, const symbol_entry *e, const layout &l) {
  size_t n = static_cast<size_t>(l.name_width);
  size_t length = std::strlen(e->name);
  if (length <= n) {
    out.append(n + 1 - length, ' ');
    out += e->name;
  } else {
    out += ' ';
    out.append(e->name, n);
  }
  str_appendf(out, " - 0x%0*lx", l.digits, static_cast<unsigned long>(e->address));
  if (e->kind == SYMBOL_WITH_BITS) str_appendf(out, ".%x", e->bits);
  if (e->kind == SYMBOL_UNRESOLVED) out += " Unresolved";
  if (e->kind == SYMBOL_IS_GLOBAL) out += " Global";
}

static VECTOR *sorted_copy(const VECTOR *entries, vec_compare_fn compare) {
  VECTOR *copy = vec_create(vec_count(entries) ? vec_count(entries) : 1);
  if (!copy || vec_copy(copy, entries, nullptr) != 0) msg_print(MSG_F411);
  vec_sort(copy, compare);
  return copy;
}

static void write_list(space_list *list, uint32_t longest) {
  const map_settings_rec *st = map_get_settings();
  int a = static_cast<int>(st->virtual_width);
  layout l;
  l.width = std::min(map.map_width / 2 - 4, 2 * a + static_cast<int>(longest) + 6);
  l.name_width = std::max(0, l.width - 6 - 2 * a);
  l.digits = 2 * a;
  std::fprintf(run.map_stream, " \nSymbols:  Space %s\n", list->space);
  std::fprintf(run.map_stream, "%*s    %*s\n", l.width, "Sorted on symbol", l.width, "Sorted on address");
  const char *dashes = "-----------------";
  std::fprintf(run.map_stream, "%*.*s    %*.*s\n", l.width, 16, dashes, l.width, 17, dashes);
  VECTOR *names = sorted_copy(list->entries, vec_compare_as<symbol_entry, by_name>);
  VECTOR *addresses = sorted_copy(list->entries, vec_compare_as<symbol_entry, by_address>);
  std::string line;
  for (uint32_t i = 0; i < vec_count(list->entries); i++) {
    interrupt_poll();  // a safe point per line
    line.clear();
    put_entry(line, vec_at<symbol_entry>(names, i), l);
    line += "    ";
    line.resize(static_cast<size_t>(std::max(0, l.width + 4)), ' ');  // the second column begins here
    put_entry(line, vec_at<symbol_entry>(addresses, i), l);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), run.map_stream);
  }
  vec_destroy(names);
  vec_destroy(addresses);
}

static void free_entry(void *item) {
  interrupt_poll();  // a safe point per symbol
  auto *e = static_cast<symbol_entry *>(item);
  std::free(e->name);
  std::free(e);
}

static void free_list(void *item) {
  auto *list = static_cast<space_list *>(item);
  vec_destroy_items(list->entries, free_entry);
  std::free(list->space);
  std::free(list);
}

void map_write_symbols() {
  if (run.map_stream && !st.space_lists) std::fputs(" \nSymbols:\n\tNone\n\n", run.map_stream);
  if (run.map_stream && st.space_lists) {
    uint32_t longest = 0;
    avl_walk_arg(st.space_lists, [](void *item, void *arg) {
      *static_cast<uint32_t *>(arg) = std::max(*static_cast<uint32_t *>(arg), static_cast<space_list *>(item)->longest);
    }, &longest);
    avl_walk_arg(st.space_lists, [](void *item, void *arg) {
      write_list(static_cast<space_list *>(item), *static_cast<uint32_t *>(arg));
    }, &longest);
  }
  st.space_lists = avl_free(st.space_lists, free_list);
}

void map_sym_reset() {
  avl_free(st.space_lists, free_list);
  st = {};
}
