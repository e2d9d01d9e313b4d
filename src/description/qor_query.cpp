/*
 * Queries on the description model. They only read, except where a result
 * goes to static storage: names are copied, cut to fit, into one 80-byte
 * buffer per family, numbers into one static number per family. Null rules
 * are those stated per query; the others expect a valid record. Cluster
 * names are looked up through an index once the model is complete; load
 * modules through one that follows their list, which only grows at its end.
 */
#include "description/qor_query.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "description/qor_locsec.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_exut.h"
#include "support/alloc.h"

namespace {

struct name_buffer {          // one family's static name result
  char text[QOR_NAME_BUFFER];

  const char *set(const char *name) {
    if (!name) name = "";
    size_t n = std::strlen(name);
    if (n > QOR_NAME_BUFFER - 1) n = QOR_NAME_BUFFER - 1;
    std::memcpy(text, name, n);
    text[n] = 0;
    return text;
  }
};

struct space_cache {          // the answer of qor_space_by_index kept
  bool valid;
  u16 index;
  qor_space *answer;
};

struct loadmod_entry {
  qor_loadmod *loadmod;
  u64 position;               // in the list, from 0
};

// The load-module list as far as it was last looked at: every input file
// looks a module up and may add one, so neither walks the whole list.
struct loadmod_index {
  const qor_loadmod *head = nullptr;    // the list these records belong to
  qor_loadmod *last = nullptr;          // the last record taken in
  u64 count = 0;                        // records taken in
  std::map<std::string_view, loadmod_entry> by_name;  // the first named module of each name
  bool unnamed_seen = false;
  const char *unnamed_start = nullptr;  // start label of the last unnamed module
};

// What the queries read of whole lists, found once the model is complete
// (it no longer changes then) and kept until the next load.
struct mode_facts {
  const qor_mapping *last;    // the last item
  i64 size;                   // the sum of the items' sizes
  bool span_made;
  I3E_NUMBER chip_span;       // qor_section_chip_span of a record of the mode
};

struct chain_place {          // a chip's place in its serial chain
  u32 chain, at;
};

// The serial chains of chips: each chip has one next at most and one chip
// before it at most, so the chains are apart; each with the sums of its
// chips' sizes before each of them.
struct chip_chains {
  bool made = false;
  bool apart = true;                        // no chip follows two chips
  std::unordered_map<const qor_chip *, chain_place> place;
  std::vector<std::vector<i64>> before;     // per chain, one more than its chips
  std::vector<std::vector<qor_chip *>> chips;
};

struct model_facts {
  bool modes_indexed = false;
  std::vector<qor_amode *> mode_by_index;   // the first of each index, or none
  // The last answer of the modes' facts: the sections of one program ask
  // mostly about one mode.
  const qor_amode *last_facts_mode = nullptr;
  mode_facts *last_facts = nullptr;
  bool spaces_indexed = false;
  std::unordered_map<u16, qor_space *> space_by_index;
  std::unordered_map<const qor_amode *, mode_facts> modes;
  std::unordered_map<const qor_space *, i64> space_tops;
  chip_chains chains;
};

struct qor_query_state {
  name_buffer amode_text, space_text, bus_text, chip_text, mapping_text, cluster_text, loadmod_text;
  I3E_NUMBER section_number = {}, mapping_number = {}, mapping_copy_number = {}, chip_number = {},
             amode_start_number = {};
  space_cache last_space = {false, 0, nullptr};
  bool model_ready = false;
  std::unordered_map<std::string_view, qor_cluster *> cluster_names;
  bool cluster_names_built = false;
  loadmod_index loadmods;
  model_facts facts;
};

} // namespace

static qor_query_state st;

static i64 val(const I3E_NUMBER &n) { return qor_num_value(&n); }

static const I3E_NUMBER *keep(I3E_NUMBER *slot, const I3E_NUMBER &value) {
  *slot = value;
  return slot;
}

template <class T> static T *find_named(T *list, const char *name) {
  if (!name) return nullptr;
  for (T *r = list; r; r = r->next)
    if (r->name && std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

// ---- addressing modes ----

qor_amode *qor_first_amode() { return qor_model.qor_amode_list; }
qor_amode *qor_next_amode(const qor_amode *m) { return m->next; }
qor_amode *qor_find_amode(const char *name) { return name ? qor_amode_named(name) : nullptr; }

// Made on the first query of the complete model, out of line: the query
// itself is asked per section.
[[gnu::noinline]] static void index_modes() {
  std::vector<qor_amode *> &v = st.facts.mode_by_index;
  for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next) {
    if (m->index >= v.size()) v.resize(size_t(m->index) + 1, nullptr);
    if (!v[m->index]) v[m->index] = m;
  }
  st.facts.modes_indexed = true;
}

qor_amode *qor_amode_by_index(u16 index) {
  if (!st.model_ready) {
    for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next)
      if (m->index == index) return m;
    return nullptr;
  }
  if (!st.facts.modes_indexed) index_modes();
  const std::vector<qor_amode *> &v = st.facts.mode_by_index;
  return index < v.size() ? v[index] : nullptr;
}

// The last item and the size sum of a mode's list, found by walking it, or
// once when the model is complete.
static mode_facts walk_mode(const qor_amode *m) {
  mode_facts f{nullptr, 0, false, {}};
  for (const qor_mapping *i = m->mappings; i; i = i->next) {
    f.size = i64(u64(f.size) + u64(val(i->size)));
    f.last = i;
  }
  return f;
}

static mode_facts &facts_of(const qor_amode *m) {
  if (st.facts.last_facts_mode == m) return *st.facts.last_facts;
  auto [at, made] = st.facts.modes.try_emplace(m);
  if (made) at->second = walk_mode(m);
  st.facts.last_facts_mode = m;
  st.facts.last_facts = &at->second;
  return at->second;
}

qor_mapping *qor_amode_mappings(const qor_amode *m) { return m->mappings; }
const char *qor_amode_name(const qor_amode *m) { return st.amode_text.set(m->name); }
u16 qor_amode_mau(const qor_amode *m) { return m->mau; }
u16 qor_amode_index(const qor_amode *m) { return m->index; }

const I3E_NUMBER *qor_amode_start(const qor_amode *m) {
  return m->mappings ? keep(&st.amode_start_number, m->mappings->src) : nullptr;
}

void qor_amode_size(const qor_amode *m, I3E_NUMBER *out) {
  *out = qor_num_of(st.model_ready ? facts_of(m).size : walk_mode(m).size);
}

void qor_amode_end(const qor_amode *m, I3E_NUMBER *out) {
  const qor_mapping *last = st.model_ready ? facts_of(m).last : walk_mode(m).last;
  *out = qor_num_of(last ? i64(u64(val(last->src)) + u64(val(last->size))) : 0);
}

u16 qor_amode_space_mau(const qor_amode *m) {
  for (const qor_mapping *i = m->mappings; i; i = i->next)
    if (i->kind == QOR_KIND_SPACE) return i->target_mau;
  return 0;
}

// ---- spaces ----

qor_space *qor_first_space() { return qor_model.qor_space_list; }
qor_space *qor_next_space(const qor_space *s) { return s->next; }
qor_space *qor_find_space(const char *name) { return name ? qor_space_named(name) : qor_model.qor_space_list; }

qor_space *qor_space_by_index(u16 index) {
  if (st.last_space.valid && st.last_space.index == index) return st.last_space.answer;
  qor_space *s = qor_model.qor_space_list;
  if (!st.model_ready) {
    while (s && s->index != index) s = s->next;
  } else {
    if (!st.facts.spaces_indexed) {
      for (qor_space *x = qor_model.qor_space_list; x; x = x->next) st.facts.space_by_index.emplace(x->index, x);
      st.facts.spaces_indexed = true;
    }
    auto at = st.facts.space_by_index.find(index);
    s = at == st.facts.space_by_index.end() ? nullptr : at->second;
  }
  st.last_space = {true, index, s};
  return s;
}

qor_mapping *qor_space_mappings(const qor_space *s) { return s->mappings; }
const char *qor_space_name(const qor_space *s) { return st.space_text.set(s ? s->name : ""); }
u16 qor_space_mau(const qor_space *s) { return s ? s->mau : 8; }
u16 qor_space_index(const qor_space *s) { return s ? s->index : 0; }

static i64 space_top(const qor_space *s) {
  i64 top = 0;
  for (const qor_mapping *i = s->mappings; i; i = i->next) {
    i64 end = i64(u64(val(i->src)) + u64(val(i->size)));
    if (end > top) top = end;
  }
  return top;
}

void qor_space_top(I3E_NUMBER *out, const qor_space *s) {
  if (!st.model_ready) {
    *out = qor_num_of(space_top(s));
    return;
  }
  auto [at, made] = st.facts.space_tops.try_emplace(s);
  if (made) at->second = space_top(s);
  *out = qor_num_of(at->second);
}

const I3E_NUMBER *qor_space_first_src(const qor_space *s) {
  return s->mappings ? keep(&st.mapping_copy_number, s->mappings->src) : nullptr;
}

// ---- buses ----

qor_bus *qor_first_bus() { return qor_model.qor_bus_list; }
qor_bus *qor_next_bus(const qor_bus *b) { return b->next; }
qor_bus *qor_find_bus(const char *name) { return name ? qor_bus_named(name) : nullptr; }
qor_mapping *qor_bus_mappings(const qor_bus *b) { return b->mappings; }
qor_mapping *qor_bus_chips(const qor_bus *b) { return b->chips; }
const char *qor_bus_name(const qor_bus *b) { return st.bus_text.set(b->name); }
u16 qor_bus_width(const qor_bus *b) { return b->width; }

const I3E_NUMBER *qor_bus_start(const qor_bus *b) {
  return b->chips ? keep(&st.mapping_copy_number, b->chips->src) : nullptr;
}

// ---- chips ----

qor_chip *qor_first_chip() { return qor_model.qor_chip_list; }
qor_chip *qor_next_chip(const qor_chip *c) { return c->next; }
qor_chip *qor_find_chip(const char *name) { return name ? qor_chip_named(name) : nullptr; }

qor_chip *qor_find_chip_by_attr(u16 mask) {
  for (qor_chip *c = qor_model.qor_chip_list; c; c = c->next)
    if (c->attr & mask) return c;
  return nullptr;
}

qor_chip *qor_chip_next_serial(const qor_chip *c) { return c ? c->next_serial : nullptr; }
qor_chip *qor_chip_next_parallel(const qor_chip *c) { return c ? c->next_parallel : nullptr; }

u32 qor_chips_total_size(const qor_chip *c) {
  u32 total = 0;
  for (; c; c = c->next_serial) total += c->size;
  return total;
}

u16 qor_chips_total_mau(const qor_chip *c) {
  u32 total = 0;
  for (; c; c = c->next_parallel) total += c->mau;
  return u16(total);
}

const char *qor_chip_name(const qor_chip *c) { return st.chip_text.set(c->name); }
u16 qor_chip_mau(const qor_chip *c) { return c ? c->mau : 0; }
u16 qor_chip_attr(const qor_chip *c) { return c ? c->attr : 0; }
u32 qor_chip_size(const qor_chip *c) { return c ? c->size : 0; }

const I3E_NUMBER *qor_chip_addr_copy(const qor_chip *c) { return c ? keep(&st.chip_number, c->number) : nullptr; }

// The context from item's level down to its chip row's own units: every
// item of the chain composed, the row included.
static qor_mapping *chip_row_of(const qor_mapping *i) {
  qor_mapping *last = qor_mapping_last(i);
  return last && last->kind == QOR_KIND_CHIPS ? last : nullptr;
}

static void make_chains(chip_chains &cc) {
  cc.made = true;
  std::unordered_set<const qor_chip *> after_another;
  for (const qor_chip *c = qor_model.qor_chip_list; c; c = c->next)
    if (c->next_serial && !after_another.insert(c->next_serial).second) cc.apart = false;
  if (!cc.apart) return;
  for (qor_chip *head = qor_model.qor_chip_list; head; head = head->next) {
    if (after_another.count(head) || cc.place.count(head)) continue;
    u32 chain = u32(cc.chips.size());
    cc.chips.emplace_back();
    cc.before.push_back({0});
    for (qor_chip *c = head; c && cc.place.emplace(c, chain_place{chain, u32(cc.chips[chain].size())}).second;
         c = c->next_serial) {
      cc.chips[chain].push_back(c);
      cc.before[chain].push_back(cc.before[chain].back() + i64(c->size));
    }
  }
}

// The chip that offset a (from the start of chip c) falls in along c's
// serial chain, a made relative to it: each chip passed while it is not
// larger than what is left.
static qor_chip *chip_along(qor_chip *c, i64 *a) {
  if (st.model_ready) {
    if (!st.facts.chains.made) make_chains(st.facts.chains);
    auto at = c ? st.facts.chains.place.find(c) : st.facts.chains.place.end();
    if (at != st.facts.chains.place.end()) {
      const std::vector<i64> &before = st.facts.chains.before[at->second.chain];
      i64 base = before[at->second.at];
      // the first chip whose end lies beyond base + a
      auto end = std::upper_bound(before.begin() + at->second.at + 1, before.end(), *a,
                                  [base](i64 v, i64 e) { return v < e - base; });
      size_t k = size_t(end - before.begin()) - 1;
      *a -= before[k] - base;
      const std::vector<qor_chip *> &chips = st.facts.chains.chips[at->second.chain];
      return k < chips.size() ? chips[k] : nullptr;
    }
  }
  while (c && i64(c->size) <= *a) {
    *a -= c->size;
    c = c->next_serial;
  }
  return c;
}

qor_chip *qor_chip_at(I3E_NUMBER *address, const qor_mapping *item) {
  qor_mapping *row = chip_row_of(item);
  if (!row) return nullptr;
  qor_xlat ctx;
  qor_xlat_chain(&ctx, item, ~0u);         // no owner kind stops it: down to the row's units
  qor_xlat_address(&ctx, 0, address);
  i64 a = val(*address) - val(row->src);
  qor_chip *c = chip_along(row->target_chip, &a);
  *address = qor_num_of(a);
  return c;
}

// ---- mapping items ----

qor_mapping *qor_next_mapping(const qor_mapping *i) { return i->next; }
u32 qor_mapping_kind(const qor_mapping *i) { return i->kind; }

qor_amode *qor_mapping_amode(const qor_mapping *i) {
  return i->kind == QOR_KIND_AMODE || i->kind == QOR_KIND_AMODE_ALIGN ? i->target_amode : nullptr;
}

qor_space *qor_mapping_space(const qor_mapping *i) {
  return i->kind == QOR_KIND_SPACE || i->kind == QOR_KIND_SPACE4 ? i->target_space : nullptr;
}

qor_bus *qor_mapping_bus(const qor_mapping *i) { return i->kind == QOR_KIND_BUS ? i->target_bus : nullptr; }

qor_amode *qor_mapping_owner_amode(const qor_mapping *i) {
  return i->owner_kind == QOR_KIND_AMODE || i->owner_kind == QOR_KIND_AMODE_ALIGN ? i->owner_amode : nullptr;
}

const I3E_NUMBER *qor_mapping_src(const qor_mapping *i) { return keep(&st.mapping_number, i->src); }
const I3E_NUMBER *qor_mapping_size(const qor_mapping *i) { return keep(&st.mapping_number, i->size); }
const I3E_NUMBER *qor_mapping_dst(const qor_mapping *i) { return keep(&st.mapping_number, i->dst); }
const I3E_NUMBER *qor_mapping_src_copy(const qor_mapping *i) { return keep(&st.mapping_copy_number, i->src); }
const I3E_NUMBER *qor_mapping_size_copy(const qor_mapping *i) { return keep(&st.mapping_copy_number, i->size); }

I3E_NUMBER *qor_mapping_page_size(I3E_NUMBER *out, const qor_mapping *i) {
  if (!out) out = static_cast<I3E_NUMBER *>(alloc_bytes(sizeof(I3E_NUMBER)));
  *out = i && qor_number_present(&i->page) ? i->page : qor_num_of(0);
  return out;
}

I3E_NUMBER *qor_mapping_align(I3E_NUMBER *out, const qor_mapping *i) {
  *out = i ? i->align : qor_num_of(0);
  return out;
}

u16 qor_mapping_mau(const qor_mapping *i) { return i->owner_mau; }

// Chips that follow one another on a bus with equal attributes form one
// row, known by its first chip; an item that starts further along the row is
// named by the chip its first address lies in, so each chip of the row is a
// memory range of its own name.
const char *qor_mapping_name(const qor_mapping *i) {
  for (const qor_mapping *x = i; x; x = x->chain)
    if (x->name) return x->name;
  if (!i) return nullptr;
  I3E_NUMBER start = i->src;
  const qor_chip *c = qor_chip_at(&start, i);
  if (!c) c = qor_mapping_chip(i);
  return c ? c->name : nullptr;
}

const char *qor_mapping_name_copy(const qor_mapping *i) { return st.mapping_text.set(qor_mapping_name(i)); }

qor_mapping *qor_mapping_last(const qor_mapping *i) {
  if (!i) return nullptr;
  while (i->chain) i = i->chain;
  return const_cast<qor_mapping *>(i);
}

qor_chip *qor_mapping_chip(const qor_mapping *i) {
  const qor_mapping *row = qor_chain_find_kind(i, QOR_KIND_CHIPS);
  return row ? row->target_chip : nullptr;
}

qor_mapping *qor_chain_find_kind(const qor_mapping *i, u32 kind) {
  for (; i; i = i->chain)
    if (i->kind == kind) return const_cast<qor_mapping *>(i);
  return nullptr;
}

qor_mapping *qor_chain_find_owner_kind(const qor_mapping *i, u32 kind) {
  for (; i; i = i->chain)
    if (i->owner_kind == kind) return const_cast<qor_mapping *>(i);
  return nullptr;
}

int qor_mapping_compare(const qor_mapping *i, const I3E_NUMBER *address) {
  if (!address) return 1;
  i64 a = val(*address), src = val(i->src), end = i64(u64(src) + u64(val(i->size)));
  if (a < src) return -1;
  return a < end ? 0 : 1;
}

int qor_mapping_contains(const qor_mapping *i, const I3E_NUMBER *address) {
  return qor_mapping_compare(i, address) == 0;
}

qor_mapping *qor_mapping_find_addr(I3E_NUMBER *address, const qor_mapping *i, u32 kind) {
  qor_xlat ctx;
  qor_xlat_chain(&ctx, i, kind);
  qor_xlat_address(&ctx, 0, address);
  return qor_chain_find_kind(i, kind);
}

qor_chip *qor_mapping_chip_range(const qor_mapping *i, I3E_NUMBER *address, I3E_NUMBER *size, I3E_NUMBER *offset) {
  qor_mapping *row = chip_row_of(i);
  if (!row) {
    *address = *size = *offset = qor_num_of(0);
    return nullptr;
  }
  // The context down to the row's source level: the chain without the row.
  I3E_NUMBER a = i->src, n = i->size;
  if (i != row) {
    qor_xlat ctx;
    qor_xlat_from_mapping(&ctx, i);
    for (const qor_mapping *x = i->chain; x && x != row; x = x->chain) {
      qor_xlat step;
      qor_xlat_from_mapping(&step, x);
      qor_xlat_compose(&ctx, &ctx, &step);
    }
    qor_xlat_address(&ctx, 0, &a);
    qor_xlat_scale(&ctx, 0, &n);
  }
  *address = qor_num_of(val(a) - val(row->src));
  *size = n;
  *offset = row->size;
  return row->target_chip;
}

u32 qor_mapping_chip_offset(const qor_mapping *i) {
  qor_mapping *row = chip_row_of(i);
  return row ? i3e_num_get_ulong(&row->size) : 0;
}

// ---- clusters ----

qor_cluster *qor_first_cluster() { return qor_model.qor_cluster_list; }

static qor_cluster *first_cluster_from(qor_cluster *k) {
  while (k && k->kind != QOR_CK_CLUSTER) k = k->next;
  return k;
}

qor_cluster *qor_next_cluster(const qor_cluster *k) { return first_cluster_from(k->next); }

qor_cluster *qor_next_group_cluster(const qor_cluster *k) {
  qor_cluster *g = k->next;
  while (g && !(g->flags & QOR_CF_GROUP)) g = g->next;
  return first_cluster_from(g);
}

qor_cluster *qor_find_cluster(const char *name) {
  if (!name) return nullptr;
  if (!st.model_ready) {
    for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next)
      if (k->kind == QOR_CK_CLUSTER && k->name && std::strcmp(k->name, name) == 0) return k;
    return nullptr;
  }
  if (!st.cluster_names_built) {
    for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next)
      if (k->kind == QOR_CK_CLUSTER && k->name) st.cluster_names.emplace(k->name, k);
    st.cluster_names_built = true;
  }
  auto at = st.cluster_names.find(name);
  return at == st.cluster_names.end() ? nullptr : at->second;
}

qor_cluster *qor_find_cluster_by_attr(u16 mask) {
  for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next)
    if (k->attr & mask) return k;
  return nullptr;
}

qor_mapping *qor_cluster_mappings(const qor_cluster *k) { return k->group ? k->group->mappings : k->mappings; }
const char *qor_cluster_name(const qor_cluster *k) { return st.cluster_text.set(k->name); }
u16 qor_cluster_attr(const qor_cluster *k) { return k->attr; }

// The unit the cluster's addresses count in: that of the level its mappings
// are written at (the space's), not the unit of what they map onto (a bus
// may be wider than the space's unit).
u16 qor_cluster_mau(const qor_cluster *k) {
  const qor_mapping *first = qor_cluster_mappings(k);
  return first ? first->owner_mau : 0;
}

qor_amode *qor_cluster_smallest_amode(const qor_cluster *k) {
  if (k->amode_count == 0) return nullptr;
  qor_amode *best = qor_amode_by_index(k->amodes[0]);
  I3E_NUMBER size;
  i64 smallest = 0;
  if (best) {
    qor_amode_size(best, &size);
    smallest = val(size);
  }
  for (u16 n = 1; n < k->amode_count; n++) {
    qor_amode *m = qor_amode_by_index(k->amodes[n]);
    if (!m) continue;
    qor_amode_size(m, &size);
    if (!best || val(size) < smallest) best = m, smallest = val(size);
  }
  return best;
}

u8 qor_cluster_align(const qor_cluster *k) { return u8(k->align); }

// ---- section records ----

qor_section *qor_first_section() { return qor_model.qor_section_list; }
qor_section *qor_next_section(const qor_section *r) { return r->next; }
const char *qor_section_name(const qor_section *r) { return r->pattern; }
const char *qor_section_pattern(const qor_section *r) { return r ? r->pattern : nullptr; }
u32 qor_section_index(const qor_section *r) { return r ? r->index : QOR_NO_INDEX; }
u16 qor_section_attr(const qor_section *r) { return r->attr; }
u8 qor_section_align(const qor_section *r) { return u8(r->align); }
int qor_section_group_head(const qor_section *r) { return (r->flags & QOR_SF_GROUP_HEAD) != 0; }
int qor_section_overlaid(const qor_section *r) { return r && (r->flags & QOR_SF_OVERLAID) != 0; }
u32 qor_section_odd(const qor_section *r) { return r ? r->odd : 0; }

char *qor_section_group(const qor_section *r) { return alloc_text(r->group); }

qor_section *qor_section_pair(const qor_section *r) { return r->pair; }
qor_space *qor_section_space(const qor_section *r) { return r->space; }
u16 qor_section_space_index(const qor_section *r) { return r->space ? r->space->index : 0; }
qor_cluster *qor_section_cluster(const qor_section *r) { return r->sec_segm; }

qor_amode *qor_section_amode(const qor_section *r) {
  if (r->amode) return r->amode;
  return r->amode_count ? qor_amode_by_index(r->amodes[0]) : nullptr;
}

u16 qor_section_amode_mau(const qor_section *r) { return r->amode ? r->amode->mau : 0; }
qor_mapping *qor_section_amode_mapping(const qor_section *r) { return r->mode_mapping; }
const I3E_NUMBER *qor_section_addr(const qor_section *r) { return keep(&st.section_number, r->addr); }

EXPR *qor_section_length_expr(const qor_section *r) {
  if (r->flags & QOR_SF_ASSERT) return i3e_expr_copy(r->condition);
  if (!qor_number_present(&r->length)) return nullptr;
  EXPR *e = i3e_expr_new();
  e->num = r->length;
  return e;
}

int qor_section_length(const qor_section *r, u32 *out) {
  if (!(r->attr & QOR_ATTR_LENGTH)) return 0;
  const qor_section *read = r;
  if ((r->attr & QOR_ATTR_HEAP) && qor_heap_record()) read = qor_heap_record();
  else if ((r->attr & QOR_ATTR_STACK) && qor_stack_record()) read = qor_stack_record();
  if (!qor_number_present(&read->length)) return 0;
  *out = i3e_num_get_ulong(&read->length);
  return (read->flags & QOR_SF_NO_LENGTH) ? 2 : 1;
}

int qor_section_page(const qor_section *r, u32 *out) {
  if (!(r->attr & QOR_ATTR_LENGTH)) return 0;
  *out = qor_number_present(&r->page) ? i3e_num_get_ulong(&r->page) : 0;
  return 1;
}

u16 qor_section_bus_mau(const qor_section *r) { return qor_section_contexts(r).space_bus.dst_mau; }
u16 qor_section_space_mau(const qor_section *r) { return qor_section_contexts(r).mode_space.dst_mau; }

const I3E_NUMBER *qor_section_bus_start(const qor_section *r) {
  I3E_NUMBER a = qor_section_contexts(r).mode_space.dst;
  qor_xlat_address(&qor_section_contexts(r).space_bus, 0, &a);
  return keep(&st.section_number, a);
}

const I3E_NUMBER *qor_section_mode_start(const qor_section *r) {
  return keep(&st.section_number, qor_section_contexts(r).mode_space.src);
}
const I3E_NUMBER *qor_section_space_start(const qor_section *r) {
  return keep(&st.section_number, qor_section_contexts(r).mode_space.dst);
}

static I3E_NUMBER chip_span(const qor_mapping *first) {
  u16 attr = qor_chip_attr(qor_mapping_chip(first));
  const qor_mapping *last = first;
  for (const qor_mapping *i = first->next; i && qor_chip_attr(qor_mapping_chip(i)) == attr; i = i->next) last = i;
  return qor_num_of(i64(u64(val(last->src)) + u64(val(last->size))));
}

const I3E_NUMBER *qor_section_chip_span(const qor_section *r) {
  const qor_mapping *first = r->amode ? r->amode->mappings : nullptr;
  if (!first) return nullptr;
  if (!st.model_ready) return keep(&st.section_number, chip_span(first));
  mode_facts &f = facts_of(r->amode);
  if (!f.span_made) {
    f.chip_span = chip_span(first);
    f.span_made = true;
  }
  return keep(&st.section_number, f.chip_span);
}

// ---- load modules ----

static qor_loadmod *first_named(qor_loadmod *l) {
  while (l && !l->name) l = l->next;
  return l;
}

qor_loadmod *qor_first_loadmod() { return first_named(qor_model.qor_loadmod_list); }
qor_loadmod *qor_next_loadmod(const qor_loadmod *l) { return first_named(l->next); }

// Takes in the load modules appended since the index last looked; a list
// with another head is taken in from its start.
static void index_loadmods() {
  if (st.loadmods.head != qor_model.qor_loadmod_list) {
    st.loadmods = loadmod_index{};
    st.loadmods.head = qor_model.qor_loadmod_list;
  }
  for (qor_loadmod *l = st.loadmods.last ? st.loadmods.last->next : qor_model.qor_loadmod_list; l; l = l->next) {
    if (l->name) {
      st.loadmods.by_name.emplace(l->name, loadmod_entry{l, st.loadmods.count});
    } else {
      st.loadmods.unnamed_seen = true;
      st.loadmods.unnamed_start = l->start;
    }
    st.loadmods.count++;
    st.loadmods.last = l;
  }
}

qor_loadmod *qor_find_loadmod(const char *name) {
  if (!name) return nullptr;
  index_loadmods();
  auto exact = st.loadmods.by_name.find(name);
  if (exact != st.loadmods.by_name.end()) return exact->second.loadmod;
  const char *dot = std::strrchr(name, '.');
  std::string_view part(name, dot && dot != name ? size_t(dot - name) : std::strlen(name));
  // The names that begin with the part follow each other in name order.
  const loadmod_entry *first = nullptr;
  for (auto it = st.loadmods.by_name.lower_bound(part); it != st.loadmods.by_name.end() && it->first.starts_with(part);
       ++it)
    if (!first || it->second.position < first->position) first = &it->second;
  return first ? first->loadmod : nullptr;
}

const char *qor_loadmod_name(const qor_loadmod *l) { return st.loadmod_text.set(l->name); }

const char *qor_loadmod_start(const qor_loadmod *l) {
  if (!l) {
    l = qor_model.qor_loadmod_list;
    while (l && l->name) l = l->next;
    if (!l) return nullptr;
  }
  return st.loadmod_text.set(l->start);
}

u32 qor_loadmod_pid_count(const qor_loadmod *l) { return l->pid_count; }
u32 qor_loadmod_pid(const qor_loadmod *l, u32 i) { return l->pids[i]; }

void qor_loadmod_pids(const qor_loadmod *l, u32 *out) {
  for (u32 k = 0; k < l->pid_count; k++) out[k] = l->pids[k];
}

u32 qor_pid_total() {
  u32 total = 0;
  for (const qor_loadmod *l = qor_first_loadmod(); l; l = qor_next_loadmod(l)) total += l->pid_count;
  return total;
}

u16 qor_loadmod_flags(const qor_loadmod *l) { return l->flags; }

qor_loadmod *qor_add_loadmod(const char *name, u32 n) {
  if (!name || n > 0xFFFFFFFFu / sizeof(u32)) return nullptr;
  index_loadmods();
  const char *start = st.loadmods.unnamed_seen ? st.loadmods.unnamed_start : qor_model.qor_start_label;
  qor_loadmod *l = qor_new_loadmod();
  l->name = qor_alloc_text(name);
  l->start = qor_alloc_text(start);
  l->pid_count = n;
  l->pids = n ? static_cast<u32 *>(qor_alloc(n * u32(sizeof(u32)))) : nullptr;
  if (l->pids) std::memset(l->pids, 0, n * sizeof(u32));
  l->flags = QOR_LM_ADDED;
  qor_append_loadmod(l);
  return l;
}

void *qor_next_in_list(const void *record) {
  void *next;
  std::memcpy(&next, record, sizeof next);
  return next;
}

void qor_query_reset() { st = {}; }

void qor_query_model_ready() {
  st.model_ready = true;
  qor_xlat_model_ready();
}
