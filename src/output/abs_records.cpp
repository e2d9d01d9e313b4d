/*
 * Records of the debug parts that the IEEE 695 and QUOB 695 writers share:
 * blocks with their size placeholder and patched size, names and
 * assignments, and the move of line-number and assembler blocks behind the
 * block they follow.
 */
#include "output/ieee_out.h"

#include <vector>

#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"

long abs_open_block(int token, const char *name, FILE *stream) {
  long start = i3e_tell(stream);
  i3e_emit_command(token, stream);
  ieee_emit_size_placeholder(stream);
  i3e_emit_name(name, stream);
  return start;
}

void abs_close_block(long start, const EXPR *trailing, FILE *stream) {
  i3e_emit_command(I3E_TOK_BE, stream);
  if (trailing) i3e_emit_expr(trailing, stream);
  ieee_patch_block_size(start, stream);
}

void abs_emit_nn(u32 index, const char *name, FILE *stream) {
  i3e_emit_command(I3E_TOK_NN, stream);
  i3e_emit_num32(index, stream);
  i3e_emit_name(name, stream);
}

void abs_emit_as(u16 letter, u32 index, const EXPR *e, FILE *stream) {
  i3e_emit_command(I3E_TOK_AS, stream);
  i3e_emit_letter(letter, stream);
  i3e_emit_num32(index, stream);
  i3e_emit_expr(e, stream);
}

void abs_emit_section_blocks(const I3E_DBG_BLOCK *group, FILE *stream) {
  for (const I3E_DBG_K6 *s = group->first.k6; s; s = s->next) {
    long start = abs_open_block(I3E_TOK_BB11, s->name, stream);
    i3e_emit_num16(s->sect_type, stream);
    i3e_emit_num16(s->out_sect, stream);
    i3e_emit_expr(s->start, stream);
    abs_close_block(start, s->end, stream);
  }
}

static bool is_follower(const I3E_DBG_BLOCK *b) {
  return i3e_dbg_kind(b) == DBG_KIND_BLOCK && (b->kind & (DB_LINS | DB_ASMD)) != 0;
}

void abs_attach_line_blocks(I3E_DBG_BLOCK *parent) {
  std::vector<I3E_DBG_BLOCK *> order;
  size_t owner_end = 0;  // where the next follower of the current owner goes
  bool owner = false;
  for (I3E_DBG_BLOCK *c = parent->first.block; c; c = c->next) {
    if (is_follower(c) && owner) {
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(owner_end++), c);
      continue;
    }
    order.push_back(c);
    if (i3e_dbg_kind(c) == DBG_KIND_BLOCK && !is_follower(c)) {
      owner = true;
      owner_end = order.size();
    }
  }
  I3E_DBG_BLOCK **link = &parent->first.block;
  for (I3E_DBG_BLOCK *c : order) {
    *link = c;
    link = &c->next;
  }
  *link = nullptr;
  parent->last.block = order.empty() ? nullptr : order.back();
}
