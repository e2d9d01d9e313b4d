#pragma once
// Page groups: sections that share a group name must lie in one page of
// their addressing mode. A group keeps its page size (the smallest its
// members offered), its page number, whether that page may still move, and
// the members placed so far. Groups are made by the first operation that
// names them ("get" below) and live until group_table_free.

#include <cstdint>
#include <string>
#include <vector>

// A member placed in its group: its name and the placing code's data word.
struct pagegrp_member {
  std::string name;
  void *data;
};

// The group's page size becomes size when it was 0 or equals size: 1.
// Otherwise the smaller of the two stays: 0 (get).
int pagegrp_set_page_size(const char *name, uint64_t size);
// The page size, 0 while not known (get).
uint64_t pagegrp_page_size(const char *name);
// Page number times page size, the group's base address; 0 for an absent group.
uint64_t group_total_size(const char *name);
// Appends {member_name, data} to the group (get) and compares the member's
// page (address / page size) with the group's: 0 the same page; 1 the page
// was not fixed and the member's is later, so the group moved there (the
// members placed before must be placed again); 2 an earlier page or a fixed
// one, and for a group whose page size is 0. 2 without a name or member
// name (nothing appended). With fix 1 the group's page is then fixed.
int group_add_member(const char *name, const char *member_name, void *data, uint64_t address, int fix);
// 1 when the group's page is fixed (get).
int group_page_fixed(const char *name);
// The group's page number (get).
uint64_t group_get(const char *name);
// Hands over the members placed so far; the group starts an empty list (get).
std::vector<pagegrp_member> group_take_members(const char *name);
inline void *group_member_data(const pagegrp_member &member) { return member.data; }
// Takes the first member with that data word out of the group; 1 when one was there.
int group_remove_member(const char *name, const void *data);
// Fixes the page of every group for which the description's section group
// gives an address (at address / page size, when the page size is known),
// then a page (at that page).
void pagegrp_apply_labels();
// Fixes the group's page (get) at page: 1; at address / page size: 1, or 0
// (nothing changed) while the page size is 0.
int pagegrp_fix_page(const char *name, uint64_t page);
int pagegrp_fix_page_at(const char *name, uint64_t address);
// Frees every group with its members.
void group_table_free();
// No group, as at start-up.
void qd_group_reset();
