#pragma once
// Section records of the load modules: found or made from the section-type
// records, the section index map, and the section values per process.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/file_rec.h"

struct qor_cluster;

// Special section names.
extern const char *const sect_table_name;   // "table"
extern const char *const sect_stack_name;   // "stack"
extern const char *const sect_heap_name;    // "heap"

// The first record of an index in the load module's list that is not a ROM
// copy, and whether a ROM copy with the index comes before it.
struct sect_index_entry {
  sect *first;
  bool copy_seen;
};

// A named record of the load module's list, by index and name.
struct sect_name_entry {
  int16_t index;
  std::string_view name;
  sect *record;
  bool operator<(const sect_name_entry &o) const { return index != o.index ? index < o.index : name < o.name; }
};

struct qd_sect_state {
  // The section index map: by the object's section index, in pass 1 the
  // index itself, in pass 2 the index of the output section of the
  // section's cluster.
  int16_t *sect_index_map = nullptr;
  uint32_t sect_index_map_size = 0;  // entries; 25 at first, doubled as needed
  // The module's own:
  uint32_t map_top = 0;              // highest entry set since the map was emptied
  uint32_t lowest_free = 1;          // no entry below it is free
  int generated_count = 0;           // names of nameless sections
  // Lookups over the current load module's list, built on the first lookup
  // of a module: by index, and (pass 2) by name and index, newest record first.
  std::vector<sect_index_entry> by_index;
  bool by_index_built = false;
  std::vector<sect_name_entry> by_name;  // sorted; the newest record first among equals
  bool by_name_built = false;
};
extern qd_sect_state qd_sect;

// Type flags, addressing-mode index and state flags of a section-type text:
// W R B X G I F N P J set type bits; Y with decimal digits sets the amode
// index and Z amode 1; A, D and O set state flags; C E H K L M Q S T U V and
// digits between letters count for nothing. *has_j tells whether J was given.
void sect_parse_type_letters(const char *letters, uint16_t *type, uint16_t *amode, uint32_t *flags,
                             bool *has_j);
// The section of a section-type record, in pass 1 made at the head of the
// current file's load module's list (index 0 takes the lowest free index),
// in pass 2 found again by name and index (F413 when it is not there, or for
// index 0). A null name becomes " generated%d". Returns the section's index
// map value.
int16_t sect_create(const char *name, uint32_t index, const char *letters);
int16_t sect_find_again(const char *name, uint32_t index, const char *letters);
// The map's entry for an index; 0 beyond the map.
int16_t sect_index_map_get(uint32_t index);
// The first record of the current file's load module with that index that
// is not a ROM copy; *passed_copy tells whether a ROM copy with the index was
// passed over. None when there is no such record.
sect *sect_of_index(uint32_t index, bool *passed_copy);
// The current file's load module's section list.
sect *sect_module_list();
// Where a process's copy of the section lies in its space: the source of
// its cluster's first mapping plus its located address, the 32-bit offset
// in the cluster that locating wrote.
I3E_NUMBER sect_located_address(const sect *s, uint32_t process);

// Pass 1, at the end of a module's external part: binds its sections (each
// record takes its statement's attributes, address, alignment, odd flag,
// size, cluster, ROM copy and group), checks and sizes the copy table, and
// chooses run.space_mask from the counted sections when it is still 0.
void sect_resolve_module();
// After pass 1's last module: run.space_mask 1 << 15 when no module counted a section.
void sect_space_choice_end();
// Forgets the module's lookups of the binding (with the index map).
void sect_bind_forget_module();
// No counts of the space choice, no lookups of the binding (qd_sect_bind.cpp).
void qd_sect_bind_reset();

// The special section of a kind (SECT_STACK, SECT_HEAP, SECT_USER with that
// name, SECT_TABLE): the first record of the current module's list, none
// when there is none (pass 2).
sect *sect_special_find(uint32_t kind, const char *name);
// The same, or when there is none (pass 1) a new one ("stack", "heap",
// "table" or name) of the kind's default size, with the amode and the
// target's special alignment.
sect *sect_special_section(uint32_t kind, uint16_t amode, const char *name);
// Page size in MAUs of a section's addressing mode: its page value or its
// mode's first page size, whichever is smaller and not 0; else the mode's
// extent rounded up to a power of two (1 for none).
uint64_t sect_page_size(const sect *s);
// The addressing mode of a cluster: the first mode whose first mapping goes
// to a space whose first bus item is on the bus of the cluster's first
// mapping, else its smallest mode; 0 when none.
uint16_t sect_cluster_amode(const qor_cluster *k);
// The name in messages: the name, or "<nameless>".
const char *sect_display_name(const sect *s);
// Processes of the file's load module, at least 1.
uint32_t sect_process_count(const file_rec *file);
// Pass 2: F413 when a section's size in the module is not the one bound in pass 1.
void sect_check_size_again(const sect *s);
// Pass 2, at the end of a module's external part: the copy table is built,
// the section variables take the located addresses (a section with a ROM
// copy sends its index to the copy's output section), the start label is
// checked (W114), the linker labels take their values and the public symbols
// theirs; the page groups are freed; after errors the run ends.
void sect_locate_finish();
// The map's heading of the load modules not yet written (qd_sect_finish.cpp).
void qd_sect_finish_reset();
// After locating: one absolute output section per cluster with a used size,
// named after the cluster, at its lowest used address.
void sect_define_cluster_sections();
// The letters of a cluster's output section: "A", W R W B X G for its
// attribute bits 1 2 4 8 0x10 0x20, then "Y" and its amode's index.
std::string sect_cluster_letters(const qor_cluster *k);
// After pass 1's locating: the public symbols of the template form leave the
// library's table.
void sect_drop_template_symbols();
// The output section of a record's cluster, which is then marked as holding
// input data (pass 2).
int16_t sect_output_section(const sect *s);
// Stores the map value of an index, the map doubling until it fits.
void sect_index_map_set(uint32_t index, int16_t value);
// Pass 2: R and P of every indexed section of the module, not ROM copies,
// take fresh copies of L (end of the debug part, before a further process).
void sect_reset_module_values();
// The same for every section of the library's table, and the name counter
// restarts (start of pass 2, end of every module's debug part).
void sect_reset_all_values();
// Empties the index map and the lookups of the module (after every module).
void sect_clear_index_map();
// No map (its storage given back), no lookups, no nameless section counted.
void qd_sect_reset();
// Frees every section record of the load module of file (and the module's list).
void sect_free_module(file_rec *file);
