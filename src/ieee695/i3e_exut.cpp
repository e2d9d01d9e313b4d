/*
 * Expression nodes: a free list of released nodes (linked through op.a) in
 * front of blocks of 512 zeroed nodes that only the reset returns. A tree owns
 * its nodes; a variable reference with a record owns one reference count of
 * it. The two nodes of a 0x93 or 0x95 pair point at each other through b,
 * and each is owned where it stands in the tree; freeing one half leaves
 * the other without a partner, never pointing at a freed node.
 */
#include "ieee695/i3e_exut.h"

#include <cstdlib>

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_low.h"
#include "support/alloc.h"

#define I3E_FILE "i3e_exut"

constexpr int NODE_BLOCK = 512;
constexpr int PAIR_ENTRIES = 10;

namespace {

// Halves of pairs met by one outermost copy whose partner is not copied yet.
struct pair_entry {
  u16 in_use;
  const EXPR *source;
  EXPR *copy;
};

struct pair_table {
  pair_entry entry[PAIR_ENTRIES];
};

} // namespace

i3e_exut_state i3e_exut;


static bool is_pair_node(u16 kind) { return kind == I3E_OP_DUP || kind == I3E_OP_EXCH_PAIR; }

EXPR *i3e_expr_new() {
  i3e_exut_state &x = i3e_exut;
  x.live++;
  EXPR *e;
  if (x.free_nodes) {
    e = x.free_nodes;
    x.free_nodes = e->op.a;
    *e = EXPR{};
    return e;
  }
  if (!x.block || x.block_used == NODE_BLOCK) {
    auto *fresh = static_cast<EXPR *>(alloc_zeroed(NODE_BLOCK * sizeof(EXPR)));
    fresh[0].op.a = x.block;
    x.block = fresh;
    x.block_used = 1;
  }
  return &x.block[x.block_used++];
}

void i3e_expr_release(EXPR *e) {
  e->op.kind = 0;
  e->op.a = i3e_exut.free_nodes;
  i3e_exut.free_nodes = e;
  i3e_exut.live--;
}

u32 i3e_expr_live() { return i3e_exut.live; }

// Pairs up a copied 0x93/0x95 node with the copy of its partner, or notes
// it until the partner is copied.
static void pair_copy(const EXPR *source, EXPR *copy, pair_table *pairs) {
  for (pair_entry &p : pairs->entry) {
    if (p.in_use && p.source == source->op.b) {
      p.in_use = 0;
      copy->op.b = p.copy;
      p.copy->op.b = copy;
      return;
    }
  }
  int i = 0;
  while (i < PAIR_ENTRIES && pairs->entry[i].in_use) i++;
  I3E_CHECK(i<10);
  pairs->entry[i] = {1, source, copy};
}

static EXPR *copy_tree(const EXPR *e, pair_table *pairs) {
  if (!e) return nullptr;
  EXPR *copy = i3e_expr_new();
  *copy = *e;
  u16 kind = i3e_expr_kind(e);
  if (kind >= EXPR_USER) {
    I3E_CHECK_TEXT(i3e_exut.exp_usr_is_oprnd != NULL, "(exp_usr_is_oprnd!=NULL)");
    if (i3e_exut.exp_usr_is_oprnd(e)) {
      copy->op.a = copy_tree(e->op.a, pairs);
      copy->op.b = copy_tree(e->op.b, pairs);
    } else if (i3e_exut.exp_usr_copy) {
      i3e_exut.exp_usr_copy(copy, e);
    }
  } else if (i3e_expr_is_ref(kind)) {
    if (e->op.var) e->op.var->ref_count++;
  } else if (is_pair_node(kind)) {
    copy->op.a = copy_tree(e->op.a, pairs);
    pair_copy(e, copy, pairs);
  } else if (i3e_is_function_code(kind)) {
    copy->op.a = copy_tree(e->op.a, pairs);
    copy->op.b = copy_tree(e->op.b, pairs);
  }
  return copy;
}

// A half whose partner lies outside the copied tree gets no partner, so the
// copy never points into the source.
EXPR *i3e_expr_copy(const EXPR *e) {
  if (e && i3e_num_is_number(i3e_expr_kind(e))) {  // a number is a leaf: no pairs to match
    EXPR *copy = i3e_expr_new();
    *copy = *e;
    return copy;
  }
  pair_table pairs = {};
  EXPR *copy = copy_tree(e, &pairs);
  for (pair_entry &p : pairs.entry) {
    if (p.in_use) p.copy->op.b = nullptr;
  }
  return copy;
}

// Detaches a pair node from a partner that lives on, and gives the operand
// that is to be freed with it. The second 0x93 node stands for the first
// one's operand, so it takes that operand over instead.
static EXPR *leave_partner(EXPR *e) {
  EXPR *partner = e->op.b, *operand = e->op.a;
  if (!partner || partner->op.b != e || !is_pair_node(i3e_expr_kind(partner))) return operand;
  partner->op.b = nullptr;
  if (i3e_expr_kind(partner) == I3E_OP_DUP && !partner->op.a) {
    partner->op.a = operand;
    return nullptr;
  }
  return operand;
}

void i3e_expr_free(EXPR *e) {
  if (!e) return;
  u16 kind = i3e_expr_kind(e);
  if (kind >= EXPR_USER) {
    I3E_CHECK_TEXT(i3e_exut.exp_usr_is_oprnd != NULL, "(exp_usr_is_oprnd!=NULL)");
    if (i3e_exut.exp_usr_is_oprnd(e)) {
      e->op.kind = 0;
      i3e_expr_free(e->op.a);
      i3e_expr_free(e->op.b);
    } else if (i3e_exut.exp_usr_free) {
      i3e_exut.exp_usr_free(e);
    }
  } else if (i3e_expr_is_ref(kind)) {
    i3e_var_release(e->op.var);
  } else if (is_pair_node(kind)) {
    e->op.kind = 0;
    i3e_expr_free(leave_partner(e));
  } else if (i3e_is_function_code(kind)) {
    e->op.kind = 0;
    i3e_expr_free(e->op.a);
    i3e_expr_free(e->op.b);
  }
  i3e_expr_release(e);
}

const EXPR *i3e_expr_find_ref(const EXPR *e, i3e_ref_visit_fn visit, void *context) {
  if (!e) return nullptr;
  u16 kind = i3e_expr_kind(e);
  if (i3e_expr_is_ref(kind)) return visit(e, context) ? e : nullptr;
  bool has_operands =
      kind >= EXPR_USER ? i3e_exut.exp_usr_is_oprnd && i3e_exut.exp_usr_is_oprnd(e) : i3e_is_function_code(kind);
  if (!has_operands) return nullptr;
  if (const EXPR *found = i3e_expr_find_ref(e->op.a, visit, context)) return found;
  if (is_pair_node(kind)) return nullptr;  // b is the partner, written elsewhere
  return i3e_expr_find_ref(e->op.b, visit, context);
}

void i3e_exut_reset() {
  while (EXPR *b = i3e_exut.block) {
    i3e_exut.block = b[0].op.a;
    std::free(b);
  }
  i3e_exut = {};
}
