#pragma once
// Overlaps in mapping lists: destinations of one target cut to coincide, sources sorted with overlaps dropped.

#include <vector>

#include "description/qor_model.h"

// Items of one target whose destinations overlap are cut until their ranges
// either coincide (both marked QOR_MAP_OVERLAPPED) or do not meet.
void qor_merge_overlaps(qor_mapping **list, u16 owner_mau);
// Sorts the list by source address; an item that overlaps one kept before it
// is reported (qor_report_overlap) and dropped. Two parallel items with the
// same range are no overlap.
void qor_check_overlaps(qor_mapping **list, const char *owner_name);
// The same two comparing every pair, in the order that fixes the cuts and
// the reports. The forms above sort and sweep; a list that has something to
// cut or report is walked (merge) or its walk replayed in order (check).
// Their results are the walks' results.
void qor_merge_overlaps_walk(qor_mapping **list, u16 owner_mau);
void qor_check_overlaps_walk(qor_mapping **list, const char *owner_name);

// The forms the flattening calls: the two above the walks; a test sets the
// walks to hold a whole load against them.
struct qor_overlap_forms {
  void (*merge)(qor_mapping **list, u16 owner_mau);
  void (*check)(qor_mapping **list, const char *owner_name);
};

// The check's tree over the positions of a list (see qor_overlap.cpp): the
// two smallest parallel items of a set by start or by end, items with one
// range counted once (the smallest whose range is not the current item's is
// then one of the two), and the smallest start and end of the serial items.
struct qor_overlap_pair {
  u32 at[2] = {~u32(0), ~u32(0)};  // none
};
struct qor_overlap_serial {
  i64 lo = 0, hi = 0;
  bool serial = false;             // it holds serial items
};
struct qor_overlap_parallel {
  qor_overlap_pair by_lo, by_hi;
};

struct qor_overlap_state {
  qor_overlap_forms qor_overlap_used = {qor_merge_overlaps, qor_check_overlaps};
  // The module's own: the tree's storage, kept from one check to the next (the
  // long lists come one after another as the levels are flattened, and fresh
  // pages for each would cost more than the check).
  std::vector<u32> at_pos;                 // the item at each position, or none
  std::vector<qor_overlap_serial> tree;    // tree[1] the root, the leaves from tree[leaves]
  std::vector<qor_overlap_parallel> par;   // the same tree for parallel items, if any
};
extern qor_overlap_state qor_overlap;

// "Overlap in <owner kind> <owner> for chip-cluster <chip> (0x<source>) and
// chip-cluster <chip> (0x<source>)", cut to fit 164 bytes; an error without a
// file name. Nothing once 32 errors are counted.
void qor_report_overlap(const qor_mapping *dropped, const qor_mapping *kept, const char *owner_name);
// The name of the chip at the bottom of item's chain (the item itself
// counts), or "Unknown".
const char *qor_mapping_chip_label(const qor_mapping *item);
// The sorted forms, no storage.
void qor_overlap_reset();
