#pragma once
// Overlaps in mapping lists: destinations of one target cut to coincide, sources sorted with overlaps dropped.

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
extern qor_overlap_forms qor_overlap_used;

// "Overlap in <owner kind> <owner> for chip-cluster <chip> (0x<source>) and
// chip-cluster <chip> (0x<source>)", cut to fit 164 bytes; an error without a
// file name. Nothing once 32 errors are counted.
void qor_report_overlap(const qor_mapping *dropped, const qor_mapping *kept, const char *owner_name);
// The name of the chip at the bottom of item's chain (the item itself
// counts), or "Unknown".
const char *qor_mapping_chip_label(const qor_mapping *item);
