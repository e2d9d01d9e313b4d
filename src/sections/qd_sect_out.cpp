/*
 * After locating: one absolute output section per cluster that holds data,
 * and the public symbols of the template form dropped. And the lookups of
 * sections by index and by name that the writers and labels use.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/mufom_act.h"
#include "sections/qd_copytab.h"
#include "sections/qd_group.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "support/check.h"
#include "support/path.h"

/* ---- Lookups ---- */

// The current module's records by index: the first of each in list order.
static std::vector<sect *> module_by_index;
static const sect *module_by_index_head = nullptr;

static sect *first_with_index(sect *list, uint32_t index) {
  for (sect *s = list; s; s = s->next)
    if (s->index > 0 && static_cast<uint32_t>(s->index) == index) return s;
  return nullptr;
}

sect *sect_by_index(uint32_t index) {
  if (!files.cur_file) {  // no module is being read: the first input file that has one
    for (file_rec *f = files.file_list; f; f = f->next)
      if (f->loadmod && f->loadmod->client)
        if (sect *s = first_with_index(static_cast<loadmod_udata *>(f->loadmod->client)->sections, index)) return s;
    return nullptr;
  }
  sect *list = sect_module_list();
  if (list != module_by_index_head) {
    module_by_index.clear();
    for (sect *s = list; s; s = s->next) {
      if (s->index <= 0) continue;
      auto i = static_cast<uint32_t>(s->index);
      if (i >= module_by_index.size()) module_by_index.resize(i + 1);
      if (!module_by_index[i]) module_by_index[i] = s;
    }
    module_by_index_head = list;
  }
  return index < module_by_index.size() ? module_by_index[index] : nullptr;
}

// Every input file's records by name, the first in file-list order; built
// once the records are all made (pass 2), walked before.
static std::unordered_map<std::string_view, int16_t> index_by_name;
static bool index_by_name_built = false;

static int16_t walk_index_by_name(const char *name) {
  for (file_rec *f = files.file_list; f; f = f->next) {
    if (!f->loadmod || !f->loadmod->client) continue;
    for (sect *s = static_cast<loadmod_udata *>(f->loadmod->client)->sections; s; s = s->next)
      if (s->name && std::string_view(s->name) == name) return s->index;
  }
  return 0;
}

int16_t sect_index_by_name(const char *name) {
  if (!name) return 0;
  if (run.pass_number != 2) return walk_index_by_name(name);
  if (!index_by_name_built) {
    for (file_rec *f = files.file_list; f; f = f->next) {
      if (!f->loadmod || !f->loadmod->client) continue;
      for (sect *s = static_cast<loadmod_udata *>(f->loadmod->client)->sections; s; s = s->next)
        if (s->name) index_by_name.try_emplace(s->name, s->index);
    }
    index_by_name_built = true;
  }
  auto found = index_by_name.find(name);
  return found == index_by_name.end() ? 0 : found->second;
}

void sect_forget_lookups() {
  module_by_index.clear();
  module_by_index_head = nullptr;
  index_by_name.clear();
  index_by_name_built = false;
}


/* ---- Template symbols ---- */

void sect_drop_template_symbols() {
  if (run.pass_number == 2) return;
  MUFOM_ROW &publics = i3e_low.mufom_pages['I' & 31];
  for (uint32_t page = 0; page < MUFOM_PAGES; page++) {
    if (!publics[page]) continue;
    for (uint32_t slot = 0; slot < MUFOM_SLOTS; slot++) {
      MUFOM *symbol = (*publics[page])[slot];
      if (!symbol || !name_is_template(symbol->name)) continue;
      i3e_var_clear_slot('I', page * MUFOM_SLOTS + slot, symbol);
      if (symbol->ref_count <= 1) {
        i3e_expr_free(symbol->user);
        symbol->user = nullptr;
      }
      i3e_var_release(symbol);
    }
  }
}

/* ---- Output sections per cluster ---- */

static EXPR *number_node(const I3E_NUMBER &value) {
  EXPR *e = i3e_expr_new();
  e->num = value;
  return e;
}

// The library variable (letter, index) takes value.
static void set_library_value(int letter, uint16_t index, const I3E_NUMBER &value) {
  MUFOM *var = i3e_var_define(letter, index, nullptr, nullptr);
  i3e_expr_free(var->user);
  var->user = number_node(value);
}

std::string sect_cluster_letters(const qor_cluster *k) {
  static const struct {
    uint16_t bit;
    char letter;
  } bits[] = {{0x1, 'W'}, {0x2, 'R'}, {0x4, 'W'}, {0x8, 'B'}, {0x10, 'X'}, {0x20, 'G'}};
  std::string letters = "A";
  uint16_t attr = qor_cluster_attr(k);
  for (const auto &b : bits)
    if (attr & b.bit) letters += b.letter;
  return letters + "Y" + std::to_string(sect_cluster_amode(k));
}

void sect_define_cluster_sections() {
  for (qor_cluster *k = qor_first_cluster(); k; k = k->next) {
    if (k->kind != QOR_CK_CLUSTER || !k->client) continue;
    const auto *used = static_cast<const cluster_udata *>(k->client);
    if (used->used_size == 0) continue;
    const I3E_NUMBER *src = qor_mapping_src_copy(qor_cluster_mappings(k));
    I3E_NUMBER v = qor_num_of(qor_wrap_add(static_cast<i64>(used->low_addr), src ? qor_num_value(src) : 0));
    if (vars.value_base_flag) i3e_num_add(&v, &v, &vars.value_base);
    uint16_t index = i3e_sect_define(qor_cluster_name(k), sect_cluster_letters(k).c_str(), nullptr);
    if (index == 0) msg_print(MSG_F405);  // more output sections than indices
    I3E_SECTION *out = i3e_sect_get(index);
    out->mau_bits = qor_cluster_mau(k);
    for (int letter : {'L', 'R', 'P'}) set_library_value(letter, index, v);
    set_library_value('S', index, qor_num_of(static_cast<i64>(used->used_size)));
    if (used->used_size == 0) out->type_flags3 |= I3E_SECT_HIDDEN;
  }
}

