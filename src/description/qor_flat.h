#pragma once
// Model passes over the target part: name resolution, flattening of every mapping down to chips, overlap checks.

#include "description/qor_model.h"

// The record that owns a mapping list being flattened.
struct qor_owner {
  u32 kind;                               // QOR_KIND_AMODE, _SPACE or _BUS
  qor_amode *amode;                       // the one that kind selects
  qor_space *space;
  qor_bus *bus;
  const char *name;                       // for the overlap report
};

// The three resolution passes: the names left in the mapping items become
// records, each item once. E17 to E21 for names that match nothing.
void qor_resolve_amode_refs();
void qor_resolve_space_refs();
void qor_resolve_bus_refs();

// Flatten every space, then every mode, each once; buses are flattened when a
// space reaches them.
void qor_flatten_all_spaces();
void qor_flatten_all_amodes();
void qor_flatten_space(qor_space *s);
void qor_flatten_amode(qor_amode *m);
void qor_flatten_bus(qor_bus *b);
// Cuts every item of *list against its target's flattened items; the pieces
// replace it, each chained to the item below it.
void qor_flatten_mappings(qor_mapping **list, u16 owner_mau, const qor_owner *owner);

// The item's destination range against sub's source range, in sub_mau units:
// 2 the range starts at or beyond sub's end, -1 it ends at or before sub's
// start, else the common part goes to the outputs (source and size in
// owner_mau units) and the result is 1 when the range goes on past sub's end,
// 0 when it ends inside. 1 when an output is missing.
int qor_intersect_mapping(I3E_NUMBER *src, I3E_NUMBER *size, I3E_NUMBER *dst,
                          const qor_mapping *item, u16 owner_mau,
                          const qor_mapping *sub, u16 sub_mau);

// Joins the chip items of a bus into rows of serial chips.
void qor_bus_chip_rows(qor_bus *b, u16 width, const char *name);
// The bus made of the buses a parallel item names ("a|b"), found or made; null
// (E21 reported) when one of them does not exist.
qor_bus *qor_parallel_bus(qor_mapping *item);
// Trims two lists of parallel pieces to their common ranges; what has no
// partner is freed.
void qor_intersect_lists(qor_mapping **first, qor_mapping **second);
// The page size of item against sub into *page: 1 when one applies, else 0 (page 0).
int qor_mapping_page(const qor_mapping *item, u16 owner_mau, const qor_mapping *sub, I3E_NUMBER *page);
// Cutting at pages makes a record per page, as many as the numbers of the
// description ask for (a page of 1 over 4 GB asks for 2^32): past this many
// mapping records in the model the load stops as out of memory, and the
// piece being cut stays whole. 2^18 in the program; the fuzz targets set a
// lower bound, so that a small page over a large item stays short.
extern u32 qor_mapping_record_limit;
// Appends piece to *tail cut at every multiple of its page size in source
// addresses (owner_mau units), so that each part lies within one page; the
// parts keep the page size and cover the piece's range once. Destinations
// are in sub_mau units. A piece without a page is appended whole.
void qor_split_mapping(qor_mapping *piece, u16 owner_mau, u16 sub_mau, qor_mapping ***tail);
