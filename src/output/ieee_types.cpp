/*
 * TY records of the IEEE 695 debug part: each debug type of a group once,
 * its body rewritten into the standard's forms (the object library's kinds
 * Q, n and t, bit fields, numbers cut to four bytes, name references
 * replaced by the names of the object library's N variables); a function
 * type once for every block that refers to it, and again under a fresh
 * index for each further reference in the same block's list. In the second
 * variant the types a body refers to come first.
 */
#include "ieee695/i3e_codes.h"
#include "output/ieee_out.h"

#include <algorithm>
#include <vector>

#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "output/fmt.h"
#include "run/msg.h"
#include "sections/qd_types.h"

namespace {

using block = I3E_DBG_BLOCK;
using cell = I3E_DBG_CELL;

constexpr u16 CODE_N = i3e_letter_code('N');
constexpr u16 CODE_T = i3e_letter_code('T');

// The type group being written: where to, and where its function types find
// their blocks.
struct ieee_types_state {
  FILE *out = nullptr;
  const block *scope = nullptr;
};

} // namespace

static ieee_types_state st;

static bool is_block(const block *b) { return i3e_dbg_kind(b) == DBG_KIND_BLOCK; }

static void emit_nn(u32 index, const char *name) { abs_emit_nn(index, name, st.out); }


namespace {

// One type group being written: its records, each written once.
struct type_group {
  const block *group;
  std::vector<u16> written;  // indexes written, sorted
};

// A cursor over a type body: numbers, references and other bytes.
struct body_cursor {
  const u8 *p, *end;
  bool done() const { return p >= end; }
  size_t number_size() const { return *p <= 0x80 || *p > 0x88 ? 1 : 1u + (*p - 0x80u); }
  u32 number() {  // a number, or any other byte alone; 0 at the end
    u32 v = 0;
    if (done()) return 0;
    if (*p < 0x80 || *p > 0x88) return *p++;
    int n = *p++ - 0x80;
    for (int i = 0; i < n && p < end; i++) v = v << 8 | *p++;
    return v;
  }
};

} // namespace

// A body's name reference holds the object library's N index (the merged
// copy was renumbered so), never one of the module's own.
static MUFOM *n_variable(u32 index) { return i3e_var_lookup(i3e_low.mufom_pages, CODE_N, index); }

static void emit_number_byte(u32 v) { i3e_emit_num32(v, st.out); }

// Copies a body from the cursor on: numbers of up to four bytes as they
// are, longer ones cut to their low four, names for name references, type
// markers dropped, other bytes as they are.
static void copy_body(body_cursor &c) {
  while (!c.done()) {
    u8 b = *c.p;
    if (b <= 0x88) {
      size_t n = c.number_size();
      if (n > static_cast<size_t>(c.end - c.p)) n = static_cast<size_t>(c.end - c.p);  // a cut body
      if (n > 5) {
        i3e_all1.i3e_emit_hook(0x84, st.out);
        for (size_t i = n - 4; i < n; i++) i3e_all1.i3e_emit_hook(c.p[i], st.out);
      } else {
        for (size_t i = 0; i < n; i++) i3e_all1.i3e_emit_hook(c.p[i], st.out);
      }
      c.p += n;
    } else if (b == CODE_N) {
      c.p++;
      MUFOM *v = n_variable(c.number());
      i3e_emit_name(v ? v->name : nullptr, st.out);
    } else if (b == CODE_T) {
      c.p++;
    } else {
      i3e_all1.i3e_emit_hook(b, st.out);
      c.p++;
    }
  }
}

static type_rec *group_type(const block *group, u32 index) {
  for (const cell *c = group->first.cell; c; c = c->next) {
    type_rec *r = static_cast<type_rec *>(c->value.type);
    if (r && r->index == index) return r;
  }
  return nullptr;
}

static void emit_type(type_group &g, type_rec *r);

// The second variant writes the types a body refers to before it.
static void emit_referred_types(type_group &g, const type_rec *r) {
  body_cursor c{type_body(r), type_body(r) + r->length};
  while (!c.done()) {
    if (*c.p == CODE_T) {
      c.p++;
      u32 t = c.number();
      if (t < TYPE_FIRST_INDEX) continue;
      if (type_rec *ref = group_type(g.group, t))
        emit_type(g, ref);
      else
        msg_print(MSG_E247, static_cast<int>(t));
    } else if (*c.p == CODE_N) {
      c.p++;
      c.number();
    } else if (*c.p <= 0x88) {
      c.p += c.number_size();
    } else {
      c.p++;
    }
  }
}

static void emit_ty_head(u32 type_index, u32 n_index) {
  i3e_emit_command(I3E_TOK_TY, st.out);
  i3e_emit_num32(type_index, st.out);
  i3e_emit_letter(CODE_N, st.out);
  i3e_emit_num32(n_index, st.out);
}

// One record of a function type, for the block whose list refers to it (or none).
static void emit_function_type(const type_rec *r, u32 type_index, const block *fn, const cell *marker) {
  u32 n = i3e_var_next_n();
  emit_nn(n, fn ? fn->name : nullptr);
  emit_ty_head(type_index, n);
  emit_number_byte('x');
  body_cursor c{type_body(r) + 1, type_body(r) + r->length};
  if (!c.done()) emit_number_byte(c.number());
  const cell *first = fn ? fn->cells : nullptr;
  const cell *later = marker && marker->next ? marker->next->next : nullptr;
  EXPR zero{};
  zero.num.kind = I3E_NUM_SHORT;
  i3e_emit_expr(first && first->value.expr ? first->value.expr : &zero, st.out);
  i3e_emit_expr(later && later->value.expr ? later->value.expr : &zero, st.out);
  if (!c.done()) emit_number_byte(c.number());
  copy_body(c);
  emit_number_byte(0);
}

static bool is_type_marker(const cell *c, u32 type_index) {
  return c->value.expr && i3e_expr_kind(c->value.expr) == CODE_T && c->value.expr->op.index == type_index;
}

// A record for every block whose list refers to the function type: the
// first marker of a list under the type's own index, each further marker of
// that list under a fresh index.
static void emit_function_types(const type_rec *r) {
  bool any = false;
  if (st.scope)
    for (const block *b = st.scope->first.block; b; b = b->next) {
      if (!is_block(b)) continue;
      bool first = true;
      for (const cell *c = b->cells; c; c = c->next) {
        if (!is_type_marker(c, r->index)) continue;
        emit_function_type(r, first ? r->index : types_next_index(), b, c);
        first = false;
        any = true;
      }
    }
  if (!any) emit_function_type(r, r->index, nullptr, nullptr);
}

static void emit_type(type_group &g, type_rec *r) {
  if (r->index < TYPE_FIRST_INDEX) return;
  auto at = std::lower_bound(g.written.begin(), g.written.end(), r->index);
  if (at != g.written.end() && *at == r->index) return;
  g.written.insert(at, r->index);
  if (fmt.ieee_o_option) emit_referred_types(g, r);
  body_cursor c{type_body(r), type_body(r) + r->length};
  if (!c.done() && *c.p == 'X') {
    emit_function_types(r);
    return;
  }
  u32 n;
  const char *name = nullptr;
  if (!c.done() && *c.p == CODE_N) {
    c.p++;
    n = c.number();
    MUFOM *v = n_variable(n);
    name = v ? v->name : nullptr;
  } else {
    n = i3e_var_next_n();
  }
  emit_nn(n, name);
  emit_ty_head(r->index, n);
  int trailer = -1;
  if (!c.done()) {
    u8 kind = *c.p;
    if (kind == 'Q') {
      emit_number_byte('n');
      c.p++;
      if (!c.done() && (*c.p == 4 || *c.p == 8)) {
        trailer = *c.p++;
        emit_number_byte(3);
      }
    } else if (kind == 'n') {
      emit_number_byte('n');
      emit_number_byte(3);
      c.p++;
    } else if (kind == 't') {
      emit_number_byte('T');
      c.p++;
    } else if (kind == 'g') {
      emit_number_byte('g');
      c.p++;
      for (int i = 0; i < 2 && !c.done(); i++) emit_number_byte(c.number());
      c.p = c.end;
    }
  }
  copy_body(c);
  if (trailer >= 0) emit_number_byte(static_cast<u32>(trailer));
}

void ieee_write_type_group(const block *types_scope, const block *group, FILE *stream) {
  st.out = stream;
  st.scope = types_scope;
  type_group g{group, {}};
  for (const cell *c = group->first.cell; c; c = c->next)
    if (c->value.type) emit_type(g, static_cast<type_rec *>(c->value.type));
}

void ieee_types_reset() { st = {}; }
