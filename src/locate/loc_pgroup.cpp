/*
 * Page groups while placing. A member is searched for at or above its
 * group's base (page number times page size, in the space's units, carried
 * into the member's addressing mode) and then joins the group at its
 * mapped address. A member in a later page moves a group whose page is not
 * fixed: every member is taken out, released and placed again, which may
 * move the group once more; the page only moves upward, so this ends. A
 * member in an earlier page, or outside a fixed one, keeps the placement
 * the search gave it and fails.
 */
#include "locate/loc_pgroup.h"

#include <deque>
#include <string>

#include "run/msg.h"
#include "sections/qd_group.h"

namespace {

enum group_result { GROUP_NOT_PLACED, GROUP_PLACED, GROUP_MOVED, GROUP_CONFLICT };

// The group's base carried into the entry's addressing mode.
bitaddr group_base(const free_map_entry *entry, const char *group) {
  i32 space_mau = entry->amode ? amode_entry_space_mau(entry->amode) : 8;
  return memory_graph_window_bounds(entry->node, 0, addr_make(group_total_size(group), space_mau));
}

group_result place_member(free_map_entry *entry, bitaddr low, bitaddr high, place *r, int d, place_ctx *ctx) {
  const char *group = place_page_group(r);
  bitaddr base = group_base(entry, group);
  if (addr_less(low, base)) low = base;
  place_ctx own = place_ctx_new(r);
  if (!ctx) ctx = &own;
  if (!locate_search(entry, low, high, r, d, ctx)) return GROUP_NOT_PLACED;
  switch (group_add_member(group, place_name(r), r, place_mapped_address(r).count, place_fixed(r))) {
    case 0:
      return GROUP_PLACED;
    case 1:
      return GROUP_MOVED;
    default:
      // Not in the group's page: the member leaves the group again, so that a
      // later move does not place it; what the search met is no longer the
      // reason it failed.
      group_remove_member(group, r);
      ctx->blocker = nullptr;
      ctx->shortfall = 0;
      return GROUP_CONFLICT;
  }
}

// The group's members, released, ahead of those still to be placed.
void take_members(const std::string &group, std::deque<place *> &pending) {
  std::vector<pagegrp_member> taken = group_take_members(group.c_str());
  for (auto m = taken.rbegin(); m != taken.rend(); ++m) {
    auto *r = static_cast<place *>(group_member_data(*m));
    place_release(r);
    pending.push_front(r);
  }
}

}  // namespace

int locate_in_page_group(free_map *map, free_map_entry *entry, bitaddr low, bitaddr high, place *r, int d,
                         place_ctx *ctx) {
  if (!entry) return 0;
  group_result result = place_member(entry, low, high, r, d, ctx);
  if (result == GROUP_MOVED) locate_move_page_group(place_page_group(r), map, low, high, d);
  return result == GROUP_PLACED || result == GROUP_MOVED;
}

void locate_move_page_group(const char *group, free_map *map, bitaddr low, bitaddr high, int d) {
  const std::string name = group;
  std::deque<place *> pending;
  take_members(name, pending);
  while (!pending.empty()) {
    place *m = pending.front();
    pending.pop_front();
    const amode_entry *mode = place_amode_entry(m);
    free_map_entry *entry = mode ? free_map_entry_by_amode(map, mode) : nullptr;
    group_result result = entry ? place_member(entry, low, high, m, d, nullptr) : GROUP_NOT_PLACED;
    if (result == GROUP_MOVED) {
      take_members(name, pending);  // the group moved on: its members again, this one among them
      continue;
    }
    if (result == GROUP_PLACED) continue;
    msg_print(MSG_E206, place_name(m), u32(place_size(m)));
    place_set_reported(m, 1);
  }
}

int locate_report_group_conflict(const place *r) {
  const char *group = place_page_group(r);
  if (!place_fixed(r) || !group || !group_page_fixed(group)) return 0;
  u64 base = group_total_size(group), address = place_address(r).count;
  if (address >= base && address - base < pagegrp_page_size(group)) return 0;
  msg_print(MSG_E270, u32(address), group, u32(base));
  return 1;
}
