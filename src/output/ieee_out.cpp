/*
 * IEEE 695 output: the operations of the format table's IEEE 695 column.
 * The header parts go straight to the output file when it opens; the data
 * records of pass 2 go to a temporary file, so that the debug parts of all
 * modules come before the data part; at the end the temporary file is
 * copied into the output in blocks, and the trailer and the part pointers
 * complete the module.
 */
#include "output/ieee_out.h"

#include <cstdlib>
#include <cstring>

#include "description/qor_xlat.h"
#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "ieee695/i3e_write.h"
#include "output/fmt.h"
#include "output/fmt_writers.h"
#include "output/image.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "support/interrupt.h"

namespace {

constexpr size_t COPY_BLOCK = 65536;

struct ieee_out_state {
  u16 last_sb = 0;        // section index of the last SB record
  u64 expected = 0;       // the address that follows the data written so far, modulo 2^64
  u32 buffered = 0;       // bytes in fmt.ieee_ld_buffer
  u32 buffer_mau = 8;     // MAU bits of the buffered data
  long temp_bytes = 0;    // bytes written to the temporary file
  unsigned char copy_block[COPY_BLOCK] = {};  // the data part on its way into the output
};

} // namespace

static ieee_out_state st;

static void emit_number(const I3E_NUMBER &n, FILE *stream) {
  EXPR node{};
  node.num = n;
  i3e_emit_expr(&node, stream);
}

void ieee_emit_asp(u16 index, const I3E_NUMBER &address, FILE *stream) {
  i3e_emit_command(I3E_TOK_AS, stream);
  i3e_emit_letter('P', stream);
  i3e_emit_num32(index, stream);
  emit_number(address, stream);
}

// Byte output of the data records: every byte meant for the temporary file
// is counted, so that the copy can tell whether all of them arrived.
static int temp_putc(int byte, FILE *stream) {
  st.temp_bytes++;
  return fputc(byte, stream);
}

// The data records are written with temp_putc as the library's byte hook.
struct temp_hook {
  i3e_emit_fn saved = i3e_set_emit_hook(temp_putc);
  ~temp_hook() { i3e_set_emit_hook(saved); }
};

void ieee_write_ld(const uint8_t *bytes, uint32_t count, uint32_t) {
  temp_hook hook;
  FILE *temp = run.out_temp_stream;
  i3e_emit_command(I3E_TOK_LD, temp);
  i3e_emit_num32(count, temp);
  st.temp_bytes += count;  // the bytes themselves in one write, counted as temp_putc counts
  if (temp && count) fwrite(bytes, 1, count, temp);
}

static void flush_buffer() {
  if (st.buffered == 0) return;
  ieee_write_ld(fmt.ieee_ld_buffer, st.buffered, st.buffer_mau);
  st.buffered = 0;
  fmt.ieee_ld_fill = fmt.ieee_ld_buffer;
}

// MAU bits of an output section: its own, else the modules'.
static u32 section_mau(u32 index) {
  const I3E_SECTION *s = i3e_sect_get(index);
  return s && s->mau_bits ? s->mau_bits : run.mau_bits;
}

// The value expression of an I variable folded in place, so that the
// externals part shows located values.
static void fold_public_values() {
  MUFOM_ROW &publics = i3e_low.mufom_pages['I' & 31];
  for (u32 page = 0; page < MUFOM_PAGES; page++) {
    if (!publics[page]) continue;
    for (u32 slot = 0; slot < MUFOM_SLOTS; slot++) {
      MUFOM *var = (*publics[page])[slot];
      if (var && var->user) i3e_expr_fold(var->user, var_value_expr, vars.var_table);
    }
  }
}

void abs_write_head(int ieee_mode) {
  i3e_set_ieee_mode(ieee_mode);
  i3e_set_object_format(1);  // absolute
  i3e_module_init(run.target_proc, options.out_name, static_cast<i16>(run.mau_bits), static_cast<i16>(run.maus_per_address),
                  run.object_byte_order, nullptr);
  i3e_write_module_begin(run.out_stream);
  i3e_write_ad_extension(run.out_stream);
  i3e_write_environment(run.out_stream);
  i3e_write_sections(var_value_expr, run.out_stream);
}

void abs_write_tail() {
  const EXPR *start = run.start_record ? var_value_expr(run.start_record) : nullptr;
  i3e_write_start_address(start, run.out_stream);
  i3e_write_module_end(run.out_stream);
  i3e_patch_part_pointers(run.out_stream);
}

void fmt_ieee_begin() {
  abs_write_head(1);
  fold_public_values();
  i3e_write_externals(var_value_expr, run.out_stream);
  i3e_begin_debug_part(run.out_stream);
  st = ieee_out_state{};
  fmt.ieee_ld_fill = fmt.ieee_ld_buffer;
  run.out_temp_stream = ofile_create_temp("CD", &run.out_temp_name);
}

void fmt_ieee_write_module() {
  if (!run.out_stream) return;  // the output has not begun
  ieee_buf_open(run.out_stream);
  ieee_write_debug_part(run.out_stream);
  ieee_buf_close(run.out_stream);
}

void fmt_ieee_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t) {
  FILE *temp = run.out_temp_stream;
  if (!temp) return;  // the output has not begun: nothing to write to
  temp_hook hook;
  u16 index = static_cast<u16>(osect_index);
  const I3E_NUMBER &address = image.out_cur_address;
  u64 at = static_cast<u64>(qor_num_value(&address));
  if (index != st.last_sb) {
    flush_buffer();
    i3e_emit_command(I3E_TOK_SB, temp);
    i3e_emit_num32(index, temp);
    ieee_emit_asp(index, address, temp);
    st.last_sb = index;
  } else if (at != st.expected) {
    flush_buffer();
    ieee_emit_asp(index, address, temp);
  }
  u32 bits = section_mau(index);
  // The next address in plain 64 bits: the item's MAUs (their low 32 bits)
  // added modulo 2^64, as the number type adds them.
  st.expected = at + static_cast<u32>((static_cast<u64>(length) * 8 + bits - 1) / bits);
  u32 size = static_cast<u32>(run.out_record_size);
  while (length > size - st.buffered) {
    if (st.buffered == 0) {
      ieee_write_ld(bytes, size, bits);
      bytes += size;
      length -= size;
    } else {
      flush_buffer();
    }
  }
  if (length) std::memcpy(fmt.ieee_ld_buffer + st.buffered, bytes, length);
  st.buffered += length;
  st.buffer_mau = bits;
  fmt.ieee_ld_fill = fmt.ieee_ld_buffer + st.buffered;
}

[[noreturn]] static void temp_failed() { msg_print(MSG_F421, run.out_temp_name ? run.out_temp_name : "?"); }

// The data part: the temporary file into the output, checked before (its
// error flag, every byte on the disk) and after (as many bytes read back as
// were written).
static void copy_data_part() {
  FILE *temp = run.out_temp_stream;
  if (!temp) return;
  if (fflush(temp) != 0 || ferror(temp) || ftell(temp) != st.temp_bytes) temp_failed();
  if (fseek(temp, 0, SEEK_SET) != 0) temp_failed();
  unsigned char *block = st.copy_block;
  long copied = 0;
  size_t n;
  while ((n = fread(block, 1, COPY_BLOCK, temp)) > 0) {
    interrupt_poll();  // a safe point per block
    fwrite(block, 1, n, run.out_stream);
    copied += static_cast<long>(n);
  }
  if (ferror(temp) || copied != st.temp_bytes) temp_failed();
}

void fmt_ieee_end() {
  flush_buffer();
  i3e_begin_data_part(run.out_stream);
  copy_data_part();
  abs_write_tail();
}

void ieee_out_reset() { st = {}; }
