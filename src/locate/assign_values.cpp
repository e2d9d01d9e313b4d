/*
 * Value assignment after locating: every public symbol gets its offset in
 * its section plus the section's located address, scaled to the symbol's unit.
 */
#include "locate/assign_values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "support/alloc.h"

constexpr u16 CODE_I = i3e_letter_code('I');
constexpr u16 CODE_L = i3e_letter_code('L');
constexpr u16 CODE_S = i3e_letter_code('S');

static EXPR *number_node(const I3E_NUMBER &n) {
  EXPR *e = i3e_expr_new();
  e->num = n;
  return e;
}

static EXPR *operator_node(u16 kind, EXPR *a, EXPR *b) {
  EXPR *e = i3e_expr_new();
  e->op.kind = kind;
  e->op.a = a;
  e->op.b = b;
  return e;
}

static void set_value(MUFOM *var, EXPR *value) {
  i3e_expr_free(var->user);
  var->user = value;
}

static int floor_log2(u32 v) {
  int n = 0;
  while (v > 1) v >>= 1, n++;
  return n;
}

static I3E_NUMBER shifted(const I3E_NUMBER &n, int shift) {
  I3E_NUMBER r;
  i3e_num_shl(&r, &n, static_cast<i16>(shift));
  return r;
}

// The located address of process 0, the bit part below it, shifted as one
// 96-bit value and cut back to whole units.
static I3E_NUMBER scaled_address(const bitaddr &a, int shift) {
  unsigned __int128 v = (static_cast<unsigned __int128>(a.count) << 32) | static_cast<u32>(a.bits);
  v = shift >= 0 ? v << shift : v >> -shift;
  u64 whole = static_cast<u64>(v >> 32);
  I3E_NUMBER r = {};
  r.kind = 0x88;
  for (int i = 7; i >= 0; i--, whole >>= 8) r.value[i] = static_cast<u8>(whole);
  return r;
}

namespace {

// Lookups of one value assignment: input files by name, and per load module
// its first section of an index that is not a ROM copy.
struct assign_lookups {
  std::unordered_map<std::string, file_rec *> by_name;
  std::unordered_map<const qor_loadmod *, std::unordered_map<u32, sect *>> sections;

  assign_lookups() {
    for (file_rec *f = files.file_list; f; f = f->next)
      if (f->name) by_name.emplace(f->name, f);
  }

  sect *section(const file_rec *f, u32 index) {
    auto [it, made] = sections.try_emplace(f->loadmod);
    if (made && f->loadmod && f->loadmod->client) {
      // From the oldest record to the newest, so the first of the list wins.
      std::vector<sect *> list;
      for (sect *s = static_cast<loadmod_udata *>(f->loadmod->client)->sections; s; s = s->next)
        list.push_back(s);
      for (auto r = list.rbegin(); r != list.rend(); ++r)
        if (!((*r)->flags & SECT_IS_ROM_COPY)) it->second[static_cast<u16>((*r)->index)] = *r;
    }
    auto found = it->second.find(index);
    return found == it->second.end() ? nullptr : found->second;
  }
};

}  // namespace

// A module-qualified symbol, or a global whose file is unknown, that cannot
// be placed is malformed input: F413 with the symbol's file as context.
[[noreturn]] static void illegal_symbol(const qd_var *v) {
  file_rec_set_current(v->file);
  msg_print(MSG_F413);
}

// The first output section, in index order, whose range scaled by shift
// holds value; 0 for none.
static u32 output_section_holding(const I3E_NUMBER &value, int shift) {
  for (u32 i = 1; i < i3e_sect_count(); i++) {
    MUFOM *l = i3e_var_lookup(i3e_low.mufom_pages, CODE_L, i), *s = i3e_var_lookup(i3e_low.mufom_pages, CODE_S, i);
    if (!l || !s || !l->user || !s->user || !i3e_num_is_number(i3e_expr_kind(l->user)) ||
        !i3e_num_is_number(i3e_expr_kind(s->user)))
      continue;
    I3E_NUMBER low = shifted(l->user->num, shift), high;
    i3e_num_add(&high, &l->user->num, &s->user->num);
    high = shifted(high, shift);
    if (!i3e_num_lt(nullptr, &value, &low) && i3e_num_lt(nullptr, &value, &high)) return i;
  }
  return 0;
}

// (value - (L_i << shift)) + (L<i> << shift): the symbol relative to its output section.
static EXPR *relative_to_section(const I3E_NUMBER &value, u32 i, int shift) {
  MUFOM *l = i3e_var_lookup(i3e_low.mufom_pages, CODE_L, i);
  I3E_NUMBER offset;
  I3E_NUMBER low = shifted(l->user->num, shift);
  i3e_num_sub(&offset, &value, &low);
  EXPR *ref = i3e_expr_new();
  ref->op.kind = CODE_L;
  ref->op.index = i;
  ref->op.var = l;
  l->ref_count++;
  if (shift != 0) {
    I3E_NUMBER amount;
    i3e_num_set_long(shift, &amount);
    ref = operator_node(I3E_OP_SHL, ref, number_node(amount));
  }
  return operator_node(I3E_OP_ADD, number_node(offset), ref);
}

// Gives the symbol its located value; false when its file or section is
// not there.
static bool assign_one(MUFOM *var, assign_lookups &lookups) {
  qd_var *v = qd_var_of(var);
  u32 s = expr_section_index(var->user);
  if (s == 0) return true;  // an absolute value
  const char *colon = var->name ? std::strchr(var->name, ':') : nullptr;
  std::string module;
  if (colon) {
    module.assign(var->name, static_cast<size_t>(colon - var->name));
  } else {
    if (!v->file) return true;
    module = v->file->name ? v->file->name : "";
  }
  auto f = lookups.by_name.find(module);
  if (f == lookups.by_name.end()) return false;
  sect *section = lookups.section(f->second, s);
  if (!section) return false;

  I3E_NUMBER zero = {};
  zero.kind = I3E_NUM_SHORT;
  MUFOM *l = mufom_var_get('L', s, nullptr), *r = mufom_var_get('R', s, nullptr);
  set_value(l, number_node(zero));
  set_value(r, number_node(zero));
  mufom_fold(var->user, nullptr);
  set_value(r, nullptr);

  int d = section->descr ? qor_section_space_mau(section->descr) : run.mau_bits;
  u32 u = var->attr2 >> 4;
  if (u == 0) u = run.mau_bits;
  int shift = floor_log2(static_cast<u32>(d)) - floor_log2(u);
  I3E_NUMBER a = scaled_address(section->proc_addr[0], shift);
  qor_cluster *cluster = section->descr ? qor_section_cluster(section->descr) : nullptr;
  qor_mapping *first = cluster ? qor_cluster_mappings(cluster) : nullptr;
  if (first) {
    I3E_NUMBER base = shifted(*qor_mapping_src_copy(first), shift);
    i3e_num_add(&a, &a, &base);
  }
  EXPR *value = var->user;
  if (i3e_num_is_number(i3e_expr_kind(value))) {
    i3e_num_add(&value->num, &value->num, &a);
  } else {
    value = operator_node(I3E_OP_ADD, value, number_node(a));
    var->user = value;
  }
  if (!colon && i3e_num_is_number(i3e_expr_kind(value))) {
    if (vars.value_base_flag) i3e_num_add(&value->num, &value->num, &vars.value_base);
    if (u32 i = output_section_holding(value->num, shift)) set_value(var, relative_to_section(value->num, i, shift));
  }
  set_value(l, nullptr);
  return true;
}

// Every public symbol in page and slot order; the first that cannot be
// placed, or null.
static const qd_var *assign_all() {
  assign_lookups lookups;
  MUFOM_ROW &row = i3e_low.mufom_pages[CODE_I & 31];
  for (u32 page = 0; page < MUFOM_PAGES; page++) {
    for (u32 slot = 0; row[page] && slot < MUFOM_SLOTS; slot++) {
      MUFOM *var = (*row[page])[slot];
      if (!var) continue;
      if (!var->user) {
        i3e_var_make_x(var);  // no value: the symbol becomes an external
        continue;
      }
      if (!assign_one(var, lookups)) return qd_var_of(var);
    }
  }
  return nullptr;
}

void assign_values() {
  mufom_fold_set_budget(~u64{0});  // each fold keeps its own bound
  // Reported once the lookups are taken apart: a fatal message does not
  // unwind the frames it is raised in.
  if (const qd_var *unplaced = assign_all()) illegal_symbol(unplaced);
  mufom_vars_clear();  // the L and R records were scratch
}
