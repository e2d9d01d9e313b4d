#pragma once
// Placing the members of a page group: every member must lie in the
// group's page. A member is placed at or above the group's base; a member
// that lands in a later page moves the whole group there (when its page is
// not fixed), and the members placed before are placed again.

#include "run/bitaddr.h"
#include "locate/free_map.h"
#include "locate/loc_place.h"
#include "locate/place.h"

// Places a page-group member in [low, high) of its addressing mode, not
// below the group's base, in direction d, and adds it to the group: 1
// placed (also when the group moved), 0 not. On a conflict with the group's
// page the record keeps the placement the search gave it, and 0 is the
// answer. ctx, when given, receives what the search met (for the report);
// otherwise the search has a context of its own.
int locate_in_page_group(free_map *map, free_map_entry *entry, bitaddr low, bitaddr high, place *record,
                         int d, place_ctx *ctx = nullptr);

// Takes every member out of the group, undoes their placements and places
// each again in [low, high) and direction d, each through its own map
// entry; a member that finds no place gives E206 with its size.
void locate_move_page_group(const char *group, free_map *map, bitaddr low, bitaddr high, int d);

// E270 for a fixed record whose group's page is fixed and whose requested
// address lies outside that page: 1 when it was given.
int locate_report_group_conflict(const place *record);
