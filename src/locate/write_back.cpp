/*
 * Write-back of located addresses: after the passes, every placement
 * record's outcome goes into its section record (addresses, size, bus
 * mapping, "not located"), the clusters' used ranges widen, and the
 * description's assertions, whose pseudo sections were just located, are
 * evaluated.
 */
#include "locate/write_back.h"

#include <algorithm>
#include <unordered_map>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"
#include "locate/place.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/vars.h"
#include "support/interrupt.h"

write_back_state write_back;

namespace {

// Every chip of the description with the bus chip mapping whose serial
// chain holds it (the first such mapping, in bus and mapping order).
using bus_map_table = std::unordered_map<const qor_chip *, qor_mapping *>;

bus_map_table bus_maps_of_chips() {
  bus_map_table table;
  u32 chips = 0;
  for (qor_chip *c = qor_first_chip(); c; c = qor_next_chip(c)) chips++;
  for (qor_bus *b = qor_first_bus(); b; b = qor_next_bus(b))
    for (qor_mapping *m = qor_bus_chips(b); m; m = qor_next_mapping(m)) {
      u32 steps = 0;  // a chain is never longer than the chips there are
      for (qor_chip *c = qor_mapping_chip(m); c && steps <= chips; c = qor_chip_next_serial(c), steps++)
        table.emplace(c, m);
    }
  return table;
}

const place *outermost(const place *r) {
  while (r->group) r = r->group;
  return r;
}

qor_mapping *bus_map_of(const place *r, const bus_map_table &table) {
  const place *holder = outermost(r);
  if (holder->reserves.empty()) return nullptr;
  const chip_entry *chip = holder->reserves.front().chip;
  if (!chip || !chip->chip) return nullptr;
  auto found = table.find(chip->chip);
  return found == table.end() ? nullptr : found->second;
}

// The source address of the first mapping of the cluster of s's statement,
// when there is one.
bool cluster_origin(const sect *s, u64 *origin) {
  qor_cluster *c = s->descr ? qor_section_cluster(s->descr) : nullptr;
  if (!c) return false;
  const I3E_NUMBER *src = qor_mapping_src_copy(qor_cluster_mappings(c));
  *origin = src ? u64(qor_num_value(src)) : 0;
  return true;
}

void write_located(place *r, const bus_map_table &table) {
  sect *s = r->section;
  bitaddr m = place_mapped_address(r);
  qor_num_store(&s->addr[0], i64(m.count));
  s->bit_off[0] = static_cast<int16_t>(m.bits);
  bitaddr located = m;
  u64 origin = 0;
  if (cluster_origin(s, &origin)) located.count = u32(m.count - origin);  // an offset in the cluster
  s->proc_addr[0] = located;
  // The section is placed once: every further process of its load module
  // lies where process 0 does.
  for (u32 k = 1; k < s->processes; k++) {
    s->addr[k] = s->addr[0];
    s->bit_off[k] = s->bit_off[0];
    s->proc_addr[k] = located;
  }
  s->bus_map = bus_map_of(r, table);
  // A grown size of 2^32 (a whole 32-bit window) holds as the largest there is.
  if (place_size_from_description(r)) s->size = static_cast<u32>(std::min<u64>(r->size, 0xFFFFFFFFu));
  if (r->group && !place_located(outermost(r))) s->flags |= SECT_NOT_LOCATED;
  if (place_class(r) != PLACE_CLASS_NO_MEMORY) place_widen_cluster(s);
  if (s->descr && qor_section_kind(s->descr) == QOR_SK_ASSERT) place_check_assert(s);
}

}  // namespace

void place_apply_addresses(placelist *list, memory_graph *) {
  bus_map_table table = bus_maps_of_chips();
  for (place *r : list->records) {
    interrupt_poll();  // a safe point per section written back
    if (!r->section) continue;
    if (!place_located(r) || place_reported(r)) {
      r->section->flags |= SECT_NOT_LOCATED;
      continue;
    }
    write_located(r, table);
  }
}

void place_widen_cluster(sect *s) {
  qor_cluster *c = s->descr ? qor_section_cluster(s->descr) : nullptr;
  if (!c || !c->client) return;
  auto *data = static_cast<cluster_udata *>(c->client);
  // The offset in the cluster, negative below the cluster's start: taken
  // from the whole address, since the 32-bit located offset of a section
  // 2 GB or more above the start reads as negative too.
  u64 origin = 0;
  cluster_origin(s, &origin);
  i64 a = i64(u64(qor_num_value(&s->addr[0])) - origin);
  u64 &used = data->used_size;
  u64 &low = data->low_addr;
  if (used != 0) {
    if (a >= 0 && u64(a) < low) {
      used += low - u64(a);
      low = u64(a);
    }
  } else {
    low = u64(a);
  }
  bitaddr size = addr_convert_mau(bitaddr{s->size, 0, s->mau}, qor_cluster_mau(c));
  u64 end = u64(a) + size.count + (size.bits ? 1 : 0);
  if (end - low > used) used = end - low;
}

// The value of "@@addr" while an assertion is evaluated: the address just
// below the assertion's own, the last unit its predecessor used.
static void set_addr_variable(const sect *s) {
  MUFOM *var = i3e_name_find("@@addr");
  if (!var) return;
  EXPR *address = i3e_expr_new();
  address->num = s->addr[0];
  i3e_exp_push(address);
  i3e_exp_push_ulong(1);
  i3e_exp_push_operator(I3E_OP_SUB);
  i3e_expr_free(var->user);
  var->user = i3e_exp_pop();
}

void place_check_assert(sect *s) {
  set_addr_variable(s);
  EXPR *condition = qor_section_length_expr(s->descr);
  if (!condition) return;
  mufom_fold(condition, nullptr);
  if (i3e_num_is_number(condition->num.kind) && i3e_num_get_ushort(&condition->num) == 0)
    msg_print(MSG_E261, qor_section_name(s->descr));
  i3e_expr_free(condition);
}

void place_set_mau_convert_mode(int32_t mode) { write_back.mau_convert_mode = mode; }

void place_convert_mau(sect *s, int32_t new_mau) {
  int32_t m = s->mau;
  bool init = (s->flags & SECT_IS_ROM_COPY) != 0;
  int32_t mode = write_back.mau_convert_mode;
  bool scale = mode == 2 || (mode == 1 && init);
  bool keep = (mode == -1 || mode == 0) && init;
  if (scale) {
    if (m != 1 && new_mau > 0)  // in 64 bits: the product of a large size and its MAU does not wrap
      s->size = uint32_t((uint64_t(uint32_t(m)) * s->size + uint32_t(new_mau - 1)) / uint32_t(new_mau));
    s->mau = uint16_t(new_mau);
  } else if (keep) {
    s->mau = uint16_t(new_mau);
  } else {
    msg_print(MSG_E202, s->name ? s->name : "Nameless", int(m), int(new_mau));
    s->flags |= SECT_NOT_LOCATED;
  }
}

void write_back_reset() { write_back = {}; }
