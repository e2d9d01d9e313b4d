/*
 * Copy table contents: the table of the current module is built in pass 2
 * once every section has its address (per-process area, one entry per
 * selected section in list order, the terminator), and handed to the output
 * image layer at the start of the module's data part, item by item as the
 * layout text gives the widths. With -c the blank sections of the written
 * spaces get zero data instead.
 */
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "description/qor_query.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "run/file_rec.h"
#include "run/options.h"
#include "run/run_state.h"
#include "sections/mufom_act.h"
#include "sections/qd_copytab.h"
#include "sections/qd_sect.h"
#include "sections/read_sink.h"
#include "support/alloc.h"
#include "support/check.h"

namespace {

constexpr u16 CODE_P = i3e_letter_code('P');
constexpr int ACTION_COPY = 1;
constexpr int ACTION_CLEAR = 2;

// Writes fields one after another into the buffer; bytes beyond its end are
// dropped, so a table sized for fewer entries is never overrun.
struct field_writer {
  size_t pos;

  void bytes_of(const I3E_NUMBER &n, u32 width) {
    int significant = n.kind == I3E_NUM_SHORT ? 1 : n.kind - I3E_NUM_KIND;
    for (u32 k = width; k >= 1; k--, pos++) {
      if (pos >= qd_copytab.copytab_buffer_size) continue;
      qd_copytab.copytab_buffer[pos] = k <= 8 && static_cast<int>(k) <= significant ? n.value[8 - k] : 0;
    }
  }
  void integer(u64 v, u32 width) {
    I3E_NUMBER n{};
    n.kind = I3E_NUM_KIND + 8;
    for (int i = 0; i < 8; i++) n.value[7 - i] = static_cast<u8>(v >> (8 * i));
    bytes_of(n, width);
  }
};

} // namespace

// The index of the highest set bit of a 16-bit field; -1 for 0.
static int log2_of(u16 v) { return static_cast<int>(std::bit_width(v)) - 1; }

static I3E_NUMBER shifted_left(const I3E_NUMBER &n, int by) {
  I3E_NUMBER r = n;
  if (by > 0) i3e_num_shl(&r, &n, static_cast<i16>(by));
  return r;
}

// The last addressing mode reached from the section's through first
// mappings that lead to addressing modes (each mode visited once).
static u16 base_amode(const sect *s) {
  qor_amode *m = qor_amode_by_index(s->amode);
  for (qor_amode *at = m; at; at = qor_next_amode(at)) {  // bounds the walk by the mode count
    qor_mapping *first = m ? qor_amode_mappings(m) : nullptr;
    qor_amode *next = first ? qor_mapping_amode(first) : nullptr;
    if (!next || next == m) break;
    m = next;
  }
  return m ? qor_amode_index(m) : 0;
}

static void write_entry(field_writer &out, const sect *s) {
  const copytab_layout &f = qd_copytab.copytab_fields;
  if (f.amode_width) out.integer(s->amode, f.amode_width);
  if (f.mau_width) out.integer(s->mau, f.mau_width);
  if (f.base_amode_width) out.integer(base_amode(s), f.base_amode_width);
  bool blank = (s->type & SECT_TYPE_B) != 0;
  if (f.action_width) out.integer(blank ? ACTION_CLEAR : ACTION_COPY, f.action_width);
  int unit = log2_of(qor_section_space_mau(s->descr));
  int mau = log2_of(s->mau);
  if (f.dest_width) {
    I3E_NUMBER dest = shifted_left(s->addr[0], unit - mau), off;
    i3e_num_set_short(s->bit_off[0], &off);
    i3e_num_add(&dest, &dest, &off);
    out.bytes_of(dest, f.dest_width);
  }
  if (f.source_width) {
    if (blank || !s->rom_copy)
      out.integer(0, f.source_width);
    else
      out.bytes_of(s->rom_copy->addr[0], f.source_width);
  }
  if (f.length_width) {
    I3E_NUMBER size;
    i3e_num_set_ulong(s->size, &size);
    out.bytes_of(shifted_left(size, mau - unit), f.length_width);
  }
}

void copytab_build(sect *table) {
  size_t size = static_cast<size_t>((table->mau + 7) / 8) * table->size;
  copytab_set_buffer(static_cast<uint8_t *>(alloc_zeroed(size)), size);
  size_t area = copytab_process_area(files.cur_file);
  if (qd_copytab.copytab_buffer_size <= area) return;
  field_writer out{area};
  for (const sect *s = sect_module_list(); s; s = s->next) {
    if (!copytab_section_selected(s)) continue;
    CHECK_IN(run.input_process_total > 0, "qd_copytab");
    write_entry(out, s);
  }
  out.integer(0, qd_copytab.copytab_fields.terminator_width);
}

static bool space_written(const sect *s) {
  u16 space = s->descr ? qor_section_space_index(s->descr) : 0;
  return (run.space_mask & (1u << (space % 32))) != 0;
}

// The P variable of an output section, or none.
static MUFOM *output_position(u32 osect) {
  return osect ? i3e_var_lookup(i3e_low.mufom_pages, CODE_P, osect) : nullptr;
}

static void set_position(MUFOM *p, const I3E_NUMBER &value) {
  if (!p) return;
  EXPR *node = i3e_expr_new();
  node->num = value;
  i3e_expr_free(p->user);
  p->user = node;
}

// A number node moves on in place; anything else is replaced by the number.
static void advance_position(MUFOM *p, u64 maus) {
  if (!p || !p->user) return;
  I3E_NUMBER step;
  i3e_num_set_ulong(static_cast<u32>(maus), &step);
  if (i3e_num_is_number(i3e_expr_kind(p->user))) {
    i3e_num_add(&p->user->num, &p->user->num, &step);
    return;
  }
  I3E_NUMBER now = p->user->num;
  i3e_num_add(&now, &now, &step);
  set_position(p, now);
}

// The output section of a section starts at its located address; data
// handed over from here on is not redirected to a ROM copy.
static MUFOM *start_output(const sect *s, u32 osect) {
  mufom_act_set_copy_offset(I3E_NUMBER{I3E_NUM_SHORT, {}});
  MUFOM *p = output_position(osect);
  set_position(p, sect_located_address(s, 0));
  return p;
}

static sect *module_table() {
  for (sect *s = sect_module_list(); s; s = s->next)
    if (s->flags & SECT_TABLE) return s;
  return nullptr;
}

// Item widths in MAUs: the layout text's digits; without one, single MAUs
// for the leading fields, then destination, source and length.
static void item_widths(std::vector<u32> &widths, u32 mau_bytes) {
  const copytab_layout &f = qd_copytab.copytab_fields;
  if (f.text) {
    for (const char *c = f.text; *c; c++) widths.push_back(static_cast<u32>(*c - '0'));
    return;
  }
  u32 lead = (f.amode_width + f.mau_width + f.base_amode_width + f.action_width) / mau_bytes;
  widths.assign(lead, 1);
  for (u32 w : {f.dest_width, f.source_width, f.length_width})
    if (w / mau_bytes) widths.push_back(w / mau_bytes);
}

void copytab_emit() {
  sect *table = module_table();
  if (!table || !qd_copytab.copytab_buffer || !space_written(table)) return;
  u32 osect = static_cast<u32>(static_cast<u16>(sect_index_map_get(static_cast<u32>(table->index))));
  MUFOM *p = start_output(table, osect);
  u32 bits = table->mau ? table->mau : 8;
  u32 mau_bytes = bits / 8 ? bits / 8 : 1;
  std::vector<u32> widths;
  item_widths(widths, mau_bytes);
  u32 terminator = qd_copytab.copytab_fields.terminator_width;
  size_t end = qd_copytab.copytab_buffer_size > terminator ? qd_copytab.copytab_buffer_size - terminator : 0;
  size_t pos = 0;
  for (size_t item = 0; pos < end && !widths.empty(); item = (item + 1) % widths.size()) {
    size_t n = static_cast<size_t>(widths[item]) * mau_bytes;
    if (n == 0) continue;
    if (n > end - pos) n = end - pos;  // the last item is cut to what remains
    read_sink_used().section_data(static_cast<u32>(n), qd_copytab.copytab_buffer + pos, static_cast<u32>(table->index), osect, 0);
    advance_position(p, (n + mau_bytes - 1) / mau_bytes);
    pos += n;
  }
  if (terminator && qd_copytab.copytab_buffer_size >= terminator) {
    read_sink_used().section_data(terminator, qd_copytab.copytab_buffer + end, static_cast<u32>(table->index), osect, 0);
    advance_position(p, (static_cast<u64>(terminator) * 8 + bits - 1) / bits);
  }
}

void sect_emit_blank_zeros() {
  if (!options.no_rom_copy) return;
  for (const sect *s = sect_module_list(); s; s = s->next) {
    if (!(s->type & SECT_TYPE_B) || s->index <= 0 || !space_written(s)) continue;
    u32 osect = static_cast<u32>(static_cast<u16>(sect_index_map_get(static_cast<u32>(s->index))));
    MUFOM *p = start_output(s, osect);
    u64 b = (s->mau + 7u) / 8u;
    if (b == 0) b = 1;
    u64 chunk = (static_cast<u64>(run.out_record_size) / b) * b;
    if (chunk == 0) chunk = b;
    u64 total = b * s->size;
    if (total == 0) continue;
    size_t length = static_cast<size_t>(chunk < total ? chunk : total);
    uint8_t *zeros = static_cast<uint8_t *>(alloc_zeroed(length));
    for (u64 done = 0; done < total;) {
      u32 piece = static_cast<u32>(total - done < length ? total - done : length);
      read_sink_used().section_data(piece, zeros, static_cast<u32>(s->index), osect, 0);
      advance_position(p, piece / b);
      done += piece;
    }
    free(zeros);
  }
}
