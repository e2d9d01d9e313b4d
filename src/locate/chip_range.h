#pragma once
// Chip entries and their range records: which parts of a chip are free and which placement records hold the rest.

#include <vector>

#include "run/bitaddr.h"
#include "locate/free_stretch.h"
#include "support/alloc_arena.h"
#include "support/alloc_small.h"

struct place;     // a placement record; the range records only keep it
struct qor_chip;

// Directions of the iterators and searches.
constexpr int LOC_DOWNWARD = 0;
constexpr int LOC_UPWARD = 1;  // any value but 1 counts as downward

// Memory kinds of chips, groups and records.
constexpr int MEM_KIND_ANY = 0;
constexpr int MEM_KIND_OTHER = 1;     // a chip whose attribute is neither w nor R alone
constexpr int MEM_KIND_READ_ONLY = 2;
constexpr int MEM_KIND_WRITABLE = 3;

// Placement classes; the usage of a range record is the class of its occupants.
constexpr int PLACE_CLASS_FREE = 1;       // relocatable section
constexpr int PLACE_CLASS_ABSOLUTE = 2;   // section with an absolute address
constexpr int PLACE_CLASS_OVERLAY = 3;    // absolute section that is also an initialised overlay
constexpr int PLACE_CLASS_NO_MEMORY = 4;  // section that needs no memory
constexpr int PLACE_CLASS_RESERVED = 5;   // reserved area
constexpr int RANGE_USAGE_FREE = 0;

struct chip_occupant {
  place *record;
  int cls;  // its placement class when it was reserved
};

// One range record. The records of a chip are linked in address order,
// contiguous and non-overlapping over [0, size); free neighbours are never merged.
struct chip_range {
  bitaddr low, high;                    // chip MAUs
  u8 usage;                             // RANGE_USAGE_FREE, else its occupants' class
  u8 height;                            // in the chip's index: a leaf has 1
  i32 mau;                              // the chip's MAU
  small_vec<chip_occupant, 1> occupants; // in the order they came
  chip_range *prev, *next;
  chip_range *left, *right;             // the chip's index of its records by low bound
};
// A chip may hold a million of them: no more than what they hold.
static_assert(sizeof(chip_range) <= 96);

struct chip_entry {
  char name[80];       // a copy of at most 79 characters
  i32 mau;             // bits
  u64 size;            // chip MAUs
  int kind;            // MEM_KIND_*
  qor_chip *chip;      // the description's chip, or none
  u32 number;          // creation number in its set
  chip_range *first;   // range records in address order
  chip_range *last;
  chip_range *by_low;  // the root of the index of the range records by low bound
  free_stretches free; // the runs of adjacent free records
  alloc_arena<chip_range> store;  // the range records, freed with the entry
  // Told after the records of [low, high) were reserved or released (the
  // free-space map over the chip keeps its room index by it), or none.
  void (*changed)(void *context, chip_entry *chip, bitaddr low, bitaddr high);
  void *changed_context;
};

// A chip entry with one free range record [0, size).
chip_entry *chip_entry_new(const char *name, i32 mau, u64 size, int kind, qor_chip *chip, u32 number);
// Frees the entry and its range records.
void chip_entry_free(chip_entry *chip);

// Marks [low, high) of the chip as held by record, of placement class cls: the
// records holding low and high are split there, and every record between gets
// the occupant and its usage combined with cls. An empty window reserves nothing.
void chip_range_reserve(chip_entry *chip, bitaddr low, bitaddr high, place *record, int cls);
// Takes record (its first listing) off every range record that meets
// [low, high); each such record's usage is worked out again from the
// occupants left, in the order they came. Records are not merged back.
void chip_range_release(chip_entry *chip, bitaddr low, bitaddr high, place *record);
// 1 when a record of placement class cls may share the range record.
int chip_range_accepts(const chip_range *range, int cls);
// The first occupant of a range record, or none.
place *chip_range_first_section(const chip_range *range);

// Iterator over the range records that meet [low, high): from the first whose
// high lies above low to the last from there on whose low lies below high
// (at least the first), forward or backward. Holds nothing; no freeing.
struct range_iter {
  chip_range *first, *last;
  chip_range *cur;  // the next to hand out, none at the end
  int direction;
};
range_iter range_iter_open(chip_entry *chip, int direction, bitaddr low, bitaddr high);
chip_range *range_iter_next(range_iter *it);

// Searches over the free range records (usage 0), each in O(log R).
// Upward the first free record whose high lies above bound, downward the last
// whose low lies below it; none when there is no such record.
chip_range *chip_free_first(const chip_entry *chip, int direction, bitaddr bound);
// Upward the first run of adjacent free records whose part above bound is at
// least n MAUs long, downward the last whose part below bound is: 1 and that
// part in out, or 0.
int chip_free_stretch(const chip_entry *chip, int direction, bitaddr bound, u64 n, free_stretch *out);
