/*
 * The ELF column of the format table. Begin makes the run's writer with the
 * public symbols and opens the image on the output file; data items reach
 * the writer through the image layer's records, one data list per section
 * record of the current module (the image is flushed whenever that record
 * changes, so no record spans two sections); each module that passes its
 * debug information writes its DWARF sections at once; the end lays the
 * located sections out from their records and the description's clusters.
 */
#include <cstdint>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_write.h"
#include "output/dwarf.h"
#include "output/elf.h"
#include "output/fmt.h"
#include "output/fmt_writers.h"
#include "output/image.h"
#include "run/file_rec.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/mufom_act.h"
#include "sections/qd_sect.h"
#include "support/strbuf.h"
#include "support/vec.h"

constexpr int ATI_CONSTANT = 16;         // attribute kind of an absolute constant
constexpr uint32_t DWARF_OFFSET_SIZE = 4;

namespace {

struct elf_out_state {
  elf_writer *elf_run = nullptr;       // the writer of this run, from begin to end
  const sect *data_record = nullptr;   // section record of the previous data item
};

}  // namespace

static elf_out_state st;

/* ---- Values ---- */

// The low 32 bits of var's value expression, folded; false when it does not
// fold to a number.
static bool folded_value(MUFOM *var, uint32_t *value) {
  EXPR *e = var ? i3e_expr_copy(var_value_expr(var)) : nullptr;
  if (!e) return false;
  mufom_fold(e, var_value_expr);
  bool number = i3e_num_is_number(e->num.kind);
  if (number) *value = i3e_num_get_ulong(&e->num);
  i3e_expr_free(e);
  return number;
}

void elf_add_public_symbols(elf_writer *w) {
  MUFOM_ROW &row = i3e_low.mufom_pages['I' & 31];
  for (uint32_t page = 0; page < MUFOM_PAGES; page++) {
    for (uint32_t slot = 0; row[page] && slot < MUFOM_SLOTS; slot++) {
      MUFOM *var = (*row[page])[slot];
      uint32_t value;
      if (!folded_value(var, &value)) continue;
      elf_symbol_add(w, var->name, value,
                     i3e_ati_kind(var) == ATI_CONSTANT ? ELF_INFO_CONSTANT : ELF_INFO_BY_SECTION);
    }
  }
}

/* ---- The located sections ---- */

// The address the data of s is written at: its located address, an offset
// in its cluster, plus the source address of the cluster's first mapping.
static uint32_t absolute_address(const sect *s) {
  uint64_t address = s->proc_addr ? s->proc_addr[0].count : 0;
  qor_cluster *cluster = s->descr ? qor_section_cluster(s->descr) : nullptr;
  qor_mapping *first = cluster ? qor_cluster_mappings(cluster) : nullptr;
  if (first) address += i3e_num_get_ulong(qor_mapping_src(first));
  return static_cast<uint32_t>(address);
}

// The last section of the ROM-copy chain of s: s itself without a copy.
static const sect *chain_end(const sect *s) {
  while (s->rom_copy) s = s->rom_copy;
  return s;
}

static void describe_section(const void *key, elf_section_info *info) {
  const sect *s = static_cast<const sect *>(key);
  const sect *load = chain_end(s);
  info->key = s;
  info->name = s->name;
  info->load_name = load->name;
  info->type = s->type;
  info->align = s->align;
  info->state = s->flags;
  info->address = absolute_address(s);
  info->size = s->size;
  info->rom_copy = s->rom_copy != nullptr;
  info->load_address = absolute_address(load);
  info->load_size = load->size;
  info->load_state = load->flags;
}

// Every section bound to a cluster of the layout, cluster by cluster; a
// ROM-copy record is left out: its memory is that of the section it copies.
static void walk_clusters(elf_visit_fn visit, void *arg) {
  for (qor_cluster *k = qor_first_cluster(); k; k = qor_next_cluster(k)) {
    const cluster_udata *u = static_cast<const cluster_udata *>(k->client);
    if (k->kind != QOR_CK_CLUSTER || !u) continue;
    for (uint32_t i = 0; i < vec_count(u->members); i++) {
      const sect *s = static_cast<const sect *>(vec_get(u->members, i));
      if (!s || (s->flags & SECT_IS_ROM_COPY)) continue;
      elf_section_info info = {};
      describe_section(s, &info);
      visit(&info, arg);
    }
  }
}

/* ---- The operations ---- */

// The image layer's record call-back: a record of the section record that
// type points to. The end of the stream (no bytes) brings nothing.
static void elf_section_data(uint32_t start, STRBUF *bytes, void *type, FILE *) {
  int32_t length = strbuf_length(bytes);
  if (!type || length <= 0) return;
  elf_add_data(st.elf_run, type, start, reinterpret_cast<const uint8_t *>(bytes->begin),
               static_cast<uint32_t>(length));
}

void fmt_elf_begin() {
  st.elf_run = elf_writer_new(run.out_stream, options.out_name, run.object_byte_order, (run.mau_bits + 7u) / 8u);
  st.data_record = nullptr;
  elf_add_public_symbols(st.elf_run);
  image_open(run.mau_bits, static_cast<uint32_t>(run.out_record_size), IMAGE_MAIN, run.out_stream,
             fmt_elf_mode(), elf_section_data);
}

void fmt_elf_write_module() {
  uint32_t address_size = (static_cast<uint32_t>(run.mau_bits) * run.maus_per_address + 7) / 8;
  dwarf_builder *b = dwarf_new(address_size, DWARF_OFFSET_SIZE, run.mau_bits, elf.dwarf_stack_register,
                               run.object_byte_order, st.elf_run);
  const I3E_DBG_BLOCK *root = i3e_dbg_root();
  const I3E_DBG_BLOCK *module = nullptr;
  for (const I3E_DBG_BLOCK *c = root ? root->first.block : nullptr; c && !module; c = c->next)
    if (i3e_dbg_kind(c) == DBG_KIND_BLOCK) module = c;
  dwarf_build(b, module);
  dwarf_emit_line(b);
  dwarf_emit_sfnames(b);
  dwarf_emit_srcinfo(b);
  dwarf_emit_loc_ext(b);
  dwarf_free(b);
}

void fmt_elf_write_data(uint32_t length, uint8_t *bytes, uint32_t, uint32_t) {
  bool passed_copy;
  const sect *record = sect_of_index(mufom_act.cur_sect_index, &passed_copy);
  // Data of no section record has no place in the file.
  if (!record) return;
  if (record != st.data_record) image_flush_all();
  st.data_record = record;
  uint64_t unit = run.mau_bits ? run.mau_bits : 8;
  uint32_t units = static_cast<uint32_t>((uint64_t{length} * 8 + unit - 1) / unit);
  image_write_data(i3e_num_get_ulong(&image.out_cur_address), 0, bytes, units,
                   const_cast<sect *>(record));
}

void fmt_elf_end() {
  image_flush_all();
  image_close(nullptr);
  tgt_elf_end(st.elf_run);
  uint32_t entry = 0;
  if (!folded_value(run.start_record, &entry)) entry = 0;
  const elf_layout layout = {describe_section, walk_clusters};
  elf_finish(st.elf_run, &layout, entry);
  elf_writer_free(st.elf_run);
  st.elf_run = nullptr;
  st.data_record = nullptr;
}

void elf_out_reset() {
  if (st.elf_run) elf_writer_free(st.elf_run);
  st = {};
}
