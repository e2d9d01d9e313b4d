/*
 * The map file's tables. A row is built as text in the column order of the
 * settings; the rows of one table go into an AVL tree whose key ends in the
 * creation order, so equal keys keep the order the rows were made in and no
 * row is dropped. Each table is written in one walk of its tree and freed.
 */
#include "output/map.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "output/cluster_order.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "sections/qd_sect.h"
#include "support/alloc.h"
#include "support/avl.h"
#include "support/bpool.h"
#include "support/interrupt.h"
#include "support/strbuf.h"
#include "support/strfmt.h"
#include "support/vec.h"

constexpr uint32_t NAME_FIELD = 15;          // a shorter name is padded to it and followed by a tab
constexpr uint32_t LISTING_PER_CHUNK = 10;

namespace {

// One row of the map per cluster or per load module.
struct map_row {
  uint32_t pid;                 // process id
  std::string name;             // as shown
  uint32_t virt;                // virtual address and its bit part
  uint32_t virt_bits;
  uint32_t size;                // in the table's units, and the remaining bits
  uint32_t size_bits;
  uint16_t amode;
  const qor_chip *chip;         // none: the Area field stays blank
  uint32_t phys;                // physical value and its bit part
  uint32_t phys_bits;
  bool not_located;
  bool absolute;
  uint32_t order;               // creation order, the last key
};

// One row of a plain listing (the process table, the "Sections:" items).
struct listing_row {            // from the listing pool; trivial
  uint64_t number;              // number mode: the keys
  uint16_t key;
  char *text_key;               // text mode: the key (heap copy)
  char *text;                   // the row (heap copy)
  uint32_t order;
};

}  // namespace

map_state map;

static const char *const default_titles[MAP_COLUMNS] = {"",        "Pid #", "Section", "Physical",
                                                        "Virtual", "Size",  "Amode",   "Chip"};

/* ---- Settings ---- */

void map_note_width(int32_t n) {
  if (n > map.map_width) map.map_width = n;
}

void map_disable_part(uint32_t part) {
  if (part == 0) map.settings.process_table = 0;
  if (part == 2) map.settings.loadmod_part = 0;
}

void map_set_column_title(uint32_t code, const char *text) {
  if (code >= MAP_COLUMNS) return;
  std::free(map.titles[code]);
  map.titles[code] = alloc_text(text ? text : "");
}

const char *map_column_title(uint32_t code) {
  if (code >= MAP_COLUMNS) return "";
  return map.titles[code] ? map.titles[code] : default_titles[code];
}

void map_columns_begin() {
  if (!map.map_column_order) map.map_column_order = strbuf_create(10);
  if (!map.map_column_order) msg_print(MSG_F411);
  strbuf_clear(map.map_column_order);
}

void map_columns_add(uint32_t code) {
  if (!map.map_column_order) map_columns_begin();
  if (strbuf_add_char(map.map_column_order, static_cast<char>(code)) != 0) msg_print(MSG_F411);
}

void map_set_sort_key(uint32_t key) {
  if (key == MAP_COL_PHYSICAL || key == MAP_COL_VIRTUAL) map.map_sort_key = key;
}

const map_settings_rec *map_get_settings() {
  uint32_t bytes = (static_cast<uint32_t>(run.mau_bits) * run.maus_per_address + 7) / 8;
  if (map.settings.physical_width == 0) map.settings.physical_width = bytes;
  if (map.settings.virtual_width == 0) map.settings.virtual_width = bytes;
  return &map.settings;
}

/* ---- Row pieces ---- */

static int value_field(uint32_t width_bytes) { return static_cast<int>(2 * width_bytes + 6); }

// "0x", two hex digits per byte for the width or the value's significant
// bytes when it has more, then the bit part or four blanks.
static void put_value(std::string &out, uint32_t value, uint32_t width_bytes, uint32_t bits) {
  uint32_t significant = 1;
  for (uint32_t v = value >> 8; v; v >>= 8) significant++;
  uint32_t bytes = width_bytes > significant ? width_bytes : significant;
  out += "0x";
  for (uint32_t i = bytes; i-- > 0;) str_appendf(out, "%02x", i < 4 ? (value >> (8 * i)) & 0xFFu : 0u);
  if (bits)
    str_appendf(out, ".%-3x", bits);
  else
    out += "    ";
}

// A name padded to the name field and a tab; a longer one is followed by a
// new line indented to the column where the field began plus 16.
static void put_name(std::string &out, const std::string &name) {
  size_t line_start = out.rfind('\n');
  size_t column = line_start == std::string::npos ? out.size() : out.size() - line_start - 1;
  out += name;
  if (name.size() <= NAME_FIELD) {
    out.append(NAME_FIELD - name.size(), ' ');
    out += '\t';
  } else {
    out += '\n';
    out.append(column + NAME_FIELD + 1, ' ');
  }
}

static void put_fixed(std::string &out, const char *text) {
  str_appendf(out, "%-12.12s", text ? text : "");
}

static std::string shown_name(const sect *s) {
  std::string name = !s->name || s->name[0] == '\0' || s->name[0] == ' ' ? "nameless" : s->name;
  return s->flags & SECT_IS_ROM_COPY ? "[" + name + "]" : name;
}

static void put_title(std::string &out, uint32_t code) {
  const char *t = map_column_title(code);
  switch (code) {
    case MAP_COL_PID: str_appendf(out, "%-8s", t); break;
    case MAP_COL_SECTION: str_appendf(out, "%-15s\t", t); break;
    case MAP_COL_PHYSICAL: str_appendf(out, "%-*s", value_field(map.settings.physical_width), t); break;
    case MAP_COL_VIRTUAL:
    case MAP_COL_SIZE: str_appendf(out, "%-*s", value_field(map.settings.virtual_width), t); break;
    case MAP_COL_AMODE:
    case MAP_COL_CHIP: str_appendf(out, "%-12s", t); break;
    default: break;
  }
}

static void put_column(std::string &out, uint32_t code, const map_row &r) {
  switch (code) {
    case MAP_COL_PID: str_appendf(out, "%04ld    ", static_cast<long>(static_cast<int32_t>(r.pid))); break;
    case MAP_COL_SECTION: put_name(out, r.name); break;
    case MAP_COL_PHYSICAL: put_value(out, r.phys, map.settings.physical_width, r.phys_bits); break;
    case MAP_COL_VIRTUAL: put_value(out, r.virt, map.settings.virtual_width, r.virt_bits); break;
    case MAP_COL_SIZE: put_value(out, r.size, map.settings.virtual_width, r.size_bits); break;
    case MAP_COL_AMODE:
      if (r.not_located)
        out += "<==ERROR    ";
      else if (r.absolute)
        out += "(absolute)  ";
      else
        put_fixed(out, qor_amode_by_index(r.amode) ? qor_amode_name(qor_amode_by_index(r.amode)) : "");
      break;
    case MAP_COL_CHIP: put_fixed(out, r.chip ? qor_chip_name(r.chip) : ""); break;
    default: break;
  }
}

static std::vector<uint32_t> column_codes() {
  std::vector<uint32_t> codes;
  if (!map.map_column_order) {
    for (uint32_t c = MAP_COL_PID; c < MAP_COLUMNS; c++) codes.push_back(c);
    return codes;
  }
  for (const char *p = map.map_column_order->begin; p < map.map_column_order->end; p++)
    codes.push_back(static_cast<unsigned char>(*p));
  return codes;
}

static void write_text(const std::string &text) {
  interrupt_poll();  // a safe point per piece of the map
  if (run.map_stream && !text.empty()) std::fwrite(text.data(), 1, text.size(), run.map_stream);
}

/* ---- Listing rows ---- */

static void listing_out_of_memory(void *) { msg_print(MSG_F411); }

static int listing_compare(const listing_row *a, const listing_row *b) {
  if (map.listing_text_mode) {
    if (int c = std::strcmp(a->text_key, b->text_key)) return c;
  } else {
    if (a->number != b->number) return a->number < b->number ? -1 : 1;
    if (a->key != b->key) return a->key < b->key ? -1 : 1;
  }
  return a->order < b->order ? -1 : a->order > b->order ? 1 : 0;
}

static void listing_begin(bool text_mode) {
  if (!map.listing_ready) bpool_init(&map.listing_pool, sizeof(listing_row), LISTING_PER_CHUNK, listing_out_of_memory, nullptr);
  map.listing_ready = true;
  map.listing_text_mode = text_mode;
}

static void listing_add(uint64_t number, uint16_t key, const char *text_key, const std::string &text) {
  auto *row = static_cast<listing_row *>(bpool_alloc(&map.listing_pool));
  row->number = number;
  row->key = key;
  row->text_key = alloc_text(text_key ? text_key : "");
  row->text = alloc_text(text.c_str());
  row->order = map.listing_made++;
  map.listing_tree = avl_insert(map.listing_tree, row, avl_compare_as<listing_row, listing_row, listing_compare>);
}

static void listing_print_row(void *item) {
  auto *row = static_cast<listing_row *>(item);
  size_t n = std::strlen(row->text);
  while (n > 0 && row->text[n - 1] == ' ') n--;
  row->text[n] = '\0';
  if (run.map_stream) std::fprintf(run.map_stream, "%s\n", row->text);
}

static void listing_free_row(void *item) {
  auto *row = static_cast<listing_row *>(item);
  std::free(row->text_key);
  std::free(row->text);
}

// Writes the rows in order and empties the pool.
static void listing_print() {
  avl_walk(map.listing_tree, listing_print_row);
  map.listing_tree = avl_free(map.listing_tree, listing_free_row);
  bpool_free_all(&map.listing_pool);
  map.listing_made = 0;
}

/* ---- Section rows ---- */

static int64_t number_value(const I3E_NUMBER &n) { return qor_num_value(&n); }

static uint32_t absolute_size(const sect *s) {
  uint32_t size = s->size;
  if ((s->flags & SECT_STACK) && static_cast<int32_t>(size) < 0) size = 0u - size;
  return size;
}

// The section's size in units of unit_bits, and the bits left over.
static void put_size(map_row &r, const sect *s, uint32_t unit_bits) {
  uint64_t bits = static_cast<uint64_t>(absolute_size(s)) * s->mau;
  uint32_t unit = unit_bits ? unit_bits : (s->mau ? s->mau : 8);
  r.size = static_cast<uint32_t>(bits / unit);
  r.size_bits = static_cast<uint32_t>(bits % unit);
}

static qor_mapping *containing(qor_mapping *list, const I3E_NUMBER *address) {
  for (qor_mapping *m = list; m; m = qor_next_mapping(m))
    if (qor_mapping_contains(m, address)) return m;
  return nullptr;
}

// The chip of the bus mapping the section was placed on that holds the
// address, and the address made an offset in that chip. The address is one
// of the cluster's own level, as its mappings are written: it is looked up
// there and carried down that mapping's chain to the bus's chip row. None
// when the section has no bus mapping or no mapping of the cluster holds it.
static const qor_chip *chip_at(const sect *s, const qor_cluster *k, I3E_NUMBER *address) {
  if (!s->bus_map || (s->flags & SECT_NOT_LOCATED)) return nullptr;
  qor_mapping *m = containing(qor_cluster_mappings(k), address);
  qor_xlat ctx;
  if (!m || !qor_xlat_chain(&ctx, m, ~0u)) return nullptr;
  qor_xlat_address(&ctx, 0, address);
  int64_t rest = qor_wrap_sub(qor_num_value(address), qor_num_value(qor_mapping_src(s->bus_map)));
  const qor_chip *c = qor_mapping_chip(s->bus_map);
  for (const qor_chip *first = c; c && rest - static_cast<int64_t>(qor_chip_size(c)) >= 0;) {
    rest -= qor_chip_size(c);
    c = qor_chip_next_serial(c);
    if (c == first) c = nullptr;  // a chain that closes on itself ends there
  }
  qor_num_store(address, rest);
  return c;
}

// Process k's located address as a physical value: the offset in the chip
// that holds it, with the bit part the section's space-to-bus step gives;
// without a chip, the address carried to the bus.
static void put_physical(map_row &r, const sect *s, uint32_t k) {
  const qor_cluster *cluster = s->descr ? qor_section_cluster(s->descr) : nullptr;
  const I3E_NUMBER *origin = cluster ? qor_mapping_src_copy(qor_cluster_mappings(cluster)) : nullptr;
  int64_t base = origin ? qor_num_value(origin) : 0;
  I3E_NUMBER in_cluster = qor_num_of(qor_wrap_add(static_cast<int64_t>(s->proc_addr[k].count), base));
  I3E_NUMBER on_bus = in_cluster;
  uint16_t bits = static_cast<uint16_t>(s->proc_addr[k].bits);
  if (s->descr) bits = qor_section_space_to_bus(s->descr, bits, &on_bus);
  r.chip = cluster ? chip_at(s, cluster, &in_cluster) : nullptr;
  r.phys = static_cast<uint32_t>(qor_num_value(r.chip ? &in_cluster : &on_bus));
  r.phys_bits = bits;
}

static uint32_t row_processes(const sect *s) {
  if (!(s->flags & SECT_PER_PROCESS) || (s->flags & SECT_IS_ROM_COPY)) return 1;
  return sect_process_count(s->file);
}

// A row for process 0 and for each further process whose copy of the
// section lies elsewhere than the previous process's.
static bool process_has_row(const sect *s, uint32_t k) {
  return k == 0 || number_value(s->addr[k]) != number_value(s->addr[k - 1]);
}

// The id of the file's process k: 0 without a file, and for the one
// process of a load module that lists no ids.
static uint32_t process_id(const file_rec *file, uint32_t k) {
  const qor_loadmod *lm = file ? file->loadmod : nullptr;
  return lm && k < qor_loadmod_pid_count(lm) ? qor_loadmod_pid(lm, k) : 0;
}

static map_row section_row(const sect *s, uint32_t k, uint32_t order) {
  map_row r{};
  r.pid = process_id(s->file, k);
  r.name = shown_name(s);
  r.virt = static_cast<uint32_t>(number_value(s->addr[k]));
  r.virt_bits = static_cast<uint16_t>(s->bit_off[k]);
  r.amode = s->amode;
  r.not_located = (s->flags & SECT_NOT_LOCATED) != 0;
  r.absolute = (s->flags & SECT_ABSOLUTE) != 0;
  r.order = order;
  put_physical(r, s, k);
  return r;
}

/* ---- Sorted tables of section rows ---- */

static int compare_u32(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

static int compare_cluster_rows(const map_row *a, const map_row *b) {
  int c = map.map_sort_key == MAP_COL_PHYSICAL ? compare_u32(a->phys, b->phys) : compare_u32(a->virt, b->virt);
  if (c == 0)
    c = map.map_sort_key == MAP_COL_PHYSICAL ? compare_u32(a->phys_bits, b->phys_bits)
                                         : compare_u32(a->virt_bits, b->virt_bits);
  if (c == 0) c = a->name.compare(b->name);
  if (c == 0) c = compare_u32(a->size, b->size);
  if (c == 0) c = compare_u32(a->size_bits, b->size_bits);
  return c ? c : compare_u32(a->order, b->order);
}

static int compare_loadmod_rows(const map_row *a, const map_row *b) {
  int c = compare_u32(a->virt, b->virt);
  if (c == 0) c = compare_u32(a->virt_bits, b->virt_bits);
  if (c == 0) c = a->name.compare(b->name);
  return c ? c : compare_u32(a->order, b->order);
}

// The rows in the order of compare, through a tree.
static std::vector<const map_row *> sorted(const std::vector<map_row> &rows, avl_compare_fn compare) {
  AVL_NODE *tree = nullptr;
  for (const map_row &r : rows) {
    interrupt_poll();  // a safe point per row sorted, and per row taken in order
    tree = avl_insert(tree, const_cast<map_row *>(&r), compare);
  }
  std::vector<const map_row *> order;
  order.reserve(rows.size());
  avl_walk_arg(tree, [](void *item, void *arg) {
    interrupt_poll();
    static_cast<std::vector<const map_row *> *>(arg)->push_back(static_cast<const map_row *>(item));
  }, &order);
  avl_free(tree, [](void *) { interrupt_poll(); });  // and per node freed
  return order;
}

/* ---- Map per cluster ---- */

static void write_process_table() {
  write_text("P r o c e s s   t a b l e\n=========================\n\nPid #\t\tLoad_mod\n");
  listing_begin(false);
  for (file_rec *f = files.file_list; f; f = f->next) {
    if (!f->loadmod) continue;
    for (uint32_t k = 0; k < sect_process_count(f); k++) {
      uint32_t pid = process_id(f, k);
      std::string text;
      str_appendf(text, "%04ld\t\t%s", static_cast<long>(static_cast<int32_t>(pid)), f->name ? f->name : "??");
      listing_add(pid, 0, nullptr, text);
    }
  }
  listing_print();
}

static bool shown_in_cluster(const sect *s) {
  if (!s->name || s->size == 0) return false;
  if (s->file) return true;
  return s->descr && qor_section_kind(s->descr) == QOR_SK_RESERVED && !(s->flags & SECT_NOT_LOCATED);
}

// Every chip the cluster's mappings reach, each once: the chips of a
// parallel row joined by "|", the rows of a serial chain by ", ".
static std::string chip_list(const qor_cluster *k) {
  std::string out;
  std::unordered_set<const qor_chip *> listed;
  for (qor_mapping *m = qor_cluster_mappings(k); m; m = qor_next_mapping(m)) {
    std::unordered_set<const qor_chip *> rows;  // a chain that closes on itself ends there
    for (const qor_chip *row = qor_mapping_chip(m); row && rows.insert(row).second; row = qor_chip_next_serial(row)) {
      bool row_started = false;
      std::unordered_set<const qor_chip *> side;
      for (const qor_chip *c = row; c && side.insert(c).second; c = qor_chip_next_parallel(c)) {
        if (!listed.insert(c).second) continue;
        if (!out.empty()) out += row_started ? "|" : ", ";
        out += qor_chip_name(c);
        row_started = true;
      }
    }
  }
  return out;
}

static void write_cluster_header(const qor_cluster *k) {
  std::string out = "\n\nCluster: ";
  out += qor_cluster_name(k);
  out += "\nChips:\t ";
  out += chip_list(k);
  out += "\n";
  if (map.map_column_order) {
    out += "\n";
    for (uint32_t code : column_codes()) put_title(out, code);
    out += "\n";
  } else {
    str_appendf(out, "\nPid #\tSection\t\t%-*s%-*s%-*sAmode       Chip\n", value_field(map.settings.physical_width),
               "Physical", value_field(map.settings.virtual_width), "Virtual", value_field(map.settings.virtual_width),
               "Size");
  }
  write_text(out);
}

static void write_rows(const std::vector<const map_row *> &rows, const std::vector<uint32_t> &codes) {
  std::string out;
  for (const map_row *r : rows) {
    out.clear();
    for (uint32_t code : codes) put_column(out, code, *r);
    out += "\n";
    write_text(out);
  }
}

// One cluster of the walk (which hands over only clusters with client data).
static void write_cluster(const qor_cluster *k) {
  const auto *data = static_cast<const cluster_udata *>(k->client);
  std::vector<map_row> rows;
  for (uint32_t i = 0; i < vec_count(data->members); i++) {
    interrupt_poll();  // a safe point per section of the cluster
    const sect *s = vec_at<sect>(data->members, i);
    if (!s || !shown_in_cluster(s)) continue;
    for (uint32_t p = 0; p < row_processes(s); p++) {
      if (!process_has_row(s, p)) continue;
      map_row r = section_row(s, p, static_cast<uint32_t>(rows.size()));
      put_size(r, s, qor_cluster_mau(k));
      rows.push_back(std::move(r));
    }
  }
  if (rows.empty()) return;
  write_cluster_header(k);
  write_rows(sorted(rows, avl_compare_as<map_row, map_row, compare_cluster_rows>), column_codes());
}

void map_write_cluster_part() {
  map_get_settings();
  if (map.settings.process_table) write_process_table();
  if (!map.settings.cluster_part) return;
  write_text("\n\nM a p   p e r   c l u s t e r\n=============================");
  cluster_order order = cluster_order_build();
  for (qor_space *sp = qor_first_space(); sp; sp = qor_next_space(sp))
    for (qor_mapping *m = qor_space_mappings(sp); m; m = qor_next_mapping(m))
      cluster_order_visit(order, m, CLUSTER_IN_MAP, write_cluster);
}

/* ---- Map per load module ---- */

static void write_loadmod_header(const file_rec *file) {
  std::string out = "\n\nLoad module ";
  out += file->name ? file->name : "-";
  out += ":\n";
  put_title(out, MAP_COL_SECTION);
  put_title(out, MAP_COL_VIRTUAL);
  put_title(out, MAP_COL_SIZE);
  uint32_t processes = file->loadmod ? sect_process_count(file) : 0;
  for (uint32_t k = 0; k < processes; k++) {
    if (map.settings.physical_width < 3)
      str_appendf(out, "P#%04ld    ", static_cast<long>(static_cast<int32_t>(process_id(file, k))));
    else
      put_title(out, MAP_COL_PHYSICAL);
  }
  out += "\n";
  write_text(out);
}

void map_write_load_module(file_rec *file) {
  if (!run.map_stream || !file || !file->name || file->kind == 0 || file->kind == 11) return;
  map_get_settings();
  if (!map.settings.loadmod_part) return;
  write_loadmod_header(file);
  const auto *lm = file->loadmod ? static_cast<const loadmod_udata *>(file->loadmod->client) : nullptr;
  std::vector<map_row> rows;
  for (const sect *s = lm ? lm->sections : nullptr; s; s = s->next) {
    if (s->index <= 0 || s->size == 0 || (s->flags & SECT_IS_ROM_COPY)) continue;
    uint32_t processes = sect_process_count(s->file);
    for (uint32_t k = 0; k < processes; k++) {
      if (!process_has_row(s, k)) continue;
      map_row r = section_row(s, k, static_cast<uint32_t>(rows.size()));
      put_size(r, s, s->descr ? qor_section_space_mau(s->descr) : 0);
      rows.push_back(std::move(r));
    }
  }
  static const std::vector<uint32_t> codes = {MAP_COL_SECTION, MAP_COL_VIRTUAL, MAP_COL_SIZE, MAP_COL_PHYSICAL};
  write_rows(sorted(rows, avl_compare_as<map_row, map_row, compare_loadmod_rows>), codes);
}

/* ---- Sections part ---- */

static bool kind_is(const I3E_DBG_BLOCK *b, uint16_t ignored, uint16_t kind) {
  return (b->kind & static_cast<uint16_t>(~ignored)) == kind;
}

static const I3E_DBG_BLOCK *module_block(const char *file_name) {
  const I3E_DBG_BLOCK *root = i3e_dbg_root();
  for (const I3E_DBG_BLOCK *b = root ? root->first.block : nullptr; b; b = b->next)
    if (kind_is(b, 0xE0, 2) && b->first.block && (!b->name || (file_name && std::strcmp(b->name, file_name) == 0)))
      return b;
  return nullptr;
}

// Calls visit on every named item of the section block's groups of kind 6.
template <class F> static void for_each_named_item(const I3E_DBG_BLOCK *block, F visit) {
  for (const I3E_DBG_BLOCK *g = block->first.block; g; g = g->next) {
    if (!kind_is(g, 0xE0, 6)) continue;
    for (const I3E_DBG_K6 *item = g->first.k6; item; item = item->next)
      if (item->name) visit(item);
  }
}

static bool has_named_items(const I3E_DBG_BLOCK *block) {
  bool named = false;
  for_each_named_item(block, [&](const I3E_DBG_K6 *) { named = true; });
  return named;
}

static void add_section_blocks(const I3E_DBG_BLOCK *parent, std::vector<const I3E_DBG_BLOCK *> &out) {
  for (const I3E_DBG_BLOCK *b = parent->first.block; b; b = b->next)
    if (kind_is(b, 0xC0, 0x22)) out.push_back(b);
}

// The module's section blocks: its own children, or only when none of those
// has named items, those one level down under its blocks.
static std::vector<const I3E_DBG_BLOCK *> section_blocks(const I3E_DBG_BLOCK *module) {
  std::vector<const I3E_DBG_BLOCK *> blocks;
  add_section_blocks(module, blocks);
  for (const I3E_DBG_BLOCK *b : blocks)
    if (has_named_items(b)) return blocks;
  blocks.clear();
  for (const I3E_DBG_BLOCK *c = module->first.block; c; c = c->next)
    if (c->kind & 2) add_section_blocks(c, blocks);
  return blocks;
}

static uint32_t number_of(const EXPR *e) {
  return e && i3e_num_is_number(e->num.kind) ? i3e_num_get_ulong(&e->num) : 0;
}

void map_write_sections_part() {
  if (!run.map_stream) return;
  const I3E_DBG_BLOCK *module = module_block(files.cur_file ? files.cur_file->name : nullptr);
  if (!module) return;
  map_get_settings();
  std::vector<const I3E_DBG_BLOCK *> blocks = section_blocks(module);
  size_t widest = 0;
  bool any = false;
  for (const I3E_DBG_BLOCK *b : blocks)
    for_each_named_item(b, [&](const I3E_DBG_K6 *item) {
      any = true;
      widest = std::max(widest, std::strlen(item->name));
    });
  if (!any) return;
  int64_t limit = 121 - 4 * static_cast<int64_t>(map.settings.virtual_width);
  int width = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(widest) + 1, limit < 0 ? 0 : limit));
  write_text("\n\nSections:\n");
  listing_begin(true);
  for (const I3E_DBG_BLOCK *b : blocks) {
    if (!has_named_items(b)) continue;
    std::string head;
    str_appendf(head, "\n%s:\n%*.*s   ", b->name ? b->name : "-", width, width, map_column_title(MAP_COL_SECTION));
    put_title(head, MAP_COL_VIRTUAL);
    put_title(head, MAP_COL_SIZE);
    head += "\n";
    write_text(head);
    for_each_named_item(b, [&](const I3E_DBG_K6 *item) {
      std::string text;
      str_appendf(text, "%*.*s - ", width, width, item->name);
      put_value(text, number_of(item->start), map.settings.virtual_width, 0);
      put_value(text, number_of(item->end), map.settings.virtual_width, 0);
      listing_add(0, 0, item->name, text);
    });
    listing_print();
  }
}

void map_reset() {
  strbuf_destroy(map.map_column_order);
  for (char *t : map.titles) std::free(t);
  map.listing_tree = avl_free(map.listing_tree, listing_free_row);
  bpool_free_all(&map.listing_pool);
  map = {};
}
