/*
 * Shared pieces of the S-record and Intel hex writers: the start address,
 * the record size limit of a format, the MAU of an output section, writing
 * text and the per-file chunk stores of sorted output.
 */
#include "output/textrec.h"

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"
#include "output/chunk_store.h"
#include "output/fmt.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "support/alloc.h"
#include "support/interrupt.h"
#include "support/strbuf.h"

// Folds a copy of the start record's value with var_value_expr, so the variable's own expression
// stays as it was; the copy is freed whether or not the result is a plain number.
bool textrec_start_address(uint32_t *address) {
  if (!run.start_record) return false;
  EXPR *value = i3e_expr_copy(var_value_expr(run.start_record));
  if (!value) return false;
  mufom_fold(value, var_value_expr);
  bool folded = i3e_num_is_number(i3e_expr_kind(value)) && value->num.kind != I3E_NUM_KIND;
  if (folded) *address = i3e_num_get_ulong(&value->num);
  i3e_expr_free(value);
  return folded;
}

void textrec_limit_record_size(int column, int32_t max) {
  int32_t unit = run.mau_bits ? (run.mau_bits + 7) / 8 : 1;
  // Rounds max down to whole MAUs: with 16-bit MAUs, unit is 2 and a max of 253 gives a limit of
  // 252.
  int32_t limit = max - max % unit;
  if (run.out_record_size <= limit) return;
  run.out_record_size = limit;
  msg_print(MSG_W100, out_format_table[column].name(), limit);
}

uint32_t textrec_section_mau(uint32_t osect_index) {
  const I3E_SECTION *s = i3e_sect_get(osect_index);
  // Falls back from the section's MAU to the run's, then to 8 when both are 0.
  uint32_t bits = s && s->mau_bits ? s->mau_bits : run.mau_bits;
  return bits ? bits : 8;
}

void textrec_hex_byte(std::string &line, unsigned byte, unsigned *sum) {
  static const char digits[] = "0123456789ABCDEF";
  line += digits[(byte >> 4) & 0xF];
  line += digits[byte & 0xF];
  *sum += byte & 0xFF;
}

void textrec_write(FILE *file, const char *text, size_t length) {
  interrupt_poll();  // a safe point per record
  if (length) std::fwrite(text, 1, length, file);
}

void textrec_put(textrec_stores *stores, FILE *file, const void *bytes, size_t length, uint32_t start,
                 uint32_t end) {
  // operator[] adds a null entry for a new file, which the next line replaces with a fresh store.
  chunk_store *&store = stores->by_file[file];
  if (!store) store = chunk_store_new(nullptr, CHUNK_STORE_LIMIT, stores->join_mode);
  if (!stores->scratch && !(stores->scratch = strbuf_create(0))) alloc_fail();
  // The one scratch buffer is reused for every put, so it is cleared first and holds only this
  // record's bytes.
  strbuf_clear(stores->scratch);
  if (strbuf_add_bytes(stores->scratch, bytes, static_cast<uint32_t>(length)) != 0) alloc_fail();
  chunk_store_put(store, stores->scratch, start, end);
}

void textrec_flush_store(textrec_stores *stores, FILE *file,
                         void (*fn)(uint32_t, uint32_t, const uint8_t *, uint32_t, void *)) {
  // Uses find, so a file that stored nothing gets no entry and nothing is written.
  auto found = stores->by_file.find(file);
  if (found != stores->by_file.end()) chunk_store_flush(found->second, fn, file);
}

void textrec_free_stores(textrec_stores *stores) {
  for (auto &[file, store] : stores->by_file) chunk_store_free(store);
  // Clearing the map and the scratch pointer lets the next put start new stores.
  stores->by_file.clear();
  strbuf_destroy(stores->scratch);
  stores->scratch = nullptr;
}
