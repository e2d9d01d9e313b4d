#pragma once
// Placement records: one per section of a locate run, what placing needs and decides, grouped by statement.

#include <vector>

#include "run/bitaddr.h"
#include "locate/chip_range.h"
#include "locate/memory_graph.h"
#include "support/alloc_arena.h"
#include "support/alloc_small.h"
#include "support/vec.h"

struct sect;
struct qor_section;
struct order_graph;

// A chip window reserved for a record: [low, high) in the chip's MAUs, each
// a count and a bit rest (the MAU is the chip's).
struct place_range {
  chip_entry *chip;
  u64 low_count, high_count;
  i32 low_bits, high_bits;
};
inline bitaddr place_range_low(const place_range &w) { return bitaddr{w.low_count, w.low_bits, w.chip->mau}; }
inline bitaddr place_range_high(const place_range &w) { return bitaddr{w.high_count, w.high_bits, w.chip->mau}; }

struct place {
  sect *section;
  amode_entry *amode;    // the section's addressing mode, or none
  place *group;          // the "nested block" record of the block that holds it, or none
  const order_graph *owner;     // the graph of the block that places it, or none
  bitaddr address;       // the requested absolute address, or the located one
  bitaddr mapped;        // the located address carried one level down the memory graph
  u64 size;              // in the section's MAUs
  // The section's memory estimate once estimated; before that, with
  // has_total, the size of its statement's mode.
  mutable u64 estimate;
  mutable u64 page;      // the section's page size (a page of 1 read as 0), with section_read
  u32 order_graph_id;           // its node in its block's placement-order graph
  u32 fixed : 1;         // 1: the section has an absolute address
  u32 needs_memory : 1;  // 0 for class PLACE_CLASS_NO_MEMORY
  u32 located : 1;       // 1 once an address is given
  u32 reported : 1;      // 1 once its failure has been reported
  u32 kind : 2;          // MEM_KIND_ANY, _READ_ONLY or _WRITABLE
  u32 cls : 3;           // PLACE_CLASS_*
  u32 align_offset : 1;  // 1: the section must lie at an odd address
  u32 has_total : 1;     // estimate holds the size of its statement's mode
  mutable u32 estimated : 1;     // estimate holds the section's memory estimate (worked out on first use)
  // page and alignment_log hold what the placing loop reads of the section,
  // read on first use and again after the section's mode, page or alignment changed.
  mutable u32 section_read : 1;
  mutable u32 alignment_log : 6;
  small_vec<place_range, 1> reserves;
};
// One per section of the run: no more than what it holds.
static_assert(sizeof(place) <= 136);

// The records of one statement; copies of one statement that share its
// number share its group. members is a VECTOR of place records, so that the
// node that holds the group sorts it with vec_sort.
struct place_group {
  qor_section *statement;  // the statement that made it
  u32 number;              // the statement's number, QOR_NO_INDEX when it has none
  VECTOR *members;
};

struct placelist {
  const amode_set *amodes;
  std::vector<place *> records;      // in the order they were added
  std::vector<place_group *> groups; // in the order they were made
  std::vector<place_group *> by_number;  // the groups of numbered statements, by number (none: null)
  alloc_arena<place> record_store;       // the records and groups, freed with the list
  alloc_arena<place_group> group_store;
};

// Names of the pseudo sections.
extern const char *const place_reserved_name;  // "<reserved>"
extern const char *const place_assert_name;    // "assert"
extern const char *const place_nested_name;    // "nested block"

// The pseudo sections, then a record for every section of every cluster's
// section list (cluster list order, then list order). Each statement that
// made a group is linked to it through its client word until placelist_free.
placelist *placelist_build(const amode_set *amodes);
// Appends a record for a section whose addressing mode is entry (or none),
// also to its statement's group; what placelist_build does per section.
place *placelist_add(placelist *list, sect *section, amode_entry *entry);
// Frees the records, the groups and the index, and unlinks the statements.
void placelist_free(placelist *list);
// The group a statement made, or none (also for a copy that joined another's group).
place_group *placelist_group_of(const qor_section *statement);
// Makes the pseudo sections of the description's statements (placelist_build's first step).
void place_make_pseudo_sections();

// A record for a section whose addressing mode is entry (or none).
place *place_new(sect *section, amode_entry *entry);
void place_free(place *record);
// Located at address (in its addressing mode), carried through node (none:
// unchanged) into mapped.
void place_set_located(place *record, const memory_graph_node *node, bitaddr address);
// Undoes a placement: the reserved chip windows are released.
void place_release(place *record);
// The mapped address, with the enclosing groups' added; not located: 0 in
// the MAU of its mode's space mapping (8 without a mode).
bitaddr place_mapped_address(const place *record);
// Mapped address plus size; 0 when not located.
bitaddr place_end_address(const place *record);
// The same for a located record whose mapped address is start.
bitaddr place_end_from(const place *record, bitaddr start);
// The record order of a node: negative when a comes first.
int place_compare(const place *a, const place *b);
// Sorts a VECTOR of records into the record order, as vec_sort with place_compare does.
void place_sort_records(VECTOR *records);
// The memory estimate of a section; with a set, the modes' totals come from
// its entries, else from the description's mapping lists.
u64 place_estimate_memory(const sect *section, const amode_set *set = nullptr);
// The estimate of a record's section, worked out once (the size of the
// statement's mode comes from the list when the record is added to one).
u64 place_estimate(const place *record);
// The size becomes the section's again and its open-size flag is cleared.
void place_reset_size(place *record);
// The section's page size or alignment was changed: they are read again on next use.
void place_section_changed(place *record);

// Accessors; a missing record answers as noted.
bitaddr place_address(const place *record);       // 0 with MAU 8
u64 place_size(const place *record);
void place_set_size(place *record, u64 size);
int place_class(const place *record);
const char *place_name(const place *record);      // "unknown" without a copy
sect *place_section(const place *record);
int place_memory_kind(const place *record);
void place_set_memory_kind(place *record, int kind);
int place_needs_memory(const place *record);      // 1
int place_fixed(const place *record);             // 1
int place_reported(const place *record);          // 1
void place_set_reported(place *record, int reported);
int place_located(const place *record);
void place_set_located_flag(place *record, int located);
u64 place_alignment(const place *record);         // a power of two; exponents above 63 count as 63
u64 place_alignment_offset(const place *record);
u64 place_page_size(const place *record);         // the section's, a page of 1 read as 0
const char *place_page_group(const place *record); // the group name of a member, else none
int place_size_from_description(const place *record);
int place_init_data(const place *record);
amode_entry *place_amode_entry(const place *record);
void place_set_amode_entry(place *record, amode_entry *entry);  // the section's mode index follows
u32 place_order_id(const place *record);
void place_add_reserve(place *record, chip_entry *chip, bitaddr low, bitaddr high);
