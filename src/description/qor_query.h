#pragma once
// Queries on the description model: walking and reading its records, one family per record kind.

#include "description/qor_model.h"

// Names come back in 80-byte static buffers (one per family; load-module name
// and start label share one), numbers in static records (one shared by the
// section numbers, one by mapping source/size/destination, one by the mapping
// source/size copies, one for the chip number, one for the mode start). A
// result is valid until the next call that shares it. A name longer than 79
// characters is cut to 79.
constexpr int QOR_NAME_BUFFER = 80;

// Addressing modes.
qor_amode *qor_first_amode();
qor_amode *qor_next_amode(const qor_amode *m);
qor_amode *qor_find_amode(const char *name);      // first of that name, null for null
qor_amode *qor_amode_by_index(u16 index);          // first with that index
qor_mapping *qor_amode_mappings(const qor_amode *m);
const char *qor_amode_name(const qor_amode *m);
u16 qor_amode_mau(const qor_amode *m);
u16 qor_amode_index(const qor_amode *m);
const I3E_NUMBER *qor_amode_start(const qor_amode *m); // source of the first item; null without
void qor_amode_size(const qor_amode *m, I3E_NUMBER *out); // sum of the item sizes
void qor_amode_end(const qor_amode *m, I3E_NUMBER *out);  // last item's source + size; 0 without
u16 qor_amode_space_mau(const qor_amode *m);      // target unit of the first item onto a space, or 0

// Spaces.
qor_space *qor_first_space();
qor_space *qor_next_space(const qor_space *s);
qor_space *qor_find_space(const char *name);      // a null name finds the first space
qor_space *qor_space_by_index(u16 index);          // the last question and answer are kept
qor_mapping *qor_space_mappings(const qor_space *s);
const char *qor_space_name(const qor_space *s);   // "" for null
u16 qor_space_mau(const qor_space *s);            // 8 for null
u16 qor_space_index(const qor_space *s);          // 0 for null
void qor_space_top(I3E_NUMBER *out, const qor_space *s); // highest source + size, 0 at least
const I3E_NUMBER *qor_space_first_src(const qor_space *s); // null without items

// Buses.
qor_bus *qor_first_bus();
qor_bus *qor_next_bus(const qor_bus *b);
qor_bus *qor_find_bus(const char *name);
qor_mapping *qor_bus_mappings(const qor_bus *b);
qor_mapping *qor_bus_chips(const qor_bus *b);     // its chip rows
const char *qor_bus_name(const qor_bus *b);
u16 qor_bus_width(const qor_bus *b);
const I3E_NUMBER *qor_bus_start(const qor_bus *b); // source of the first chip row; null without

// Chips.
qor_chip *qor_first_chip();
qor_chip *qor_next_chip(const qor_chip *c);
qor_chip *qor_find_chip(const char *name);
qor_chip *qor_find_chip_by_attr(u16 mask);        // first sharing a bit with mask
qor_chip *qor_chip_next_serial(const qor_chip *c);   // null for null
qor_chip *qor_chip_next_parallel(const qor_chip *c); // null for null
u32 qor_chips_total_size(const qor_chip *c);      // along the serial chain from c
u16 qor_chips_total_mau(const qor_chip *c);       // along the parallel row from c
const char *qor_chip_name(const qor_chip *c);
u16 qor_chip_mau(const qor_chip *c);              // 0 for null, as the next two
u16 qor_chip_attr(const qor_chip *c);
u32 qor_chip_size(const qor_chip *c);
const I3E_NUMBER *qor_chip_addr_copy(const qor_chip *c); // its number field; null for null
// The address is carried down item's chain to its chip row, made relative to
// the row's start and then to the chip of the row's serial chain that holds
// it; that chip, or null when the address lies beyond the row's last chip.
qor_chip *qor_chip_at(I3E_NUMBER *address, const qor_mapping *item);

// Mapping items.
qor_mapping *qor_next_mapping(const qor_mapping *i);
u32 qor_mapping_kind(const qor_mapping *i);
qor_amode *qor_mapping_amode(const qor_mapping *i); // the target for kinds 1 and 2, else null
qor_space *qor_mapping_space(const qor_mapping *i); // for kinds 3 and 4
qor_bus *qor_mapping_bus(const qor_mapping *i);     // for kind 5
qor_amode *qor_mapping_owner_amode(const qor_mapping *i); // owner kind 1 or 2, else null
const I3E_NUMBER *qor_mapping_src(const qor_mapping *i);  // these three share one number
const I3E_NUMBER *qor_mapping_size(const qor_mapping *i);
const I3E_NUMBER *qor_mapping_dst(const qor_mapping *i);
const I3E_NUMBER *qor_mapping_src_copy(const qor_mapping *i);  // these two share another
const I3E_NUMBER *qor_mapping_size_copy(const qor_mapping *i);
// Page size into out (a new number from the heap, released with free, when
// out is null); 0 when absent or i is null.
I3E_NUMBER *qor_mapping_page_size(I3E_NUMBER *out, const qor_mapping *i);
I3E_NUMBER *qor_mapping_align(I3E_NUMBER *out, const qor_mapping *i); // 0 when i is null
u16 qor_mapping_mau(const qor_mapping *i);        // owner unit size
// The first label along the chain (the item itself first), else the name of
// the chip of the row the chain ends on that holds the item's first address
// (the row's first chip when none does); null when neither. Not copied.
const char *qor_mapping_name(const qor_mapping *i);
const char *qor_mapping_name_copy(const qor_mapping *i); // the same, static; "" when none
qor_mapping *qor_mapping_last(const qor_mapping *i);     // last item of the chain
qor_chip *qor_mapping_chip(const qor_mapping *i);  // of the first chip item along the chain
qor_mapping *qor_chain_find_kind(const qor_mapping *i, u32 kind);
qor_mapping *qor_chain_find_owner_kind(const qor_mapping *i, u32 kind);
// -1 below the item's source range, 0 inside, 1 at or above its end (and for null).
int qor_mapping_compare(const qor_mapping *i, const I3E_NUMBER *address);
int qor_mapping_contains(const qor_mapping *i, const I3E_NUMBER *address);
// The address is carried along the chain from i down to the level owned by
// kind; the first item of target kind along the chain.
qor_mapping *qor_mapping_find_addr(I3E_NUMBER *address, const qor_mapping *i, u32 kind);
// The chip row at the bottom of the chain: i's source carried down to it
// minus the row's source, i's size in the row's units, the row's size; its
// first chip, or null (outputs 0) when the chain does not end on chips.
qor_chip *qor_mapping_chip_range(const qor_mapping *i, I3E_NUMBER *address, I3E_NUMBER *size,
                                 I3E_NUMBER *offset);
u32 qor_mapping_chip_offset(const qor_mapping *i); // that row's size, 0 without chips

// Clusters.
qor_cluster *qor_first_cluster();                 // records of every kind
qor_cluster *qor_next_cluster(const qor_cluster *k);       // the next record of kind 0
qor_cluster *qor_next_group_cluster(const qor_cluster *k); // from the next group on, kind 0
qor_cluster *qor_find_cluster(const char *name);  // first kind-0 record; null for null
qor_cluster *qor_find_cluster_by_attr(u16 mask);  // any kind, sharing a bit with mask
qor_mapping *qor_cluster_mappings(const qor_cluster *k); // its group's list, else its own
const char *qor_cluster_name(const qor_cluster *k);
u16 qor_cluster_attr(const qor_cluster *k);
u16 qor_cluster_mau(const qor_cluster *k);        // owner unit of the list's first item; 0 without
qor_amode *qor_cluster_smallest_amode(const qor_cluster *k);
u8 qor_cluster_align(const qor_cluster *k);

// Section records, in final layout order.
qor_section *qor_first_section();
qor_section *qor_next_section(const qor_section *r);
const char *qor_section_name(const qor_section *r);     // the pattern
const char *qor_section_pattern(const qor_section *r);  // the pattern; null for null
u32 qor_section_index(const qor_section *r);            // QOR_NO_INDEX for null
u16 qor_section_attr(const qor_section *r);
u8 qor_section_align(const qor_section *r);
int qor_section_group_head(const qor_section *r);       // statement flag 2
int qor_section_overlaid(const qor_section *r);         // QOR_SF_OVERLAID set; 0 for null
u32 qor_section_odd(const qor_section *r);              // 0 for null
char *qor_section_group(const qor_section *r);          // heap copy (free), or null
qor_section *qor_section_pair(const qor_section *r);
qor_space *qor_section_space(const qor_section *r);
u16 qor_section_space_index(const qor_section *r);      // 0 without a space
qor_cluster *qor_section_cluster(const qor_section *r);
qor_amode *qor_section_amode(const qor_section *r);     // fitted, else the first listed
u16 qor_section_amode_mau(const qor_section *r);        // of the fitted mode; 0 without
qor_mapping *qor_section_amode_mapping(const qor_section *r);
const I3E_NUMBER *qor_section_addr(const qor_section *r);
EXPR *qor_section_length_expr(const qor_section *r);    // deep copy; null when absent
// Stack, heap and reserved records: the length's low 32 bits into out, read
// through the remembered heap or stack record when there is one; 2 when that
// record has no length of its own (statement flag 8), 1 otherwise, 0 when
// there is no length to report.
int qor_section_length(const qor_section *r, u32 *out);
int qor_section_page(const qor_section *r, u32 *out);   // stack, heap, reserved: 1
u16 qor_section_bus_mau(const qor_section *r);
u16 qor_section_space_mau(const qor_section *r);
const I3E_NUMBER *qor_section_bus_start(const qor_section *r);
const I3E_NUMBER *qor_section_mode_start(const qor_section *r);
const I3E_NUMBER *qor_section_space_start(const qor_section *r);
const I3E_NUMBER *qor_section_chip_span(const qor_section *r); // null without a fitted mode

// Load modules (named ones only; the unnamed default is skipped).
qor_loadmod *qor_first_loadmod();
qor_loadmod *qor_next_loadmod(const qor_loadmod *l);
// Exactly that name, else the first whose name begins with the name up to its
// last "." (the whole name when it has none or starts with it).
qor_loadmod *qor_find_loadmod(const char *name);
const char *qor_loadmod_name(const qor_loadmod *l);
const char *qor_loadmod_start(const qor_loadmod *l);   // null: of the first unnamed module
u32 qor_loadmod_pid_count(const qor_loadmod *l);
u32 qor_loadmod_pid(const qor_loadmod *l, u32 i);
void qor_loadmod_pids(const qor_loadmod *l, u32 *out);
u32 qor_pid_total();                              // over the named modules
u16 qor_loadmod_flags(const qor_loadmod *l);
// Appends a named module of n zeroed process ids, flag QOR_LM_ADDED, with the
// start label of the last unnamed module (the default one when there is none).
qor_loadmod *qor_add_loadmod(const char *name, u32 n);

// The first word of a record whose first field is its next link (mapping
// items, name nodes).
void *qor_next_in_list(const void *record);

// Forgets the cached answers (the cluster-name index, the space asked last,
// what was found of whole lists): the model is not ready.
void qor_query_reset();
// From now on the model stays as it is: lookups by name and by number, and
// what the queries find of whole lists (sizes, ends, tops, chip chains), are
// found once and kept.
void qor_query_model_ready();
