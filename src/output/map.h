#pragma once
// The map file: its column settings, the map per cluster after locating, and
// in pass 2 each module's map per load module and its "Sections:" part.

#include <cstdint>

#include "support/bpool.h"

struct AVL_NODE;
struct STRBUF;
struct file_rec;

// Column codes of the cluster and load-module tables.
constexpr uint32_t MAP_COL_PID = 1;
constexpr uint32_t MAP_COL_SECTION = 2;
constexpr uint32_t MAP_COL_PHYSICAL = 3;
constexpr uint32_t MAP_COL_VIRTUAL = 4;
constexpr uint32_t MAP_COL_SIZE = 5;
constexpr uint32_t MAP_COL_AMODE = 6;
constexpr uint32_t MAP_COL_CHIP = 7;
constexpr uint32_t MAP_COLUMNS = 8;   // codes below this have a title

struct map_settings_rec {
  uint32_t physical_width;      // bytes of a physical value; 0 until first use
  uint32_t virtual_width;       // bytes of a virtual address or size; 0 until first use
  uint32_t process_table;       // 1: the process table is written
  uint32_t cluster_part;        // 1: the map per cluster is written
  uint32_t loadmod_part;        // 1: the map per load module is written
};

constexpr int32_t MAP_DEFAULT_WIDTH = 132;

struct map_state {
  int32_t map_width = MAP_DEFAULT_WIDTH;    // widest line of the symbol lists
  STRBUF *map_column_order = nullptr;       // column codes in print order; none: 1 to 7
  uint32_t map_sort_key = 0;                // 3: cluster rows on the physical value, else virtual
  // The module's own:
  map_settings_rec settings = {0, 0, 1, 1, 1};
  char *titles[MAP_COLUMNS] = {};           // titles set by the target; null: the default
  BPOOL listing_pool = {};                  // rows of the listing being written
  bool listing_ready = false;
  bool listing_text_mode = false;
  AVL_NODE *listing_tree = nullptr;
  uint32_t listing_made = 0;
};
extern map_state map;

// The width becomes n when n is larger; it is never lowered.
void map_note_width(int32_t n);
// 0 switches the process table off, 2 the map per load module; others do nothing.
void map_disable_part(uint32_t part);
// The title of a column code below MAP_COLUMNS (a copy is kept); others are ignored.
void map_set_column_title(uint32_t code, const char *text);
const char *map_column_title(uint32_t code);   // "" for a code without title
// Empties (or creates) the column order; map_columns_add appends a code.
void map_columns_begin();
void map_columns_add(uint32_t code);
// 3 or 4; other keys are ignored.
void map_set_sort_key(uint32_t key);
// The settings, with the widths computed from the modules' bits per MAU and
// MAUs per address when still 0.
const map_settings_rec *map_get_settings();

// After locating, with -M: the process table and the map per cluster.
void map_write_cluster_part();
// Pass 2, at the end of a module's external part: the file's map per load module.
void map_write_load_module(file_rec *file);
// Pass 2, after a module has been read: its "Sections:" part from its debug information.
void map_write_sections_part();

// Puts every setting back to its start value and forgets what was written.
void map_reset();
