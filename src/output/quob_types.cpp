/*
 * TY records of the QUOB 695 debug part: the N names a body refers to first
 * (each once a module), then the record with the body as stored.
 */
#include "output/ieee_out.h"

#include <algorithm>
#include <vector>

#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_low.h"
#include "sections/qd_types.h"

namespace {

constexpr u16 CODE_N = i3e_letter_code('N');

// The type group being written: where to, and the N indexes whose NN the
// module being written has.
struct quob_types_state {
  FILE *out = nullptr;
  std::vector<u32> *named = nullptr;
};

} // namespace

static quob_types_state st;

// NN for an N variable a body refers to, once.
static void name_once(u32 index) {
  std::vector<u32> &done = *st.named;
  auto at = std::lower_bound(done.begin(), done.end(), index);
  if (at != done.end() && *at == index) return;
  done.insert(at, index);
  MUFOM *v = i3e_var_lookup(i3e_low.mufom_pages, CODE_N, index);  // the library's numbering, as the body's
  abs_emit_nn(index, v ? v->name : nullptr, st.out);
}

// A number of the body, or any other byte alone.
static u32 read_number(const u8 *&p, const u8 *end) {
  if (p >= end) return 0;
  if (*p < 0x80 || *p > 0x88) return *p++;
  int n = *p++ - 0x80;
  u32 v = 0;
  for (int i = 0; i < n && p < end; i++) v = v << 8 | *p++;
  return v;
}

static void emit_type(const type_rec *r) {
  if (r->index < TYPE_FIRST_INDEX) return;
  const u8 *body = type_body(r), *end = body + r->length;
  for (const u8 *p = body; p < end;) {
    if (*p == CODE_N) {
      p++;
      name_once(read_number(p, end));
    } else {
      read_number(p, end);  // a type marker and its index go past as two items
    }
  }
  i3e_emit_command(I3E_TOK_TY, st.out);
  i3e_emit_num32(r->index, st.out);
  const u8 *p = body;
  if (p < end && *p == CODE_N) {
    p++;
    u32 index = read_number(p, end);
    i3e_emit_letter(CODE_N, st.out);
    i3e_emit_num32(index, st.out);
  }
  for (; p < end; p++) i3e_all1.i3e_emit_hook(*p, st.out);
}

void quob_write_type_group(const I3E_DBG_BLOCK *group, FILE *stream, std::vector<u32> &names) {
  st.out = stream;
  st.named = &names;
  for (const I3E_DBG_CELL *c = group->first.cell; c; c = c->next)
    if (c->value.type) emit_type(static_cast<const type_rec *>(c->value.type));
}

void quob_types_reset() { st = {}; }
