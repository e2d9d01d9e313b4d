#pragma once
// Description model: the records of the target and layout, their lists, pools and string arena.

#include "description/qor_model_index.h"
#include "ieee695/i3e_cnv.h"

struct qor_amode;
struct qor_space;
struct qor_bus;
struct qor_chip;
struct qor_mapping;
struct qor_name_node;
struct qor_cluster;
struct qor_section;
struct qor_loadmod;

// Attribute word, shared by section statements, clusters, chips and section
// records: the description's letters plus the statement bits.
constexpr u16 QOR_ATTR_W = 0x0001;        // w: writable
constexpr u16 QOR_ATTR_R = 0x0002;        // R: read-only
constexpr u16 QOR_ATTR_S = 0x0004;        // S: a chip's third attribute letter
constexpr u16 QOR_ATTR_B = 0x0008;        // b: blank
constexpr u16 QOR_ATTR_X = 0x0010;        // x: executable
constexpr u16 QOR_ATTR_I = 0x0040;        // i: initialised data
constexpr u16 QOR_ATTR_F = 0x0080;        // f
constexpr u16 QOR_ATTR_COPY = 0x0100;     // initialised data that needs a copy
constexpr u16 QOR_ATTR_N = 0x0200;        // n
constexpr u16 QOR_ATTR_P = 0x0400;        // p
constexpr u16 QOR_ATTR_STACK = 0x1000;
constexpr u16 QOR_ATTR_HEAP = 0x2000;
constexpr u16 QOR_ATTR_RESERVED = 0x4000;
constexpr u16 QOR_ATTR_TABLE = 0x8000;
// The records whose length the queries report.
constexpr u16 QOR_ATTR_LENGTH = QOR_ATTR_STACK | QOR_ATTR_HEAP | QOR_ATTR_RESERVED;
constexpr u16 QOR_ATTR_LOW3 = QOR_ATTR_W | QOR_ATTR_R | QOR_ATTR_S;
// What each statement sets in its attribute word.
constexpr u16 QOR_ATTR_FIXED_STMT = QOR_ATTR_F | QOR_ATTR_W;
constexpr u16 QOR_ATTR_GAP_STMT = QOR_ATTR_R;
constexpr u16 QOR_ATTR_RESERVED_STMT = QOR_ATTR_RESERVED | QOR_ATTR_F;
constexpr u16 QOR_ATTR_STACK_STMT = QOR_ATTR_STACK | QOR_ATTR_F | QOR_ATTR_W;
constexpr u16 QOR_ATTR_HEAP_STMT = QOR_ATTR_HEAP | QOR_ATTR_F | QOR_ATTR_W;
constexpr u16 QOR_ATTR_TABLE_STMT = QOR_ATTR_TABLE | QOR_ATTR_F | QOR_ATTR_R;
constexpr u16 QOR_ATTR_LABEL_STMT = QOR_ATTR_RESERVED | QOR_ATTR_F;
constexpr u16 QOR_ATTR_ASSERT_STMT = QOR_ATTR_W;

// Statement flags of a qor_section.
constexpr u32 QOR_SF_OBJECT = 0x001;      // created for an object section
constexpr u32 QOR_SF_GROUP_HEAD = 0x002;  // first record of its space/cluster/mode group
constexpr u32 QOR_SF_SPECIAL = 0x004;     // not a plain section: the kind bits follow
constexpr u32 QOR_SF_NO_LENGTH = 0x008;   // no length given
constexpr u32 QOR_SF_FIXED = 0x010;
constexpr u32 QOR_SF_GAP = 0x020;
constexpr u32 QOR_SF_RESERVED_ADDR = 0x040; // reserved with an address
constexpr u32 QOR_SF_ASSERT = 0x080;
constexpr u32 QOR_SF_CONTIGUOUS = 0x100;
constexpr u32 QOR_SF_OVERLAID = 0x200;    // an overlay group's head, and each item at its depth 0
constexpr u32 QOR_SF_OVERLAY = 0x400;
// What each statement sets in its flags.
constexpr u32 QOR_SF_FIXED_STMT = QOR_SF_FIXED | QOR_SF_SPECIAL;
constexpr u32 QOR_SF_GAP_STMT = QOR_SF_GAP | QOR_SF_NO_LENGTH | QOR_SF_SPECIAL;
constexpr u32 QOR_SF_ASSERT_STMT = QOR_SF_ASSERT | QOR_SF_SPECIAL;

// Kind of a section record (qor_section_kind).
enum qor_section_kind_code : int {
  QOR_SK_LABEL = 0,        // label, or reserved without an address
  QOR_SK_SECTION = 1,      // ordinary section statement
  QOR_SK_GAP = 2,
  QOR_SK_FIXED = 3,
  QOR_SK_RESERVED = 4,     // reserved at an address
  QOR_SK_ASSERT = 5,
  QOR_SK_CONTIGUOUS = 6,
  QOR_SK_OVERLAY = 8,
};

// Target and owner kinds of a mapping item.
constexpr u32 QOR_KIND_NONE = 0;          // left without a target by an error
constexpr u32 QOR_KIND_AMODE = 1;
constexpr u32 QOR_KIND_AMODE_ALIGN = 2;   // an amode target with an align value
constexpr u32 QOR_KIND_SPACE = 3;
constexpr u32 QOR_KIND_SPACE4 = 4;        // never made by the grammar; flattens to nothing
constexpr u32 QOR_KIND_BUS = 5;
constexpr u32 QOR_KIND_CHIPS = 6;

// Mapping item flags.
constexpr u16 QOR_MAP_RESOLVED = 0x01;
constexpr u16 QOR_MAP_DEST_CHIP = 0x04;   // linked as a destination chip mapping
constexpr u16 QOR_MAP_TAKEN = 0x08;       // taken into a default cluster
constexpr u16 QOR_MAP_PARALLEL = 0x10;    // the target is a set of parallel buses or chips
constexpr u16 QOR_MAP_FALLBACK = 0x20;    // the target stands in for one that was not found
// Chip-attribute bit of a mapping item: its destination range is shared
// with another item of its list.
constexpr u16 QOR_MAP_OVERLAPPED = 0x100;

// Flags of modes, spaces and buses; of chips.
constexpr u16 QOR_FLATTENED = 0x1;
constexpr u16 QOR_FLATTENING = 0x2;       // its list is being flattened now
constexpr u16 QOR_CHIP_PLACED = 0x1;      // already placed in a chip row

// Cluster kinds (the constructor's argument); nonzero: a block item, no cluster.
constexpr u32 QOR_CK_CLUSTER = 0;
constexpr u32 QOR_CK_GAP = 1;
constexpr u32 QOR_CK_FIXED = 2;
constexpr u32 QOR_CK_RESERVED = 3;
constexpr u32 QOR_CK_LABEL = 4;
constexpr u32 QOR_CK_SKIP = 5;
constexpr u32 QOR_CK_POOL = 6;
// Cluster flags.
constexpr u16 QOR_CF_SPACE = 0x1;         // a space was named
constexpr u16 QOR_CF_GROUP = 0x2;         // group cluster (first record of a block)

// Load-module flags.
constexpr u16 QOR_LM_ADDED = 0x1;         // added by the program for an object file

constexpr u32 QOR_NO_INDEX = 0x7FFF;      // section record not numbered; numbering skips it

// A translation context: [src, src + size) in units of src_mau bits lands on
// addresses from dst in units of dst_mau bits.
struct qor_xlat {
  I3E_NUMBER size;                        // in source units
  I3E_NUMBER src;
  u16 src_mau;                            // bits
  I3E_NUMBER dst;
  u16 dst_mau;                            // bits
};

struct qor_amode {                        // addressing mode
  char *name;                             // in the model arena
  qor_amode *next;
  qor_mapping *mappings;                  // after flattening the flattened list
  u16 index;                              // the number object files and sections use
  u16 mau;                                // unit size in bits
  u16 flags;                              // QOR_FLATTENED
};

struct qor_space {                        // logical address space
  char *name;
  qor_space *next;
  qor_mapping *mappings;
  u16 mau;                                // unit size in bits
  u16 flags;                              // QOR_FLATTENED
  u16 index;                              // position in the (name-ordered) list
};

struct qor_bus {                          // physical bus
  char *name;
  qor_bus *next;
  qor_mapping *mappings;                  // mappings onto other buses
  qor_mapping *chips;                     // its mem entries with their chip rows
  u16 width;                              // bits; a combined bus sums its parts
  u16 flags;                              // QOR_FLATTENED
};

struct qor_chip {                         // memory chip
  void *client;                           // from the chip create call-back
  char *name;
  qor_chip *next;
  qor_mapping *dst_mapping;               // destination chip mapping (cluster pass)
  u16 flags;                              // QOR_CHIP_PLACED
  qor_chip *next_serial;                  // next chip of its serial chain
  qor_chip *next_parallel;                // next chip of its parallel row
  I3E_NUMBER number;                      // nothing sets it; read by a query only
  u16 attr;                               // QOR_ATTR_W, _R, _S
  u16 mau;                                // unit size in bits
  u32 size;                               // in the chip's units
};

// One mapping item. Before resolution the target is named (target_name, or
// target_rows for buses and chips); afterwards the target_* record that the
// kind selects is set. The owner_* record that owner_kind selects owns the list.
struct qor_mapping {
  qor_mapping *next;                      // next item of the same list
  qor_mapping *chain;                     // the item one level down it was cut from
  qor_mapping *alt_chain;                 // a second chain (never set by the model)
  char *name;                             // label name, or null
  u32 kind;                               // QOR_KIND_*
  u32 owner_kind;                         // 1 amode, 3 space, 5 bus; chip rows keep 6
  qor_amode *owner_amode;
  qor_space *owner_space;
  qor_bus *owner_bus;
  char *target_name;                      // kinds 1 to 4 before resolution
  qor_name_node *target_rows;             // kinds 5 and 6 before resolution
  qor_amode *target_amode;                // kinds 1, 2
  qor_space *target_space;                // kinds 3, 4
  qor_bus *target_bus;                    // kind 5
  qor_chip *target_chip;                  // kind 6: first chip of the row
  u16 target_mau;                         // bits
  u16 owner_mau;                          // bits
  u16 flags;                              // QOR_MAP_*
  u16 chip_attr;                          // attributes of the chip finally reached, QOR_MAP_OVERLAPPED
  qor_chip *dst_chip;                     // chip items: the chip the destination stands for
  I3E_NUMBER dst;                         // target units; unused for chip items
  I3E_NUMBER src;                         // owner units
  I3E_NUMBER size;                        // owner units
  I3E_NUMBER page;                        // page size; absent or 0: no paging
  I3E_NUMBER align;                       // the align value
};

// Name lists of the grammar: rows follow one another (serial), the names of
// one row stand side by side (parallel).
struct qor_name_node {
  qor_name_node *next;                    // next row
  qor_name_node *next_parallel;           // next name in the same row
  char *name;
  qor_amode *amode;                       // the mode the name was resolved to
  bool unmatched;                         // resolution found no record of that name
  bool group_end;                         // last name of one amode statement's list
};

struct qor_cluster {                      // cluster of the layout, or another block item
  void *client;                           // from the cluster create call-back
  qor_cluster *next;
  char *name;
  EXPR *addr_value;                       // value of a fixed block item
  EXPR *size_value;                       // value of a gap, reserved or pool block item
  u32 kind;                               // QOR_CK_*
  qor_cluster *group;                     // the group record it belongs to
  char *space_name;                       // the layout space named (QOR_CF_SPACE)
  qor_cluster *next_member;               // next member of its group (cluster pass)
  char *range_name;                       // group cluster: the memory range wanted
  qor_mapping *mappings;                  // copies of the space items it may use
  qor_name_node *amode_rows;              // before resolution
  u16 *amodes;                            // addressing-mode indices, after resolution
  u16 amode_count;
  u16 attr;                               // attribute bits
  u16 flags;                              // QOR_CF_*
  u16 align;                              // alignment exponent; its low byte counts
};

// The two address contexts of a fitted section record. Records fitted
// through the same items share one pair (qor_section_xlat_of), which never
// changes once made.
struct qor_section_xlat {
  qor_xlat space_bus;                     // space addresses to the bus below
  qor_xlat mode_space;                    // mode addresses to space addresses
};

// What the parser notes on a statement for the model passes to resolve;
// made on first use, and gone with the name nodes (qor_free_name_nodes).
struct qor_section_names {
  qor_name_node *amode_rows;              // the group's amode names
  char *space_name;
  char *cluster_name;
};

struct qor_section {                      // one statement of the layout
  // what binding, locating and writing read of every record, first
  qor_section *next;
  qor_section *pair;                      // copy record made for an initialised section
  qor_amode *amode;                       // the fitted mode
  qor_space *space;
  qor_mapping *mode_mapping;              // the mode's item the record was fitted through
  qor_cluster *sec_segm;                  // the cluster the record belongs to
  const qor_section_xlat *xlat;           // its contexts; null (both zero) until fitted
  u32 flags;                              // QOR_SF_*
  u32 index;                              // number in layout order, QOR_NO_INDEX
  u16 amode_count;
  u16 attr;                               // attribute word
  u16 allowed;                            // a request with a bit outside does not match
  u16 or_mask;                            // bits added to a request
  u16 and_mask;                           // bits kept of a request
  u16 align;                              // alignment exponent; its low byte counts
  u32 odd;                                // the odd attribute was given
  u16 *amodes;                            // addressing-mode indices, null when none named
  char *pattern;                          // name pattern, assert text, or null
  char *group;                            // the group = attribute, or null
  u64 list_key;                           // its place in the section list (binding index)
  EXPR *condition;                        // assert: the condition
  void *client;                           // no create call-back is installed; stays 0
  qor_section_names *names;               // while the description is read, else null
  I3E_NUMBER page;                        // absent by default
  I3E_NUMBER length;                      // absent by default
  I3E_NUMBER addr;                        // absent by default
};

struct qor_loadmod {                      // load module
  void *client;                           // from the load-module create call-back
  char *name;                             // null for the unnamed default module
  char *start;                            // start label
  qor_loadmod *next;
  u32 pid_count;
  u32 *pids;                              // zeroed when made
  u16 flags;                              // QOR_LM_ADDED
};

// Call-backs that attach client data to chips, clusters, load modules and
// sections; all empty at start.
using qor_create_fn = void *(*)();
using qor_free_fn = void (*)(void *client);

struct qor_model_state {
  // Heads of the model's lists (see the list operations below for the orders).
  qor_amode *qor_amode_list = nullptr;      // by name, equal names in definition order
  qor_space *qor_space_list = nullptr;      // by name, one record per name
  qor_bus *qor_bus_list = nullptr;          // by name; combined buses appended
  qor_chip *qor_chip_list = nullptr;        // definition order
  qor_cluster *qor_cluster_list = nullptr;  // definition order
  qor_section *qor_section_list = nullptr;  // layout order
  qor_loadmod *qor_loadmod_list = nullptr;  // definition order, added modules appended
  // Start label of load modules made without one; the target set-up changes it.
  const char *qor_start_label = "__start";
  // Contiguous/overlay support word that the grammar tests; nothing sets it.
  u32 qor_mode_word = 0;
  // Cutting at pages makes a record per page, as many as the numbers of the
  // description ask for (a page of 1 over 4 GB asks for 2^32): past this many
  // mapping records the load stops as out of memory, and the piece being cut
  // stays whole. The fuzz targets set a lower bound, so that a small page over
  // a large item stays short.
  u32 mapping_record_limit = u32(1) << 18;
  qor_create_fn qor_chip_create = nullptr, qor_cluster_create = nullptr, qor_loadmod_create = nullptr,
                qor_section_create = nullptr;
  qor_free_fn qor_chip_free = nullptr, qor_cluster_free = nullptr, qor_loadmod_free = nullptr,
              qor_section_free = nullptr;
  // The module's own:
  qor_list_tail<qor_amode> amode_tail;
  qor_list_tail<qor_space> space_tail;
  qor_list_tail<qor_bus> bus_tail;
  qor_list_tail<qor_chip> chip_tail;
  qor_list_tail<qor_cluster> cluster_tail;
  qor_list_tail<qor_section> section_tail;
  qor_list_tail<qor_loadmod> loadmod_tail;
  qor_name_index<qor_amode> amode_names;
  qor_name_index<qor_space> space_names;
  qor_name_index<qor_bus> bus_names;
  qor_name_index<qor_chip> chip_names;
  qor_list_tail<qor_mapping> mapping_tail;  // of whichever mapping list grew last
  qor_order_index<qor_amode, std::string_view, qor_text_less> amode_order;
  qor_order_index<qor_space, std::string_view, qor_text_less> space_order;
  qor_order_index<qor_bus, std::string_view, qor_text_less> bus_order;
  qor_order_index<qor_mapping, I3E_NUMBER, qor_number_less> mapping_order;  // of whichever list grew last
  // Per space with repeated definitions, its list (for the merges).
  std::unordered_map<const qor_space *, qor_order_index<qor_mapping, I3E_NUMBER, qor_number_less>> space_merge_order;
  qor_list_tail<qor_name_node> names_tail;
  qor_list_tail<qor_name_node, &qor_name_node::next_parallel> parallel_tail;
  qor_model_pool amode_pool = {}, space_pool = {}, bus_pool = {}, chip_pool = {}, cluster_pool = {},
                 section_pool = {}, loadmod_pool = {}, mapping_pool = {}, name_pool = {}, section_names_pool = {};
  qor_arena_block *arena_blocks = nullptr;  // newest first
  unsigned char *arena_chunk = nullptr;     // the chunk small requests come from
  u32 arena_used = 0;                       // bytes used of it
  // One arena copy of each distinct pair of contexts, found by its bytes.
  std::unordered_map<std::string_view, const qor_section_xlat *> xlat_pairs;
};
extern qor_model_state qor_model;

void qor_set_chip_hooks(qor_create_fn create, qor_free_fn free);
void qor_set_cluster_hooks(qor_create_fn create, qor_free_fn free);
void qor_set_loadmod_hooks(qor_create_fn create, qor_free_fn free);

// A number is present when its kind is 0x81..0x88 or 0x8F; 0x80 and a zeroed
// number read as absent.
inline bool qor_number_present(const I3E_NUMBER *n) {
  return (n->kind >= 0x81 && n->kind <= 0x88) || n->kind == I3E_NUM_SHORT;
}

// The shared record of a pair of contexts equal to `pair`, made in the
// arena on first use.
const qor_section_xlat *qor_section_xlat_of(const qor_section_xlat &pair);
// A record's contexts: zero ones for a record never fitted.
const qor_section_xlat &qor_section_contexts(const qor_section *r);
// A statement's parser names, made (empty) when it has none yet.
qor_section_names *qor_section_names_of(qor_section *r);
// The same to read: all null when none were noted or they are gone.
const qor_section_names &qor_section_noted(const qor_section *r);

// Constructors: a new record with its defaults, next and list fields empty.
// They never return null: a pool without memory takes the out-of-memory path.
qor_amode *qor_new_amode();
qor_space *qor_new_space();
qor_bus *qor_new_bus();
qor_chip *qor_new_chip();
qor_cluster *qor_new_cluster(u32 kind);
qor_section *qor_new_section();
// A section record's defaults (the constructor's, without its call-back).
void qor_section_defaults(qor_section *r);
qor_loadmod *qor_new_loadmod();
qor_mapping *qor_new_mapping();
u32 qor_mapping_count();                 // mapping records made and not yet freed
qor_name_node *qor_new_name_node();

// Destructors: one record back to its pool (the client-data ones call their
// free call-back first, when the record has client data). Space and bus also free their mapping items.
void qor_free_amode(qor_amode *m);
void qor_free_space(qor_space *s);
void qor_free_bus(qor_bus *b);
void qor_free_chip(qor_chip *c);
void qor_free_cluster(qor_cluster *k);
void qor_free_section(qor_section *r);
void qor_free_loadmod(qor_loadmod *l);
void qor_free_mapping(qor_mapping *i);
void qor_free_name_node(qor_name_node *n);
// Releases the whole name-node pool at once (end of loading), and the
// statements' parser names with it.
void qor_free_name_nodes();

// n bytes from the model's string arena, aligned for any record; never freed
// singly. A request larger than an arena chunk gets a block of its own.
void *qor_alloc(u32 n);
// A copy of text in the arena (null for null).
char *qor_alloc_text(const char *text);

// Where a pool or the arena goes when it cannot get memory: the allocation
// handler of the program (alloc_fail; the driver's F411 report).
[[noreturn]] void qor_out_of_memory();

// Releases every pool and the arena, empties every list; the start label and
// the call-backs as at start-up. The client data of the records on the lists
// go through their free call-backs first.
void qor_model_reset();
// The start label of load modules made from now on.
void qor_set_start_label(const char *label);
void qor_set_mapping_record_limit(u32 limit);   // mapping_record_limit
void qor_set_mode(u32 word);

// List operations. Each list keeps its last record, so that a description
// read in order builds its lists in linear time; while a description is read
// its lists change only through these operations and the destructors.
void qor_insert_amode(qor_amode *m);       // before the first greater name
void qor_insert_space(qor_space *s);       // in name order; the caller merges repeats
void qor_insert_bus(qor_bus *b);           // in name order; the caller merges repeats
void qor_append_bus(qor_bus *b);           // combined buses go to the end
void qor_append_chip(qor_chip *c);
void qor_append_cluster(qor_cluster *chain); // a chain linked through next
void qor_append_section(qor_section *chain); // a chain linked through next
void qor_append_loadmod(qor_loadmod *l);
// The first mode, space, bus or chip of its list with that name (null when
// none), found through an index of the list by name: the lookups of the
// query interface's finders and of the parser's repeated definitions.
qor_amode *qor_amode_named(const char *name);
qor_space *qor_space_named(const char *name);
qor_bus *qor_bus_named(const char *name);
qor_chip *qor_chip_named(const char *name);
// Inserts item into *list by source address, after items of an equal address.
void qor_insert_mapping(qor_mapping **list, qor_mapping *item);
void qor_append_mapping(qor_mapping **list, qor_mapping *item);
// Merges items (a list in source order) into the list of space s (in source
// order) as qor_merge_mappings does: each item before the items of its
// address already there, items of one address in their order. An index of
// the space's list by address finds the places, so the merges of many
// repeated definitions cost near n log n.
void qor_merge_space_mappings(qor_space *s, qor_mapping *items);
// Appends row (a list through next) to the list that starts at list; returns list.
qor_name_node *qor_append_names(qor_name_node *list, qor_name_node *row);
// Appends name to the parallel names of row (through next_parallel); returns row.
qor_name_node *qor_append_parallel(qor_name_node *row, qor_name_node *name);

// Stores a chip size read from the description: 0, or -1 when the value does
// not fit the 32-bit field (negative or 4 Gi units and more); the size is then
// left as it was and the caller reports it.
int qor_chip_set_size(qor_chip *c, const I3E_NUMBER *size);

// Kind of a section record from its flags (QOR_SK_*).
int qor_section_kind(const qor_section *r);
