/*
 * After locating: one absolute output section per cluster that holds data,
 * and the public symbols of the template form dropped.
 */
#include <cstdio>
#include <string>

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

/* ---- Template symbols ---- */

void sect_drop_template_symbols() {
  // Walks the public row of i3e_low's variable pages, not vars.var_table; each public whose name
  // has the template form has its slot cleared and is released.
  MUFOM_ROW &publics = i3e_low.mufom_pages['I' & 31];
  for (uint32_t page = 0; page < MUFOM_PAGES; page++) {
    if (!publics[page]) continue;
    for (uint32_t slot = 0; slot < MUFOM_SLOTS; slot++) {
      MUFOM *symbol = (*publics[page])[slot];
      if (!symbol || !name_is_template(symbol->name)) continue;
      i3e_var_clear_slot('I', page * MUFOM_SLOTS + slot, symbol);
      // The value is freed only when the reference count is at most 1; a symbol with further
      // holders keeps its value.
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
  // Defines or fetches the variable, frees any earlier value and stores a fresh number node, so
  // repeated calls never share one node.
  MUFOM *var = i3e_var_define(letter, index, nullptr, nullptr);
  i3e_expr_free(var->user);
  var->user = number_node(value);
}

// Letters are "A", then one per set attribute bit in table order, then "Y" and the cluster's mode;
// for example attr 0x11 with mode 3 gives "AWXY3".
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
  // Only real clusters carrying client data with a nonzero used size get an output section.
  for (qor_cluster *k = qor_first_cluster(); k; k = k->next) {
    if (k->kind != QOR_CK_CLUSTER || !k->client) continue;
    const auto *used = static_cast<const cluster_udata *>(k->client);
    if (used->used_size == 0) continue;
    const I3E_NUMBER *src = qor_mapping_src_copy(qor_cluster_mappings(k));
    // The address is the cluster's lowest used address plus the mapping's source copy (0 when
    // there is none), wrapped, plus the value base when its flag is set.
    I3E_NUMBER v = qor_num_of(qor_wrap_add(static_cast<i64>(used->low_addr), src ? qor_num_value(src) : 0));
    if (vars.value_base_flag) i3e_num_add(&v, &v, &vars.value_base);
    uint16_t index = i3e_sect_define(qor_cluster_name(k), sect_cluster_letters(k).c_str(), nullptr);
    if (index == 0) msg_print(MSG_F405);  // more output sections than indices
    I3E_SECTION *out = i3e_sect_get(index);
    out->mau_bits = qor_cluster_mau(k);
    // L, R and P each take the same address, and S takes the used size.
    for (int letter : {'L', 'R', 'P'}) set_library_value(letter, index, v);
    set_library_value('S', index, qor_num_of(static_cast<i64>(used->used_size)));
    if (used->used_size == 0) out->type_flags3 |= I3E_SECT_HIDDEN;
  }
}

