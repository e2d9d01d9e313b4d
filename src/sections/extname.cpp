/*
 * The global external-name table: one record per name, shared by the
 * type-definition blocks of every module, kept until the program ends. Its
 * buckets are chosen from the full 32-bit name hash, whose low 7 bits are
 * extname_hash; the bucket count starts at 128 and doubles as the table
 * fills, so lookups stay short however many names the modules bring.
 * Also the members of value lists and the coders of numbers in byte buffers.
 */
#include "sections/extname.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "support/alloc.h"

constexpr u32 FIRST_BUCKETS = 128;

namespace {

struct extname_state {
  std::vector<MUFOM *> buckets;  // chains linked through name_chain, newest first
  u32 entries = 0;
};

extname_state st;

}  // namespace

static u32 full_hash(const char *name) {
  u32 h = 0;
  for (; *name; name++) h = h * 4 + static_cast<u32>(static_cast<i32>(static_cast<signed char>(*name)));
  return h;
}

u32 extname_hash(const char *name) { return full_hash(name) & (FIRST_BUCKETS - 1); }

static MUFOM *&bucket_of(const char *name) {
  if (st.buckets.empty()) st.buckets.assign(FIRST_BUCKETS, nullptr);
  return st.buckets[full_hash(name) & (st.buckets.size() - 1)];
}

MUFOM *extname_lookup(const char *name) {
  if (st.buckets.empty()) return nullptr;
  for (MUFOM *e = bucket_of(name); e; e = e->name_chain)
    if (std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

// Doubles the buckets once there are as many entries as buckets; each
// chain keeps its order.
static void grow() {
  std::vector<MUFOM *> old(st.buckets.size() * 2, nullptr);
  old.swap(st.buckets);
  for (MUFOM *head : old) {
    std::vector<MUFOM *> chain;
    for (MUFOM *e = head; e; e = e->name_chain) chain.push_back(e);
    for (auto e = chain.rbegin(); e != chain.rend(); ++e) {
      MUFOM *&b = bucket_of((*e)->name);
      (*e)->name_chain = b;
      b = *e;
    }
  }
}

MUFOM *extname_lookup_or_add(const char *name) {
  if (MUFOM *e = extname_lookup(name)) return e;
  if (st.entries >= st.buckets.size()) grow();
  MUFOM *e = i3e_mufom_new();
  e->name = alloc_text(name);
  i3e_var_make_n(e);
  MUFOM *&b = bucket_of(name);
  e->name_chain = b;
  b = e;
  st.entries++;
  return e;
}

void extname_reset() {
  for (MUFOM *head : st.buckets)
    for (MUFOM *e = head, *next; e; e = next) {
      next = e->name_chain;
      e->name_chain = nullptr;
      std::free(e->name);  // the copy lookup_or_add gave it
      e->name = nullptr;
    }
  st = extname_state{};
}

/* ---- Value lists ---- */

static bool is_list(const EXPR *e) { return i3e_expr_kind(e) == EXPR_NOP; }

// A member that is not a number is folded against the library's table.
static EXPR *member(EXPR *e) {
  if (!i3e_num_is_number(i3e_expr_kind(e))) i3e_expr_fold(e, var_value_expr, i3e_low.mufom_pages);
  return e;
}

EXPR *expr_reduce(EXPR *list) {
  if (!list) return nullptr;
  if (!is_list(list)) return member(list);
  for (EXPR **slot : {&list->op.a, &list->op.b}) {
    if (!*slot) continue;
    EXPR *r = expr_reduce(*slot);
    if (r != *slot) return r;  // a member from further down
    if (!is_list(r)) {
      *slot = nullptr;  // the operand was the member itself
      return r;
    }
    i3e_expr_release(r);  // an emptied list node
    *slot = nullptr;
  }
  return list;
}

EXPR *expr_reduce_in_place(EXPR **slot) {
  EXPR *e = *slot;
  if (!e) return nullptr;
  if (!is_list(e)) {
    *slot = nullptr;
    return member(e);
  }
  EXPR *r = expr_reduce_in_place(&e->op.a);
  if (!r) r = expr_reduce_in_place(&e->op.b);
  if (!e->op.a && !e->op.b) {
    i3e_expr_release(e);
    *slot = nullptr;
  }
  return r;
}

/* ---- Numbers in byte buffers ---- */

template <class T> static T read_number(const u8 **cursor) {
  u8 first = *(*cursor)++;
  if (first < 0x80) return first;
  T v = 0;
  for (int n = first - 0x80; n > 0; n--) v = static_cast<T>((v << 8) | *(*cursor)++);
  return v;
}

u16 ieee_read_number16(const u8 **cursor) { return read_number<u16>(cursor); }
u32 ieee_read_number(const u8 **cursor) { return read_number<u32>(cursor); }

template <class T> static void write_number(u8 **cursor, T v) {
  u8 *p = *cursor;
  if (v == static_cast<T>(~T{0})) {
    *p++ = 0x88;
    for (int i = 0; i < 8; i++) *p++ = 0xFF;
  } else if (v >= 0x80) {
    int n = 0;
    for (T rest = v; rest; rest = static_cast<T>(rest >> 8)) n++;
    *p++ = static_cast<u8>(0x80 + n);
    for (int i = n - 1; i >= 0; i--) *p++ = static_cast<u8>(v >> (8 * i));
  } else {
    *p++ = static_cast<u8>(v);
  }
  *cursor = p;
}

void ieee_write_number16(u8 **cursor, u16 v) { write_number<u16>(cursor, v); }
void ieee_write_number(u8 **cursor, u32 v) { write_number<u32>(cursor, v); }

u8 *value_to_mau_bytes(const I3E_NUMBER *v, u8 *cursor, u32 addend) {
  I3E_NUMBER w = *v;
  if (addend != 0) {
    I3E_NUMBER a;
    i3e_num_set_ulong(addend, &a);
    i3e_num_add(&w, v, &a);
  }
  int significant = w.kind == I3E_NUM_SHORT ? 1 : w.kind >= 0x80 && w.kind <= 0x88 ? w.kind - 0x80 : 0;
  int count = run.maus_per_address;
  for (int k = count; k >= 1; k--)  // the k-th byte from the right
    *cursor++ = k <= significant ? w.value[8 - k] : 0;
  return cursor;
}
