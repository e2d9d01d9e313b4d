/*
 * Section records of the load modules. Pass 1 makes one record per
 * section-type record at the head of its load module's list; pass 2 finds
 * the same record again by name and index. The index map takes the object's
 * section indexes of the module being read to their own index (pass 1) or to
 * their cluster's output section (pass 2); it is emptied after each module.
 */
#include "sections/qd_sect.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <vector>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/qd_label.h"
#include "support/alloc.h"
#include "support/interrupt.h"
#include "support/strbuf.h"

constexpr uint32_t MAP_FIRST_SIZE = 25;

const char *const sect_table_name = "table";
const char *const sect_stack_name = "stack";
const char *const sect_heap_name = "heap";

qd_sect_state qd_sect;

sect *sect_module_list() {
  if (!files.cur_file || !files.cur_file->loadmod || !files.cur_file->loadmod->client) return nullptr;
  return static_cast<loadmod_udata *>(files.cur_file->loadmod->client)->sections;
}

I3E_NUMBER sect_located_address(const sect *s, uint32_t process) {
  u64 base = 0;
  qor_cluster *cluster = s->descr ? qor_section_cluster(s->descr) : nullptr;
  if (qor_mapping *first = cluster ? qor_cluster_mappings(cluster) : nullptr)
    base = static_cast<u64>(qor_num_value(qor_mapping_src_copy(first)));
  return qor_num_of(static_cast<i64>((base + s->proc_addr[process].count) & 0xFFFFFFFFu));
}

void sect_parse_type_letters(const char *letters, uint16_t *type, uint16_t *amode, uint32_t *flags,
                             bool *has_j) {
  *type = 0;
  *amode = 0;
  *flags = SECT_PER_PROCESS;
  *has_j = false;
  for (const char *p = letters ? letters : ""; *p; p++) {
    switch (*p) {
      case 'W': *type |= SECT_TYPE_W; break;
      case 'R': *type |= SECT_TYPE_R; break;
      case 'B': *type |= SECT_TYPE_B; break;
      case 'X': *type |= SECT_TYPE_X; break;
      case 'G': *type |= SECT_TYPE_G; break;
      case 'I': *type |= SECT_TYPE_I; break;
      case 'F': *type |= SECT_TYPE_F; break;
      case 'N': *type |= SECT_TYPE_N; break;
      case 'P': *type |= SECT_TYPE_P; break;
      case 'J': *type |= SECT_TYPE_J; *has_j = true; break;
      case 'A': *flags |= SECT_ABSOLUTE; break;
      case 'D': *flags |= SECT_NOT_ALLOCATED; break;
      case 'O': *flags |= SECT_INIT_OVERLAY; break;  // kept only together with I
      case 'Z': *amode = 1; break;
      case 'Y': {
        uint32_t n = 0;
        while (std::isdigit(static_cast<unsigned char>(p[1]))) n = n * 10 + static_cast<uint32_t>(*++p - '0');
        *amode = static_cast<uint16_t>(n);
        break;
      }
      default: break;  // C E H K L M Q S T U V and digits count for nothing
    }
  }
  if (!(*type & SECT_TYPE_I)) {
    *flags &= ~SECT_INIT_OVERLAY;
  } else if (!(*flags & SECT_INIT_OVERLAY) && options.no_rom_copy) {
    *type &= ~SECT_TYPE_I;
  }
}

int16_t sect_index_map_get(uint32_t index) {
  return index < qd_sect.sect_index_map_size ? qd_sect.sect_index_map[index] : 0;
}

void sect_index_map_set(uint32_t index, int16_t value) {
  if (index >= qd_sect.sect_index_map_size) {
    uint32_t size = qd_sect.sect_index_map_size ? qd_sect.sect_index_map_size : MAP_FIRST_SIZE;
    while (size <= index) size *= 2;
    auto *grown = static_cast<int16_t *>(alloc_grow(qd_sect.sect_index_map, size * sizeof(int16_t)));
    std::memset(grown + qd_sect.sect_index_map_size, 0, (size - qd_sect.sect_index_map_size) * sizeof(int16_t));
    qd_sect.sect_index_map = grown;
    qd_sect.sect_index_map_size = size;
  }
  qd_sect.sect_index_map[index] = value;
  if (index > qd_sect.map_top) qd_sect.map_top = index;
}

static uint32_t free_index() {
  while (sect_index_map_get(qd_sect.lowest_free) != 0) qd_sect.lowest_free++;
  return qd_sect.lowest_free;
}

[[noreturn]] static void illegal_object() {
  msg_print(MSG_F413);
}

static sect *make_record(std::string_view name, const char *group, uint16_t type, uint16_t amode,
                         uint32_t flags) {
  qor_loadmod *l = files.cur_file->loadmod;
  sect *s = sect_new(qor_loadmod_pid_count(l) ? qor_loadmod_pid_count(l) : 1);
  if (!s || !s->proc_addr || !s->addr || !s->bit_off) msg_print(MSG_F411);
  s->name = alloc_text_n(name.data(), name.size());
  if (group) s->group = strbuf_from_text(group);
  if (group && !s->group) msg_print(MSG_F411);
  s->file = files.cur_file;
  s->type = type;
  s->amode = amode;
  s->flags = flags;
  auto *client = static_cast<loadmod_udata *>(l->client);
  s->next = client->sections;
  client->sections = s;
  return s;
}

// The module's named records sorted, the newest first among equals. The
// list runs newest first, and its records usually come in rising index
// order: when the list, turned round, rises strictly, it is sorted already.
static void build_by_name() {
  std::vector<sect_name_entry> &v = qd_sect.by_name;
  for (sect *s = sect_module_list(); s; s = s->next)
    if (s->name) v.push_back({s->index, s->name, s});
  std::reverse(v.begin(), v.end());
  if (std::adjacent_find(v.begin(), v.end(), [](const sect_name_entry &a, const sect_name_entry &b) {
        return !(a < b);
      }) != v.end()) {
    std::reverse(v.begin(), v.end());
    std::stable_sort(v.begin(), v.end());
  }
  qd_sect.by_name_built = true;
}

static sect *find_again(std::string_view name, int16_t index) {
  if (!qd_sect.by_name_built) build_by_name();
  const sect_name_entry key{index, name, nullptr};
  auto found = std::lower_bound(qd_sect.by_name.begin(), qd_sect.by_name.end(), key);
  return found == qd_sect.by_name.end() || key < *found ? nullptr : found->record;
}

int16_t sect_output_section(const sect *s) {
  qor_cluster *cluster = s->descr ? qor_section_cluster(s->descr) : nullptr;
  uint16_t index = cluster ? i3e_sect_find(qor_cluster_name(cluster)) : 0;
  if (I3E_SECTION *out = i3e_sect_get(index)) out->spare = 0;
  return static_cast<int16_t>(index);
}

// The section's own name: with J, the part before "@"; the group after it.
static std::string_view own_name(const char *name, bool has_j, const char **group) {
  std::string_view own(name);
  std::string_view::size_type at = has_j ? own.find('@') : std::string_view::npos;
  if (at != std::string_view::npos) {
    if (group) *group = name + at + 1;
    own = own.substr(0, at);
  }
  return own;
}

namespace {

// What a section-type record gives: the name, " generated%d" for none, and
// what the letters give.
struct type_fields {
  const char *name;
  uint16_t type, amode;
  uint32_t flags;
  bool has_j;
};

}  // namespace

static type_fields read_type_fields(const char *name, const char *letters, char (&generated)[32]) {
  interrupt_poll();  // a safe point per section
  if (!name) {
    std::snprintf(generated, sizeof generated, " generated%d", qd_sect.generated_count++);
    name = generated;
  }
  type_fields r{name, 0, 0, 0, false};
  sect_parse_type_letters(letters, &r.type, &r.amode, &r.flags, &r.has_j);
  return r;
}

int16_t sect_create(const char *name, uint32_t index, const char *letters) {
  char generated[32];
  type_fields r = read_type_fields(name, letters, generated);
  if (index == 0) index = free_index();
  const char *group = nullptr;
  std::string_view own = own_name(r.name, r.has_j, &group);
  sect *s = make_record(own, group, r.type, r.amode, r.flags);
  s->index = static_cast<int16_t>(index);
  if (qd_sect.by_index_built) {  // the newest record of its index
    if (index >= qd_sect.by_index.size()) qd_sect.by_index.resize(index + 1);
    qd_sect.by_index[index] = {s, false};
  }
  sect_index_map_set(index, static_cast<int16_t>(index));
  return static_cast<int16_t>(index);
}

int16_t sect_find_again(const char *name, uint32_t index, const char *letters) {
  char generated[32];
  type_fields r = read_type_fields(name, letters, generated);
  // No text is held across the fatal messages: they do not unwind this frame.
  if (index == 0) illegal_object();
  sect *s = find_again(own_name(r.name, r.has_j, nullptr), static_cast<int16_t>(index));
  if (!s) illegal_object();
  int16_t value = sect_output_section(s);
  sect_index_map_set(index, value);
  return value;
}

// Enters a record met after those already entered (an older one).
static void enter_older(sect *s) {
  if (s->index <= 0) return;
  auto i = static_cast<uint32_t>(s->index);
  if (i >= qd_sect.by_index.size()) qd_sect.by_index.resize(i + 1);
  sect_index_entry &e = qd_sect.by_index[i];
  if (e.first) return;
  if (s->flags & SECT_IS_ROM_COPY)
    e.copy_seen = true;
  else
    e.first = s;
}

sect *sect_of_index(uint32_t index, bool *passed_copy) {
  if (!qd_sect.by_index_built) {
    qd_sect.by_index.clear();
    for (sect *s = sect_module_list(); s; s = s->next) enter_older(s);
    qd_sect.by_index_built = true;
  }
  if (index >= qd_sect.by_index.size()) {
    *passed_copy = false;
    return nullptr;
  }
  *passed_copy = qd_sect.by_index[index].copy_seen;
  return qd_sect.by_index[index].first;
}

// R and P of section index s in table take fresh copies of L.
static void values_from_l(MUFOM_ROW *table, uint32_t s, bool locator) {
  MUFOM *l = i3e_var_lookup(table, 'L', s);
  for (int letter : {'R', 'P'}) {
    MUFOM *var = locator ? mufom_var_get(letter, s, nullptr) : i3e_var_lookup(table, letter, s);
    if (!var) continue;
    i3e_expr_free(var->user);
    var->user = l ? i3e_expr_copy(l->user) : nullptr;
  }
}

void sect_reset_module_values() {
  for (sect *s = sect_module_list(); s; s = s->next)
    if (s->index > 0 && !(s->flags & SECT_IS_ROM_COPY)) values_from_l(vars.var_table, static_cast<uint32_t>(s->index), true);
}

void sect_reset_all_values() {
  for (uint32_t i = 1; i < i3e_sect_count(); i++) values_from_l(i3e_low.mufom_pages, i, false);
  qd_sect.generated_count = 0;
}

void sect_clear_index_map() {
  if (qd_sect.sect_index_map) std::memset(qd_sect.sect_index_map, 0, (qd_sect.map_top + 1) * sizeof(int16_t));
  qd_sect.map_top = 0;
  qd_sect.lowest_free = 1;
  qd_sect.generated_count = 0;
  qd_sect.by_index.clear();
  qd_sect.by_index_built = false;
  qd_sect.by_name.clear();
  qd_sect.by_name_built = false;
  lclabel_reset_module();
  sect_bind_forget_module();
}

void qd_sect_reset() {
  std::free(qd_sect.sect_index_map);
  qd_sect = qd_sect_state{};
}

void sect_free_module(file_rec *file) {
  if (!file || !file->loadmod || !file->loadmod->client) return;
  loadmod_free_sections(static_cast<loadmod_udata *>(file->loadmod->client));
}
