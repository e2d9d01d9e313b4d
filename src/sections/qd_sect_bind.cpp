/*
 * Binding a module's section records to the description, at the end of its
 * external part in pass 1. Each record takes the statement that
 * qor_locate_section gives it, and from the statement its attributes,
 * address, alignment, odd flag, size, cluster, ROM copy and page group. The
 * special sections that linker labels ask for are made here, the copy table
 * is checked and sized, and the spaces whose data is written are chosen
 * when no option chose them.
 *
 * Lookups by name ("<name>_copy") and by special kind go through tables
 * built once per module, so a module of n sections costs about n lookups.
 */
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "description/qor_locsec.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/qd_copytab.h"
#include "sections/qd_group.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "support/alloc.h"
#include "support/interrupt.h"
#include "support/strbuf.h"
#include "support/vec.h"

constexpr uint32_t SPACE_SLOTS = 16;            // description spaces counted for the choice
constexpr uint32_t CLUSTER_MEMBERS_FIRST = 10;  // capacity of a cluster's member vector
constexpr uint32_t DEFAULT_STACK_SIZE = 3;      // MAUs
constexpr uint32_t DEFAULT_HEAP_SIZE = 3;
constexpr uint32_t DEFAULT_USER_SIZE = 1;

namespace {

// The special sections of the module by kind (and name, for user areas):
// the first record of the list with that kind.
struct special_key {
  uint32_t kind;
  std::string name;
  bool operator==(const special_key &) const = default;
};
struct special_hash {
  size_t operator()(const special_key &k) const { return std::hash<std::string>()(k.name) ^ k.kind; }
};

struct qd_sect_bind_state {
  uint32_t space_histogram[SPACE_SLOTS] = {};  // counted sections by space index
  std::unordered_map<special_key, sect *, special_hash> specials;
  const sect *specials_list = nullptr;   // the list head the table was built for
  bool specials_built = false;
  // The module's records named NAME_copy, by NAME: the first of each name
  // with an index.
  std::unordered_map<std::string_view, sect *> by_name;
};

qd_sect_bind_state st;

}  // namespace

const char *sect_display_name(const sect *s) { return s->name ? s->name : "<nameless>"; }

uint32_t sect_process_count(const file_rec *file) {
  uint32_t n = file && file->loadmod ? file->loadmod->pid_count : 0;
  return n ? n : 1;
}

/* ---- Special sections ---- */

static special_key key_of(uint32_t kind, const char *name) {
  return {kind, kind == SECT_USER && name ? name : ""};
}

static void enter_special(sect *s, bool newest) {
  for (uint32_t kind : {SECT_STACK, SECT_HEAP, SECT_USER, SECT_TABLE}) {
    if (!(s->flags & kind)) continue;
    special_key key = key_of(kind, s->name);
    if (newest)
      st.specials[key] = s;
    else
      st.specials.try_emplace(key, s);
  }
}

sect *sect_special_find(uint32_t kind, const char *name) {
  sect *list = sect_module_list();
  if (!st.specials_built || st.specials_list != list) {
    st.specials.clear();
    for (sect *s = list; s; s = s->next) enter_special(s, false);
    st.specials_built = true;
  }
  auto found = st.specials.find(key_of(kind, name));
  return found == st.specials.end() ? nullptr : found->second;
}

static uint16_t kind_type_bit(uint32_t kind) {
  switch (kind) {
    case SECT_STACK: return SECT_TYPE_STACK;
    case SECT_HEAP: return SECT_TYPE_HEAP;
    case SECT_USER: return SECT_TYPE_USER;
    default: return SECT_TYPE_TABLE;
  }
}

static uint32_t default_size(uint32_t flags) {
  if (flags & SECT_STACK) return DEFAULT_STACK_SIZE;
  if (flags & SECT_HEAP) return DEFAULT_HEAP_SIZE;
  if (flags & SECT_USER) return DEFAULT_USER_SIZE;
  return 0;
}

sect *sect_special_section(uint32_t kind, uint16_t amode, const char *name) {
  if (sect *found = sect_special_find(kind, name)) return found;
  const char *own = kind == SECT_TABLE ? sect_table_name
                    : kind == SECT_STACK ? sect_stack_name
                    : kind == SECT_HEAP  ? sect_heap_name
                                         : (name ? name : "");
  const char *letters = kind == SECT_TABLE ? "RF" : kind == SECT_USER ? "F" : "WF";
  sect_create(own, 0, letters);
  sect *s = sect_module_list();  // the new record heads the list
  s->type |= kind_type_bit(kind);
  s->amode = amode;
  s->flags = kind | (kind == SECT_TABLE ? 0 : SECT_SIZE_OPEN);
  s->align = tgt_special_align(run.maus_per_address);
  s->size = default_size(kind);
  st.specials_list = s;
  enter_special(s, true);
  return s;
}

/* ---- Page sizes and the cluster's amode ---- */

// 2 ^ (floor(log2 p) + 1); p itself when that does not fit in 64 bits.
static uint64_t next_power_above(uint64_t p) {
  int bits = p ? 63 - std::countl_zero(p) : 0;  // floor(log2 p)
  return bits >= 63 ? p : uint64_t{1} << (bits + 1);
}

uint64_t sect_page_size(const sect *s) {
  uint64_t p = s->page;
  qor_amode *m = qor_amode_by_index(s->amode);
  qor_mapping *first = m ? qor_amode_mappings(m) : nullptr;
  I3E_NUMBER n;
  qor_mapping_page_size(&n, first);
  auto mapping_page = static_cast<uint64_t>(qor_num_value(&n));
  if (mapping_page != 0 && (p == 0 || mapping_page < p)) p = mapping_page;
  if (p != 0) return p;
  if (m) {
    I3E_NUMBER end;
    qor_amode_end(m, &end);
    const I3E_NUMBER *start = qor_amode_start(m);
    p = static_cast<uint64_t>(qor_num_value(&end)) - (start ? static_cast<uint64_t>(qor_num_value(start)) : 0);
  }
  if (p == 0) return 1;
  return (p & (p - 1)) ? next_power_above(p) : p;
}

static uint16_t amode_index_of(const qor_amode *m) { return m ? qor_amode_index(m) : 0; }

// The bus that the first bus item of a space's list goes to.
static qor_bus *first_bus_of(const qor_space *sp) {
  for (qor_mapping *i = qor_space_mappings(sp); i; i = qor_next_mapping(i))
    if (qor_mapping_kind(i) == QOR_KIND_BUS) return qor_mapping_bus(i);
  return nullptr;
}

uint16_t sect_cluster_amode(const qor_cluster *k) {
  if (!k) return 0;
  qor_mapping *first = qor_cluster_mappings(k);
  qor_bus *bus = first && qor_mapping_kind(first) == QOR_KIND_BUS ? qor_mapping_bus(first) : nullptr;
  if (bus) {
    for (qor_amode *m = qor_first_amode(); m; m = qor_next_amode(m)) {
      qor_mapping *f = qor_amode_mappings(m);
      if (f && qor_mapping_kind(f) == QOR_KIND_SPACE && first_bus_of(qor_mapping_space(f)) == bus)
        return qor_amode_index(m);
    }
  }
  return amode_index_of(qor_cluster_smallest_amode(k));
}

/* ---- Binding one record ---- */

// The value of a variable when it folds to a number.
static bool folded_value(MUFOM *var, I3E_NUMBER *out) {
  EXPR *value = var_value_expr(var);
  if (!value) return false;
  EXPR *copy = i3e_expr_copy(value);
  mufom_fold(copy, nullptr);
  bool is_number = i3e_num_is_number(i3e_expr_kind(copy));
  if (is_number) *out = copy->num;
  i3e_expr_free(copy);
  return is_number;
}

static bool aligned(uint64_t address, uint32_t exponent) {
  if (exponent >= 64) return address == 0;
  return (address & ((uint64_t{1} << exponent) - 1)) == 0;
}

static int32_t alignment_value(uint32_t exponent) {
  return exponent >= 32 ? 0 : static_cast<int32_t>(uint32_t{1} << exponent);
}

static uint64_t addr0(const sect *s) { return static_cast<uint64_t>(qor_num_value(&s->addr[0])); }

static uint32_t log2_of(uint32_t v) {
  uint32_t k = 0;
  while (v > 1) v >>= 1, k++;
  return k;
}

// An absolute section's address from its L variable, carried to its space.
static bool absolute_address(sect *s) {
  I3E_NUMBER value;
  if (!folded_value(mufom_var_find('L', static_cast<uint32_t>(s->index)), &value)) {
    msg_print(MSG_E265, sect_display_name(s));
    return false;
  }
  s->addr[0] = value;
  qor_amode *m = qor_amode_by_index(s->amode);
  uint16_t space_unit = m ? qor_amode_space_mau(m) : 0;
  if (space_unit == 0) space_unit = run.mau_bits;
  s->bit_off[0] = 0;
  if (s->mau != 0 && s->mau < space_unit) {
    uint32_t k = log2_of(space_unit / s->mau);
    s->bit_off[0] = static_cast<int16_t>(static_cast<uint64_t>(qor_num_value(&value)) & ((uint64_t{1} << k) - 1));
  }
  if (m) {
    qor_mapping *through = qor_amode_mappings(m);
    for (qor_mapping *i = through; i; i = qor_next_mapping(i)) {
      if (!qor_mapping_contains(i, &value)) continue;
      through = i;
      break;
    }
    if (through) qor_mapping_find_addr(&s->addr[0], through, QOR_KIND_SPACE);
  }
  return true;
}

// The statement's address, when it gives one, makes the section absolute.
static void apply_statement_address(sect *s, const qor_section *d) {
  I3E_NUMBER address = *qor_section_addr(d);
  if (!qor_number_present(&address)) return;
  auto a = static_cast<uint64_t>(qor_num_value(&address));
  if (!aligned(a, s->align))
    msg_print(MSG_W148, alignment_value(s->align), static_cast<uint32_t>(a));
  s->flags |= SECT_ABSOLUTE;
  s->addr[0] = address;
}

static void apply_statement_align(sect *s, const qor_section *d) {
  uint32_t a = qor_section_align(d);
  if (a <= s->align) return;
  if (!(s->flags & SECT_ABSOLUTE) || aligned(addr0(s), a))
    s->align = static_cast<uint16_t>(a);
  else
    msg_print(MSG_W147, static_cast<uint32_t>(addr0(s)), alignment_value(a));
}

// A size that the module gives. One beyond 32 bits (a negative one too)
// holds as the largest size there is, which no memory takes: cut to its low
// bits it would be a small section.
static uint32_t module_size(const I3E_NUMBER &n) { return i3e_num_len(&n) > 4 ? 0xFFFFFFFFu : i3e_num_get_ulong(&n); }

static void apply_size(sect *s, const qor_section *d) {
  if (s->flags & (SECT_STACK | SECT_HEAP | SECT_USER)) {
    uint32_t length = 0;
    if (qor_section_length(d, &length) == 1) {
      s->size = length;
      s->flags &= ~SECT_SIZE_OPEN;
    } else {  // no length of its own: the size stays open
      if (s->size == 0) s->size = default_size(s->flags);
      s->flags |= SECT_SIZE_OPEN;
    }
    return;
  }
  if (s->flags & (SECT_IS_ROM_COPY | SECT_TABLE)) return;
  I3E_NUMBER size;
  if (folded_value(mufom_var_find('S', static_cast<uint32_t>(s->index)), &size))
    s->size = module_size(size);
  else
    msg_print(MSG_E235, sect_display_name(s));
}

// Pass 2: a section whose size the module gives must give the same size
// again. Its place was found for the size read in pass 1, and more data would
// spill into its neighbours: a module changed between the passes is an
// illegal object.
void sect_check_size_again(const sect *s) {
  if (s->flags & (SECT_STACK | SECT_HEAP | SECT_USER | SECT_IS_ROM_COPY | SECT_TABLE)) return;
  I3E_NUMBER size;
  if (!folded_value(mufom_var_find('S', static_cast<uint32_t>(s->index)), &size) ||
      module_size(size) != s->size)
    msg_print(MSG_F413);
}

static cluster_udata *cluster_data(qor_cluster *k) {
  if (!k->client) k->client = cluster_udata_new();
  return static_cast<cluster_udata *>(k->client);
}

static void join_cluster(sect *s) {
  qor_cluster *k = qor_section_cluster(s->descr);
  if (!k) return;
  cluster_udata *c = cluster_data(k);
  if (!c) msg_print(MSG_F411);
  if (!c->members) c->members = vec_create(CLUSTER_MEMBERS_FIRST);
  if (!c->members || vec_append(c->members, s) != 0) msg_print(MSG_F411);
}

// The ROM copy of s for a statement with a paired record: a record of one
// process with its own name, group and address arrays, on no module list.
static sect *make_pair_copy(const sect *s, qor_section *pair) {
  sect *c = sect_new(1);
  if (!c || !c->proc_addr || !c->addr || !c->bit_off) msg_print(MSG_F411);
  c->name = alloc_text(s->name);
  if (s->group && !(c->group = strbuf_dup(s->group))) msg_print(MSG_F411);
  c->file = s->file;
  c->proc_addr[0] = s->proc_addr[0];
  c->addr[0] = s->addr[0];
  c->bit_off[0] = s->bit_off[0];
  c->page = s->page;
  c->align = s->align;
  c->index = s->index;
  c->mau = s->mau;
  c->odd = s->odd;
  c->descr = pair;
  c->flags = (s->flags | SECT_IS_ROM_COPY) & ~(SECT_ABSOLUTE | SECT_INIT_OVERLAY);
  apply_statement_address(c, pair);
  c->type = qor_section_attr(pair);
  c->amode = amode_index_of(qor_section_amode(pair));
  c->size = s->size;
  join_cluster(c);
  auto *client = static_cast<loadmod_udata *>(s->file->loadmod->client);
  c->next = client->pair_copies;
  client->pair_copies = c;
  return c;
}

constexpr std::string_view COPY_SUFFIX = "_copy";

// Only the names that can be a copy's are kept, by the name they copy: most
// modules have none, and their sections are then never hashed.
static void index_names() {
  st.by_name.clear();
  for (sect *s = sect_module_list(); s; s = s->next) {
    if (!s->name || s->index == 0 || s->index == -1) continue;
    std::string_view name(s->name);
    if (name.ends_with(COPY_SUFFIX))
      st.by_name.try_emplace(name.substr(0, name.size() - COPY_SUFFIX.size()), s);
  }
}

static sect *copy_record_of(const sect *s) {
  if (!s->name || st.by_name.empty()) return nullptr;
  auto found = st.by_name.find(std::string_view(s->name));
  return found == st.by_name.end() ? nullptr : found->second;
}

static void attach_rom_copy(sect *s) {
  if (sect *copy = copy_record_of(s)) {
    s->rom_copy = copy;
    copy->flags |= SECT_IS_ROM_COPY;
    copy->type &= static_cast<uint16_t>(~SECT_TYPE_I);
    copy->size = s->size;
  } else if (qor_section *pair = qor_section_pair(s->descr); pair && !(s->type & SECT_TYPE_B)) {
    s->rom_copy = make_pair_copy(s, pair);
  } else {
    s->rom_copy = nullptr;
  }
}

// The page size s offers to its group, in the statement's address units.
static uint64_t offered_page_size(const sect *s) {
  uint64_t p = sect_page_size(s);
  uint64_t u = qor_section_amode_mau(s->descr), v = qor_section_space_mau(s->descr);
  if (u < v) return u * (p / v);
  if (v < u) return v * (p / u);
  return p;
}

static void apply_group(sect *s) {
  if (char *group = qor_section_group(s->descr)) {
    strbuf_destroy(s->group);
    s->group = strbuf_from_text(group);
    std::free(group);
    if (!s->group) msg_print(MSG_F411);
    s->type |= SECT_TYPE_J;
  }
  if (s->group && !pagegrp_set_page_size(strbuf_text(s->group), offered_page_size(s)))
    msg_print(MSG_W143, sect_display_name(s));
}

// Binds s when it is not yet bound and takes what its statement gives;
// false when nothing takes it.
static bool bind_record(sect *s) {
  interrupt_poll();  // a safe point per section bound
  bool has_address = (s->flags & SECT_ABSOLUTE) && absolute_address(s);
  if (!s->descr)
    s->descr = qor_locate_section(s->name, s->amode, s->type, has_address ? &s->addr[0] : nullptr);
  qor_section *d = s->descr;
  if (!d) {
    s->flags |= SECT_NOT_LOCATED;
    msg_print(MSG_E208, sect_display_name(s));
    return false;
  }
  if (s->type & (SECT_TYPE_STACK | SECT_TYPE_HEAP | SECT_TYPE_USER)) {
    uint32_t page = 0;
    if (qor_section_page(d, &page)) s->page = page;
    if (uint16_t mau = qor_section_amode_mau(d)) s->mau = mau;
  }
  if (s->amode == 0 && !qor_amode_by_index(0)) s->amode = amode_index_of(qor_section_amode(d));
  s->type = qor_section_attr(d);
  apply_statement_address(s, d);
  apply_statement_align(s, d);
  if (s->odd == 0) s->odd = qor_section_odd(d);
  apply_size(s, d);
  join_cluster(s);
  attach_rom_copy(s);
  apply_group(s);
  return true;
}

/* ---- The module's steps ---- */

// A counted section (neither blank nor F) counts for the space of its
// statement, or of its ROM copy's statement.
static void count_spaces() {
  for (sect *s = sect_module_list(); s; s = s->next) {
    if (!s->descr || (s->type & (SECT_TYPE_B | SECT_TYPE_F))) continue;
    const qor_section *d = s->rom_copy && s->rom_copy->descr ? s->rom_copy->descr : s->descr;
    uint16_t space = qor_section_space_index(d);
    if (space < SPACE_SLOTS) st.space_histogram[space]++;
  }
}

// The space with the most counted sections, ties to the higher index; none
// while nothing was counted.
static void choose_space() {
  uint32_t best = SPACE_SLOTS, count = 0;
  for (uint32_t i = 0; i < SPACE_SLOTS; i++) {
    if (st.space_histogram[i] == 0 || st.space_histogram[i] < count) continue;
    best = i;
    count = st.space_histogram[i];
  }
  if (best < SPACE_SLOTS) run_set_space_mask(uint32_t{1} << best);
}

void sect_space_choice_end() {
  if (run.space_mask == 0) run_set_space_mask(uint32_t{1} << (SPACE_SLOTS - 1));
}


namespace {
struct label_scan {
  int cp = 0;           // the copy table is referenced
  int pm = 0;           // the start point is in this module
  uint32_t count = 0;   // per-process labels
  int per_process = 0;
  sect *table = nullptr;
};
}  // namespace

// Counts the entries the table needs, warns when nothing references it,
// and binds and sizes the table whenever the module has one.
static void check_copy_table(label_scan &scan) {
  uint32_t clears = 0, copies = 0;
  for (sect *s = sect_module_list(); s; s = s->next) {
    if (!copytab_section_selected(s)) continue;
    if (s->type & SECT_TYPE_B)
      clears++;
    else
      copies++;
  }
  bool made_here = false;
  if (!scan.table && (scan.cp || scan.pm || scan.count)) {
    made_here = !sect_special_find(SECT_TABLE, nullptr);
    scan.table = sect_special_section(SECT_TABLE, 0, sect_table_name);
  }
  if (!scan.cp) {
    if (clears) msg_print(MSG_W125);
    if (copies) msg_print(MSG_W112);
  }
  files.cur_file->process_labels = scan.count;
  if (scan.cp) files.cur_file->flags |= FILE_COPY_TABLE_REF;
  if (scan.pm) files.cur_file->flags |= FILE_START_POINT;
  if (!scan.table) return;
  if (made_here) bind_record(scan.table);
  if (scan.cp)
    sect_copytab_size(scan.table, clears + copies);
  else
    sect_copytab_size_area(scan.table);
}

void sect_resolve_module() {
  label_scan scan;
  sect_make_linker_sections(&scan.cp, &scan.pm, &scan.count, &scan.per_process, &scan.table);
  index_names();
  for (sect *s = sect_module_list(); s; s = s->next)
    if (sect *copy = copy_record_of(s)) copy->type &= static_cast<uint16_t>(~SECT_TYPE_I);
  for (sect *s = sect_module_list(); s; s = s->next) bind_record(s);
  st.by_name.clear();
  if (run.space_mask == 0) count_spaces();
  check_copy_table(scan);
  if (run.space_mask == 0) choose_space();
}

void sect_bind_forget_module() {
  st.specials.clear();
  st.specials_built = false;
  st.specials_list = nullptr;
  st.by_name.clear();
}

void qd_sect_bind_reset() { st = qd_sect_bind_state{}; }
