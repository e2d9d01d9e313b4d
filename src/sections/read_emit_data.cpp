/*
 * Pass 2's record actions of the data part: SB chooses the section and
 * whether its data goes out, LD and LR items hand their bytes to the sink at
 * the output section's position, and every item moves the positions on.
 * Also the module-section items of the debug part.
 */
#include "sections/read_emit_data.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/mufom_act.h"
#include "sections/objlex.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "sections/read_sink.h"

namespace {

struct read_emit_data_state {
  std::vector<u8> data_buffer;  // LD bytes and relocated values, grown to OBJ_DATA_BUFFER at most
  EXPR converted = {};          // a relocated value's converted copy, which the fold copies at once
};

read_emit_data_state st;

}  // namespace

static u8 *buffer_of(u32 n) {
  if (st.data_buffer.size() < n) st.data_buffer.resize(n);
  return st.data_buffer.data();
}

[[noreturn]] static void illegal_section_index() {
  msg_print(MSG_F405);
}

// Data before the module's first SB record has no section.
static void need_section() {
  if (mufom_act.cur_sect_index == 0) illegal_section_index();
}

static I3E_NUMBER value_or_zero(const MUFOM *var) {
  I3E_NUMBER n = {};
  n.kind = I3E_NUM_SHORT;
  return var && mufom_is_number(var->user) ? var->user->num : n;
}

static void set_number(MUFOM *var, const I3E_NUMBER &n) {
  if (var->user && mufom_is_number(var->user)) {
    var->user->num = n;
    return;
  }
  i3e_expr_free(var->user);
  var->user = i3e_expr_new();
  var->user->num = n;
}

// A further process's reading of the data part writes a section again only
// when the section is per process, has no ROM copy, and this process's copy
// lies elsewhere than the previous process's: no address is written twice.
static bool written_again(const sect *s) {
  if (!(s->flags & SECT_PER_PROCESS) || s->rom_copy || objlex.process_index >= s->processes) return false;
  const bitaddr &here = s->proc_addr[objlex.process_index], &before = s->proc_addr[objlex.process_index - 1];
  return here.count != before.count || here.bits != before.bits;
}

void read_emit_section_begin(u32 index) {
  if (index != OBJ_OMITTED_INDEX) mufom_act.cur_sect_index = index;
  if (mufom_act.cur_sect_index == 0 || mufom_act.cur_sect_index > 0x7FFF) illegal_section_index();
  mufom_act.section_write_flag = 0;
  bool passed_copy;
  sect *s = sect_of_index(mufom_act.cur_sect_index, &passed_copy);
  if (!s) {
    if (!passed_copy) illegal_section_index();
    return;
  }
  if (objlex.process_index > 0 && !written_again(s)) return;
  const sect *placed = s->rom_copy ? s->rom_copy : s;
  u16 space = placed->descr ? qor_section_space_index(placed->descr) : 0;
  if (!(run.space_mask & (1u << (space % 32)))) return;
  mufom_act.section_write_flag = 1;
  I3E_NUMBER copy_offset = {I3E_NUM_SHORT, {}};
  if (s->rom_copy) {
    I3E_NUMBER copy = sect_located_address(s->rom_copy, 0), own = sect_located_address(s, 0);
    i3e_num_sub(&copy_offset, &copy, &own);
  }
  mufom_act_set_copy_offset(copy_offset);
  if (MUFOM *p = mufom_output_position(mufom_act.cur_sect_index)) {
    u32 process = objlex.process_index < qor_loadmod_pid_count(files.cur_file->loadmod) ? objlex.process_index : 0;
    I3E_NUMBER at = sect_located_address(s, process);
    I3E_NUMBER reached = value_or_zero(mufom_var_find('P', mufom_act.cur_sect_index));
    I3E_NUMBER start = value_or_zero(mufom_var_find('L', mufom_act.cur_sect_index));
    i3e_num_sub(&reached, &reached, &start);
    i3e_num_add(&at, &at, &reached);
    set_number(p, at);
  }
}

// A position moved on by maus in place; one without a number starts at 0.
static void advance(MUFOM *var, u64 maus) {
  if (!var) return;
  I3E_NUMBER step;
  i3e_num_set_ulong(static_cast<u32>(maus), &step);
  if (mufom_is_number(var->user)) {
    i3e_num_add(&var->user->num, &var->user->num, &step);
    return;
  }
  I3E_NUMBER n = value_or_zero(nullptr);
  i3e_num_add(&n, &n, &step);
  set_number(var, n);
}

// Data of a section lies inside it: from its start (L) up to its size. An
// item past the size, or at a position (P) outside the section, contradicts
// the module's own size: F413. P moves in bytes and the size counts MAUs, so
// a section of MAUs wider than a byte holds as many bytes as its MAUs take.
static void need_inside_section(const sect *s, const MUFOM *p, u64 maus) {
  const MUFOM *l = mufom_var_find('L', mufom_act.cur_sect_index);
  if (!p || !l || !mufom_is_number(p->user) || !mufom_is_number(l->user)) return;
  i64 at = qor_num_value(&p->user->num), start = qor_num_value(&l->user->num);
  u64 room = std::max<u64>(s->size, (u64(s->size) * s->mau + 7) / 8);
  if (at < start || u64(at) - u64(start) > room || maus > room - (u64(at) - u64(start))) msg_print(MSG_F413);
}

// Hands count bytes to the sink (when the section is written) and
// moves the output section's P and the section's own P on.
static void emit_data(u8 *bytes, u32 count, u32 flag) {
  u32 index = mufom_act.cur_sect_index;
  bool passed_copy;
  const sect *s = sect_of_index(index, &passed_copy);
  u32 b = s ? 8 : run.mau_bits;
  u64 maus = b ? (static_cast<u64>(count) * 8 + b - 1) / b : 0;
  MUFOM *own = mufom_var_get('P', index, nullptr);
  if (s) need_inside_section(s, own, maus);
  if (mufom_act.section_write_flag == 1)
    read_sink_used().section_data(count, bytes, index, static_cast<u32>(static_cast<u16>(sect_index_map_get(index))), flag);
  advance(mufom_output_position(index), maus);
  advance(own, maus);
}

void read_emit_load_data(u32 count) {
  need_section();
  if (count > objlex_bytes_left()) objlex_fatal_truncated();
  u8 *bytes = buffer_of(count);
  objlex_read_raw(bytes, count);
  emit_data(bytes, count, 1);
}

// The value call-back of LR folding: the variable's value, converted to the
// current section's addressing mode when the target's table asks for it.
static EXPR *reloc_value(MUFOM *var) {
  bool passed_copy;
  const sect *s = sect_of_index(mufom_act.cur_sect_index, &passed_copy);
  if (!s || !var) return nullptr;
  EXPR *value = var_value_expr(var);
  u16 from = static_cast<u16>(var->attr2 & 0xF);
  if (!value || !mufom_is_number(value) || from == s->amode || lclabel_is_size(var)) return value;
  // The target's table names the mode a symbol of mode `from` takes inside
  // a section of the current mode; a pair it does not list keeps the value.
  u16 to = static_cast<u16>(amode_map_get(s->amode, from));
  if (to == from) return value;
  st.converted = *value;
  u16 offset = 0;
  qor_convert_address(&st.converted.num, &offset, from, to);
  return &st.converted;
}

// A value that must fold to a number; F406 (both trees freed) when it does not.
static void fold_to_number(EXPR *e, EXPR *other) {
  mufom_fold(e, reloc_value);
  if (mufom_is_number(e)) return;
  i3e_expr_free(e);
  i3e_expr_free(other);
  objlex_fatal_at(MSG_F406);
}

void read_emit_load_reloc(EXPR *value, EXPR *width) {
  if (tgt_load_reloc(value, width, mufom_act.cur_sect_index, buffer_of(OBJ_LR_WIDEST), mufom_act.section_write_flag)) {
    i3e_expr_free(value);
    i3e_expr_free(width);
    return;
  }
  if (mufom_act.cur_sect_index == 0) {
    i3e_expr_free(value);
    i3e_expr_free(width);
    illegal_section_index();
  }
  bool passed_copy;
  const sect *s = sect_of_index(mufom_act.cur_sect_index, &passed_copy);
  u32 bits = s ? (s->mau < 8 ? 8 : s->mau) : run.mau_bits;
  fold_to_number(value, width);
  u64 bytes = (static_cast<u64>(run.maus_per_address) * bits + 7) / 8;
  if (width) {
    fold_to_number(width, value);
    bytes = (static_cast<u64>(i3e_num_get_ushort(&width->num)) * bits + 7) / 8;
    i3e_expr_free(width);
  }
  if (bytes > OBJ_LR_WIDEST) {
    i3e_expr_free(value);
    objlex_fatal_at(MSG_F412);
  }
  // The value's last bytes, most significant first, zeros on the left.
  u8 *out = buffer_of(static_cast<u32>(bytes));
  int significant = value->num.kind == I3E_NUM_SHORT ? 1 : value->num.kind - I3E_NUM_KIND;
  for (u64 k = bytes; k >= 1; k--) *out++ = k <= static_cast<u64>(significant) ? value->num.value[8 - k] : 0;
  i3e_expr_free(value);
  emit_data(buffer_of(0), static_cast<u32>(bytes), 0);
}

void read_emit_section_ref(char *name, EXPR *type, EXPR *index, EXPR *start, EXPR *end) {
  u16 sect_type = mufom_is_number(type) ? i3e_num_get_ushort(&type->num) : 0;
  u32 k = mufom_is_number(index) ? i3e_num_get_ulong(&index->num) : 0;
  i3e_expr_free(type);
  i3e_expr_free(index);
  mufom_fold(start, nullptr);
  u16 out = static_cast<u16>(sect_index_map_get(k));
  bool passed_copy;
  const sect *s = k <= 0x7FFF ? sect_of_index(k, &passed_copy) : nullptr;
  if (s && s->rom_copy && s->descr)
    if (qor_cluster *cluster = qor_section_cluster(s->descr)) out = i3e_sect_find(qor_cluster_name(cluster));
  mufom_fold(end, nullptr);
  i3e_dbg_add_k6(name, sect_type, out, start, end);
  std::free(name);
}

void read_emit_data_reset() { st = read_emit_data_state{}; }
