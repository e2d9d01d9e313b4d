/*
 * Object record actions of the data part (pass 2): SB chooses the section
 * and whether its data goes out, LD and LR items hand their bytes to the
 * output image layer at the output section's position, and every item moves
 * the positions on. In pass 1 (a module that begins at its data part) the
 * data bytes are only stepped over. Also the module-section items of the
 * debug part.
 */
#include "sections/mufom_act.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/objlex.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "sections/read_sink.h"

constexpr u16 CODE_P = 0xD0;

static std::vector<u8> data_buffer;  // LD bytes and relocated values, grown to OBJ_DATA_BUFFER at most

static bool is_number(const EXPR *e) { return e && i3e_num_is_number(i3e_expr_kind(e)) && e->num.kind != I3E_NUM_KIND; }

static u8 *buffer_of(u32 n) {
  if (data_buffer.size() < n) data_buffer.resize(n);
  return data_buffer.data();
}

[[noreturn]] static void illegal_section_index() {
  msg_print(MSG_F405);
}

// Data before the module's first SB record has no section.
static void need_section() {
  if (cur_sect_index == 0) illegal_section_index();
}

static MUFOM *output_p(u32 index) {
  int16_t out = sect_index_map_get(index);
  return out > 0 ? i3e_var_lookup(i3e_low.mufom_pages, CODE_P, static_cast<u32>(out)) : nullptr;
}

bool mufom_data_position(I3E_NUMBER *at) {
  if (cur_sect_index == 0) return false;
  int16_t out = sect_index_map_get(cur_sect_index);
  MUFOM *p = out > 0 ? i3e_var_lookup(i3e_low.mufom_pages, 'P', static_cast<u32>(out)) : nullptr;
  if (!p || !p->user || !i3e_num_is_number(i3e_expr_kind(p->user))) return false;
  *at = p->user->num;
  return true;
}

static I3E_NUMBER value_or_zero(const MUFOM *var) {
  I3E_NUMBER n = {};
  n.kind = I3E_NUM_SHORT;
  return var && is_number(var->user) ? var->user->num : n;
}

static void set_number(MUFOM *var, const I3E_NUMBER &n) {
  if (var->user && is_number(var->user)) {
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
  if (!(s->flags & SECT_PER_PROCESS) || s->rom_copy || process_index >= s->processes) return false;
  const bitaddr &here = s->proc_addr[process_index], &before = s->proc_addr[process_index - 1];
  return here.count != before.count || here.bits != before.bits;
}

void mufom_act_section_begin(u32 index) {
  if (run.pass_number != 2) return;
  if (index != OBJ_OMITTED_INDEX) cur_sect_index = index;
  if (cur_sect_index == 0 || cur_sect_index > 0x7FFF) illegal_section_index();
  section_write_flag = 0;
  bool passed_copy;
  sect *s = sect_of_index(cur_sect_index, &passed_copy);
  if (!s) {
    if (!passed_copy) illegal_section_index();
    return;
  }
  if (process_index > 0 && !written_again(s)) return;
  const sect *placed = s->rom_copy ? s->rom_copy : s;
  u16 space = placed->descr ? qor_section_space_index(placed->descr) : 0;
  if (!(run.space_mask & (1u << (space % 32)))) return;
  section_write_flag = 1;
  data_copy_offset = I3E_NUMBER{};
  data_copy_offset.kind = I3E_NUM_SHORT;
  if (s->rom_copy) {
    I3E_NUMBER copy = sect_located_address(s->rom_copy, 0), own = sect_located_address(s, 0);
    i3e_num_sub(&data_copy_offset, &copy, &own);
  }
  if (MUFOM *p = output_p(cur_sect_index)) {
    u32 process = process_index < qor_loadmod_pid_count(files.cur_file->loadmod) ? process_index : 0;
    I3E_NUMBER at = sect_located_address(s, process);
    I3E_NUMBER reached = value_or_zero(mufom_var_find('P', cur_sect_index));
    I3E_NUMBER start = value_or_zero(mufom_var_find('L', cur_sect_index));
    i3e_num_sub(&reached, &reached, &start);
    i3e_num_add(&at, &at, &reached);
    set_number(p, at);
  }
}

static void advance(MUFOM *var, u64 maus) {
  if (!var) return;
  I3E_NUMBER n = value_or_zero(var), step;
  i3e_num_set_ulong(static_cast<u32>(maus), &step);
  i3e_num_add(&n, &n, &step);
  set_number(var, n);
}

// Data of a section lies inside it: from its start (L) up to its size. An
// item past the size, or at a position (P) outside the section, contradicts
// the module's own size: F413. P moves in bytes and the size counts MAUs, so
// a section of MAUs wider than a byte holds as many bytes as its MAUs take.
static void need_inside_section(const sect *s, u64 maus) {
  const MUFOM *p = mufom_var_find('P', cur_sect_index), *l = mufom_var_find('L', cur_sect_index);
  if (!p || !l || !is_number(p->user) || !is_number(l->user)) return;
  i64 at = qor_num_value(&p->user->num), start = qor_num_value(&l->user->num);
  u64 room = std::max<u64>(s->size, (u64(s->size) * s->mau + 7) / 8);
  if (at < start || u64(at) - u64(start) > room || maus > room - (u64(at) - u64(start))) msg_print(MSG_F413);
}

// Hands count bytes to the sink (when the section is written) and
// moves the output section's P and the section's own P on.
static void emit_data(u8 *bytes, u32 count, u32 flag) {
  bool passed_copy;
  const sect *s = sect_of_index(cur_sect_index, &passed_copy);
  u32 b = s ? 8 : run.mau_bits;
  u64 maus = b ? (static_cast<u64>(count) * 8 + b - 1) / b : 0;
  if (s) need_inside_section(s, maus);
  if (section_write_flag == 1)
    read_sink_used().section_data(count, bytes, cur_sect_index,
                                  static_cast<u32>(static_cast<u16>(sect_index_map_get(cur_sect_index))), flag);
  advance(output_p(cur_sect_index), maus);
  advance(mufom_var_get('P', cur_sect_index, nullptr), maus);
}

void mufom_act_load_data(u32 count) {
  if (run.pass_number != 2) {
    objlex_skip_raw(count);
    return;
  }
  need_section();
  if (count > objlex_bytes_left()) objlex_fatal_truncated();
  u8 *bytes = buffer_of(count);
  objlex_read_raw(bytes, count);
  emit_data(bytes, count, 1);
}

// A value that must fold to a number; F406 (both trees freed) when it does not.
static void fold_to_number(EXPR *e, EXPR *other) {
  mufom_fold(e, mufom_reloc_value);
  if (is_number(e)) return;
  i3e_expr_free(e);
  i3e_expr_free(other);
  objlex_fatal_at(MSG_F406);
}

void mufom_act_load_reloc(EXPR *value, EXPR *width) {
  if (tgt_load_reloc(value, width, cur_sect_index, buffer_of(OBJ_LR_WIDEST), section_write_flag) ||
      run.pass_number != 2) {
    i3e_expr_free(value);
    i3e_expr_free(width);
    return;
  }
  if (cur_sect_index == 0) {
    i3e_expr_free(value);
    i3e_expr_free(width);
    illegal_section_index();
  }
  bool passed_copy;
  const sect *s = sect_of_index(cur_sect_index, &passed_copy);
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

EXPR *mufom_reloc_value(MUFOM *var) {
  static EXPR converted;  // the fold copies what it is given at once
  bool passed_copy;
  const sect *s = sect_of_index(cur_sect_index, &passed_copy);
  if (!s || !var) return nullptr;
  EXPR *value = var_value_expr(var);
  u16 from = static_cast<u16>(var->attr2 & 0xF);
  if (!value || !is_number(value) || from == s->amode || lclabel_is_size(var)) return value;
  // The target's table names the mode a symbol of mode `from` takes inside
  // a section of the current mode; a pair it does not list keeps the value.
  u16 to = static_cast<u16>(amode_map_get(s->amode, from));
  if (to == from) return value;
  converted = *value;
  u16 offset = 0;
  qor_convert_address(&converted.num, &offset, from, to);
  return &converted;
}

void mufom_act_dbg_section_ref(char *name, EXPR *type, EXPR *index, EXPR *start, EXPR *end) {
  u16 sect_type = is_number(type) ? i3e_num_get_ushort(&type->num) : 0;
  u32 k = is_number(index) ? i3e_num_get_ulong(&index->num) : 0;
  i3e_expr_free(type);
  i3e_expr_free(index);
  if (run.pass_number != 2) {
    std::free(name);
    i3e_expr_free(start);
    i3e_expr_free(end);
    return;
  }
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
