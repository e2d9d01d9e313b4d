/*
 * QUOB 695 output: the object library's own dialect of IEEE 695, keeping
 * the data closest to what the objects held: bytes as they came (the image
 * layer does not reverse them), relocated values in LR records (consecutive
 * ones in one record), LD data in LD records. Everything goes straight to
 * the output file, so debug parts of later modules come between data
 * records; the debug-part pointer is set at the first debug record.
 */
#include "output/quob_out.h"

#include "description/qor_xlat.h"
#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_write.h"
#include "output/fmt_writers.h"
#include "output/ieee_out.h"
#include "output/image.h"
#include "run/run_state.h"
#include "run/vars.h"

namespace {

constexpr u32 LR_ITEMS_PER_RECORD = 17;  // a count of 17 or more opens a new LR record

struct quob_out_state {
  u16 last_sb = 0;
  u64 expected = 0;            // the address that follows the data written so far, modulo 2^64
  u32 lr_count = 0;            // LR items since the LR record was opened; 0: none open
  bool data_started = false;
  u32 data_start = 0;          // offset of the first data record
  bool debug_started = false;
};

} // namespace

static quob_out_state st;

static void mark_data_start(FILE *stream) {
  st.data_started = true;
  st.data_start = static_cast<u32>(i3e_tell(stream));
  i3e_begin_data_part(stream);
}

void quob_mark_debug_start(FILE *stream) {
  if (st.debug_started) return;
  st.debug_started = true;
  i3e_begin_debug_part(stream);
}

void fmt_quob_begin() {
  abs_write_head(0);
  i3e_write_externals(var_value_expr, run.out_stream);
  st = quob_out_state{};
}

void fmt_quob_write_module() {
  if (run.out_stream) quob_write_debug_part(run.out_stream);  // nothing before the output has begun
}

void fmt_quob_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t ld_flag) {
  FILE *out = run.out_stream;
  if (!out) return;  // the output has not begun: nothing to write to
  if (!st.data_started) mark_data_start(out);
  u16 index = static_cast<u16>(osect_index);
  const I3E_NUMBER &address = image.out_cur_address;
  u64 at = static_cast<u64>(qor_num_value(&address));
  if (index != st.last_sb || at != st.expected) {
    if (index != st.last_sb) {
      i3e_emit_command(I3E_TOK_SB, out);
      i3e_emit_num32(index, out);
      st.last_sb = index;
    }
    ieee_emit_asp(index, address, out);
    st.lr_count = 0;
  }
  if (ld_flag == 0) {
    if (st.lr_count == 0 || st.lr_count >= LR_ITEMS_PER_RECORD) {
      i3e_emit_command(I3E_TOK_LR, out);  // written only when the last record was not LR
      st.lr_count = 1;
    }
  } else {
    i3e_emit_command(I3E_TOK_LD, out);
    st.lr_count = 0;
  }
  i3e_emit_num32(length, out);
  for (uint32_t i = 0; i < length; i++)
    if (i3e_all1.i3e_emit_hook(bytes[i], out) < 0) break;
  st.expected = at + static_cast<u32>(static_cast<u64>(length) * 8 / (run.mau_bits ? run.mau_bits : 8));
  if (ld_flag == 0) st.lr_count++;
}

void fmt_quob_end() {
  // A part that never began is empty where the data part begins, so that
  // its pointer becomes 0.
  if (!st.data_started) mark_data_start(run.out_stream);
  if (!st.debug_started) i3e_set_part_offset(4, st.data_start);
  abs_write_tail();
}

void quob_out_reset() { st = {}; }
