/*
 * The software side of the model, after flattening. The cluster pass gives
 * each cluster record its space's items of the wanted memory range, its
 * attribute bits and modes, and chains the members of each block behind the
 * block's group record. The section order pass cuts the section list into
 * runs (space, cluster, mode list), sorts the mode runs of each cluster by the
 * memory of their first mode (stable, so equal weights keep layout order),
 * adds the fixed and gap records, binds and numbers every record. Items are
 * found by memory-range name, and clusters and spaces by name, through maps
 * built once per pass, so both passes grow near linearly.
 */
#include "description/qor_cluster.h"

#include <algorithm>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "description/qor_locsec.h"
#include "description/qor_query.h"
#include "description/qor_report.h"
#include "description/qor_xlat.h"
#include "support/interrupt.h"

constexpr double NO_MODE_WEIGHT = 2e21;

qor_cluster_state clustering;

namespace {

using name_map = std::unordered_map<std::string_view, std::vector<qor_mapping *>>;

struct mode_run {             // records of one mode list, chained through next
  qor_section *head, *tail;
  u32 cluster_run;            // runs with one number are sorted together
  double weight;
};

// The first item along a chain (its first item included) of those a test
// holds for. The chains of lists mapped onto lists share their lower parts,
// so each item's answer is found once and kept.
template <class Test>
class chain_first {
 public:
  const qor_mapping *operator()(const qor_mapping *i) {
    std::vector<const qor_mapping *> path;
    const qor_mapping *answer = nullptr;
    for (const qor_mapping *x = i; x; x = x->chain) {
      if (Test()(x)) {
        answer = x;
        break;
      }
      auto known = answers_.find(x);
      if (known != answers_.end()) {
        answer = known->second;
        break;
      }
      path.push_back(x);
    }
    for (const qor_mapping *x : path) answers_.emplace(x, answer);
    return answer;
  }

 private:
  std::unordered_map<const qor_mapping *, const qor_mapping *> answers_;
};

struct targets_space {
  bool operator()(const qor_mapping *x) const { return x->kind == QOR_KIND_SPACE; }
};
struct has_label {
  bool operator()(const qor_mapping *x) const { return x->name != nullptr; }
};
struct targets_chips {
  bool operator()(const qor_mapping *x) const { return x->kind == QOR_KIND_CHIPS; }
};

// What the cluster passes look up, made once per pass: each space's
// flattened items by memory-range name (in list order; items without a name
// are never compared), the modes that reach each space, and what the items'
// chains lead to.
struct space_lookup {
  std::unordered_map<const qor_space *, name_map> names;
  std::unordered_map<const qor_space *, std::vector<u16>> modes;
  chain_first<targets_space> space_item_of;
  chain_first<has_label> label_of;
  chain_first<targets_chips> chip_row_of;

  // qor_mapping_name: the first label along the chain, else the name of the
  // chip of the row that holds the item's first address (the row's first
  // chip when none does).
  const char *name_of(const qor_mapping *i) {
    if (const qor_mapping *label = label_of(i)) return label->name;
    I3E_NUMBER start = i->src;
    const qor_chip *c = qor_chip_at(&start, i);
    if (!c) c = chip_of(i);
    return c ? c->name : nullptr;
  }

  // qor_mapping_chip: the chip of the first chip row along the chain.
  const qor_chip *chip_of(const qor_mapping *i) {
    const qor_mapping *row = i ? chip_row_of(i) : nullptr;
    return row ? row->target_chip : nullptr;
  }

  const std::vector<qor_mapping *> &items_named(const qor_space *s, const char *name) {
    static const std::vector<qor_mapping *> none;
    if (!name) return none;
    auto built = names.find(s);
    if (built == names.end()) {
      built = names.emplace(s, name_map()).first;
      for (qor_mapping *i = s->mappings; i; i = i->next)
        if (const char *n = name_of(i)) built->second[n].push_back(i);
    }
    auto found = built->second.find(name);
    return found == built->second.end() ? none : found->second;
  }

  // Indices, in list order, of the modes with an item whose first space item
  // along its chain targets s.
  const std::vector<u16> &modes_reaching(const qor_space *s) {
    auto at = modes.find(s);
    if (at != modes.end()) return at->second;
    std::vector<u16> &found = modes[s];
    for (const qor_amode *m = qor_model.qor_amode_list; m; m = m->next)
      for (const qor_mapping *i = m->mappings; i; i = i->next) {
        interrupt_poll();
        const qor_mapping *to_space = space_item_of(i);
        if (to_space && to_space->target_space == s) {
          found.push_back(m->index);
          break;
        }
      }
    return found;
  }
};

} // namespace

static const char *or_dash(const char *name) { return name ? name : "-"; }
static const char *or_unknown(const char *name) { return name ? name : "??"; }

qor_mapping *qor_copy_mapping(const qor_mapping *item) {
  if (!item) return nullptr;
  qor_mapping *c = qor_new_mapping();
  *c = *item;
  c->next = nullptr;
  return c;
}

static void append_copy(qor_mapping ***tail, const qor_mapping *item) {
  qor_mapping *c = qor_copy_mapping(item);
  **tail = c;
  *tail = &c->next;
}

static u16 *arena_copy(const std::vector<u16> &v) {
  if (v.empty()) return nullptr;
  u16 *array = static_cast<u16 *>(qor_alloc(u32(v.size() * sizeof(u16))));
  std::copy(v.begin(), v.end(), array);
  return array;
}

// ---- name lists ----

void qor_resolve_amode_names(qor_name_node *rows, const char *owner) {
  for (qor_name_node *row = rows; row; row = row->next)
    for (qor_name_node *n = row; n; n = n->next_parallel) {
      n->amode = n->name ? qor_find_amode(n->name) : nullptr;
      n->unmatched = n->amode == nullptr;
      if (n->unmatched) qor_message(QOR_E20, "amode", or_dash(n->name), or_unknown(owner));
    }
}

static u16 mode_index(const qor_name_node *n) { return n->amode ? n->amode->index : 0; }

u16 qor_amode_list_rows(const qor_name_node *rows, u16 **out) {
  std::vector<u16> indices;
  for (const qor_name_node *row = rows; row; row = row->next)
    for (const qor_name_node *n = row; n; n = n->next_parallel) indices.push_back(mode_index(n));
  *out = arena_copy(indices);
  return u16(indices.size());
}

u16 qor_amode_list_group(const qor_name_node *head, u16 **out) {
  std::vector<u16> indices;
  for (const qor_name_node *n = head; n; n = n->group_end ? nullptr : n->next) indices.push_back(mode_index(n));
  *out = arena_copy(indices);
  return u16(indices.size());
}

// ---- cluster pass ----

struct has_alt_chain {
  bool operator()(const qor_mapping *x) const { return x->alt_chain != nullptr; }
};

// Alternative chains: the chip they end on becomes the destination chip
// mapping of the chip the main chain ends on. Only chains that hold an
// alternative one are walked.
static void link_destination_chips() {
  chain_first<has_alt_chain> first_alt;
  for (qor_space *s = qor_model.qor_space_list; s; s = s->next)
    for (qor_mapping *item = s->mappings; item; item = item->next) {
      interrupt_poll();  // a safe point per item
      if (!first_alt(item)) continue;
      for (qor_mapping *x = item; x; x = x->chain) {
        if (!x->alt_chain) continue;
        qor_mapping *below = x->chain ? qor_chain_find_kind(x->chain, QOR_KIND_CHIPS) : nullptr;
        qor_mapping *alt = qor_chain_find_kind(x->alt_chain, QOR_KIND_CHIPS);
        if (!below || !alt) continue;
        below->target_chip->dst_mapping = alt;
        alt->flags |= QOR_MAP_DEST_CHIP;
      }
    }
}

void qor_resolve_cluster_amodes(qor_cluster *k) {
  qor_resolve_amode_names(k->amode_rows, k->name);
  k->amode_count = qor_amode_list_rows(k->amode_rows, &k->amodes);
}

static bool any_cluster() {
  for (const qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next)
    if (k->kind == QOR_CK_CLUSTER) return true;
  return false;
}

// A group record takes the items of its memory range; false when its space
// has no item at all (the record then gets only its modes).
static bool fill_group(qor_cluster *k, const qor_space *s, space_lookup &lookup) {
  qor_mapping **tail = &k->mappings;
  while (*tail) tail = &(*tail)->next;
  const auto &items = lookup.items_named(s, k->range_name);
  for (const qor_mapping *i : items) append_copy(&tail, i);
  if (!items.empty()) return true;
  qor_message(QOR_W100, or_dash(k->range_name), s->name);
  if (!s->mappings) return false;
  append_copy(&tail, s->mappings);
  return true;
}

static void inherit_chip_attr(qor_cluster *k, const qor_cluster *g, space_lookup &lookup) {
  const qor_chip *c = g && g->mappings ? lookup.chip_of(g->mappings) : nullptr;
  if (!c) return;
  k->attr |= u16(c->attr & ~QOR_ATTR_LOW3);
  if (!(k->attr & (QOR_ATTR_LOW3 | QOR_ATTR_X))) k->attr |= u16(c->attr & QOR_ATTR_LOW3);
}

void qor_build_clusters() {
  link_destination_chips();
  if (!any_cluster()) return qor_make_default_clusters();
  space_lookup lookup;
  qor_space *s = nullptr;
  qor_cluster *group = nullptr;
  for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) {
    interrupt_poll();  // a safe point per record
    if (k->flags & QOR_CF_SPACE) {
      s = k->space_name ? qor_find_space(k->space_name) : nullptr;
      if (!s) {
        qor_message(QOR_E20, "space", or_dash(k->space_name), or_unknown(k->name));
        s = qor_model.qor_space_list;
      }
    }
    if (k->flags & QOR_CF_GROUP) {
      group = k;
      if (s && !fill_group(k, s, lookup)) {
        qor_resolve_cluster_amodes(k);
        continue;
      }
    }
    k->next_member = k->next && !(k->next->flags & QOR_CF_GROUP) ? k->next : nullptr;
    k->group = group;
    inherit_chip_attr(k, group, lookup);
    qor_resolve_cluster_amodes(k);
  }
}

static void fill_amodes(qor_cluster *k, const qor_space *s, space_lookup &lookup) {
  const std::vector<u16> &modes = lookup.modes_reaching(s);
  k->amode_count = u16(modes.size());
  k->amodes = arena_copy(modes);
}

void qor_cluster_fill_amodes(qor_cluster *k, const qor_space *s) {
  space_lookup lookup;
  fill_amodes(k, s, lookup);
}

void qor_make_default_clusters() {
  space_lookup lookup;
  for (qor_space *s = qor_model.qor_space_list; s; s = s->next)
    for (qor_mapping *m = s->mappings; m; m = m->next) {
      interrupt_poll();
      if (m->flags & QOR_MAP_TAKEN) continue;
      qor_cluster *k = qor_new_cluster(QOR_CK_CLUSTER);
      k->name = const_cast<char *>(lookup.name_of(m));
      qor_mapping **tail = &k->mappings;
      m->flags |= QOR_MAP_TAKEN;
      append_copy(&tail, m);
      for (qor_mapping *same : lookup.items_named(s, k->name)) {
        if (same->flags & QOR_MAP_TAKEN) continue;
        same->flags |= QOR_MAP_TAKEN;
        append_copy(&tail, same);
      }
      if (const qor_chip *c = lookup.chip_of(m)) k->attr = c->attr;
      k->flags |= QOR_CF_GROUP;
      k->group = k;
      fill_amodes(k, s, lookup);
      k->next = nullptr;
      qor_append_cluster(k);
    }
}

// ---- default load module ----

void qor_make_default_loadmod() {
  if (qor_model.qor_loadmod_list) return;
  qor_loadmod *l = qor_new_loadmod();
  l->pids = static_cast<u32 *>(qor_alloc(sizeof(u32)));
  l->pids[0] = 1;
  l->pid_count = 1;
  qor_append_loadmod(l);
}

// ---- section order ----

double qor_amode_weight(const qor_amode *m) {
  if (!m) return NO_MODE_WEIGHT;
  double sum = 0;
  for (const qor_mapping *i = m->mappings; i; i = i->next)
    sum += double(i32(i3e_num_get_ulong(&i->size)));
  return sum * double(m->mau);
}

void qor_order_runs(u32 *order, const double *weights, u32 count) {
  std::stable_sort(order, order + count, [weights](u32 a, u32 b) { return weights[a] < weights[b]; });
}

void qor_order_runs_walk(u32 *order, const double *weights, u32 count) {
  std::list<u32> runs(order, order + count);
  for (auto cur = runs.begin(); cur != runs.end(); ++cur) {
    for (auto j = std::next(cur); j != runs.end();) {
      if (!(weights[*j] < weights[*cur])) {
        ++j;
        continue;
      }
      auto after = std::next(j);
      cur = runs.insert(cur, *j);              // in front of the current one, which it becomes
      runs.erase(j);
      j = after;
    }
  }
  std::copy(runs.begin(), runs.end(), order);
}

static const qor_amode *first_mode(const qor_name_node *row) { return row ? row->amode : nullptr; }

// Cuts the list into mode runs, numbering the cluster runs they belong to.
static std::vector<mode_run> cut_runs(qor_section *list) {
  std::vector<mode_run> runs;
  std::unordered_map<const qor_amode *, double> weights;
  u32 cluster_run = 0;
  for (qor_section *r = list, *prev = nullptr; r; prev = r, r = r->next) {
    interrupt_poll();  // a safe point per statement
    const qor_section_names &noted = qor_section_noted(r);
    bool new_space = !prev || noted.space_name != qor_section_noted(prev).space_name;
    bool new_cluster = new_space || noted.cluster_name != qor_section_noted(prev).cluster_name;
    if (new_cluster) cluster_run++;
    if (new_cluster || noted.amode_rows != qor_section_noted(prev).amode_rows) {
      const qor_amode *m = first_mode(noted.amode_rows);
      auto w = weights.find(m);
      if (w == weights.end()) w = weights.emplace(m, qor_amode_weight(m)).first;
      runs.push_back({r, r, cluster_run, w->second});
    }
    runs.back().tail = r;
  }
  for (mode_run &run : runs) run.tail->next = nullptr;
  return runs;
}

static std::vector<mode_run> sort_runs(const std::vector<mode_run> &runs) {
  std::vector<mode_run> sorted;
  for (size_t begin = 0; begin < runs.size();) {
    size_t end = begin;
    while (end < runs.size() && runs[end].cluster_run == runs[begin].cluster_run) end++;
    std::vector<u32> order(end - begin);
    std::vector<double> weights(end - begin);
    for (size_t k = 0; k < order.size(); k++) {
      order[k] = u32(k);
      weights[k] = runs[begin + k].weight;
    }
    qor_order_runs(order.data(), weights.data(), u32(order.size()));
    for (u32 k : order) sorted.push_back(runs[begin + k]);
    begin = end;
  }
  return sorted;
}

static qor_section *new_record_like(const qor_section *first, u16 attr, u32 flags) {
  qor_section *r = qor_new_section();
  qor_section_names *noted = qor_section_names_of(r);
  noted->cluster_name = qor_section_noted(first).cluster_name;
  noted->amode_rows = qor_section_noted(first).amode_rows;
  r->attr = attr;
  r->flags = flags;
  return r;
}

qor_section *qor_add_fixed_gap_records(qor_section *first) {
  qor_section *head = first;
  bool fixed_met = false, open_length = false;
  for (qor_section *r = first; r; r = r->next) {
    interrupt_poll();
    if (!(r->flags & QOR_SF_FIXED) && qor_number_present(&r->addr) && !(r->flags & QOR_SF_CONTIGUOUS)) {
      qor_section *f = new_record_like(first, QOR_ATTR_FIXED_STMT, QOR_SF_FIXED_STMT);
      f->addr = r->addr;
      f->next = r->next;
      r->next = f;
    }
    if ((r->flags & QOR_SF_FIXED) && !fixed_met) {
      fixed_met = true;
      if (!open_length) {
        qor_section *g = new_record_like(first, 0, QOR_SF_GAP_STMT);
        g->next = head;
        head = g;
      }
    }
    if (r->flags & QOR_SF_NO_LENGTH) open_length = true;
  }
  return head;
}

static u32 next_index() {
  if (++clustering.qor_section_counter == QOR_NO_INDEX) ++clustering.qor_section_counter;
  return clustering.qor_section_counter;
}

namespace {

// Name lookups of the binding step, made once per pass.
struct binding_maps {
  std::unordered_map<std::string_view, qor_cluster *> clusters;  // first kind-0 record
  std::unordered_map<const char *, qor_cluster *> bodies;        // by the very name text
  std::unordered_map<std::string_view, qor_space *> spaces;
  std::unordered_map<const qor_name_node *, std::pair<u16 *, u16>> lists;  // by group head

  binding_maps() {
    for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next)
      if (k->kind == QOR_CK_CLUSTER && k->name) {
        clusters.emplace(k->name, k);
        bodies.emplace(k->name, k);
      }
    for (qor_space *s = qor_model.qor_space_list; s; s = s->next) spaces.emplace(s->name, s);
  }
  // A cluster's statements carry the text of its own name: two clusters of
  // one name in two blocks each keep their statements. Else the first
  // cluster of that name.
  qor_cluster *cluster(const char *name) {
    if (name == last_cluster.first) return last_cluster.second;
    last_cluster = {name, find_cluster(name)};
    return last_cluster.second;
  }
  qor_space *space(const char *name) {
    if (name == last_space.first) return last_space.second;
    auto at = spaces.find(name);
    last_space = {name, at == spaces.end() ? nullptr : at->second};
    return last_space.second;
  }
  // Records of one amode statement share one array.
  u16 modes(const qor_name_node *head, u16 **out) {
    if (head == last_list.first && last_list.second) {
      *out = last_list.second->first;
      return last_list.second->second;
    }
    auto at = lists.find(head);
    if (at == lists.end()) {
      u16 *array;
      u16 count = qor_amode_list_group(head, &array);
      at = lists.emplace(head, std::make_pair(array, count)).first;
    }
    last_list = {head, &at->second};
    *out = at->second.first;
    return at->second.second;
  }

 private:
  qor_cluster *find_cluster(const char *name) const {
    auto own = bodies.find(name);
    if (own != bodies.end()) return own->second;
    auto at = clusters.find(name);
    return at == clusters.end() ? nullptr : at->second;
  }
  // The answers for the last name or head asked: the statements of one
  // cluster come one after another, with the same name text.
  std::pair<const char *, qor_cluster *> last_cluster{nullptr, nullptr};
  std::pair<const char *, qor_space *> last_space{nullptr, nullptr};
  std::pair<const qor_name_node *, const std::pair<u16 *, u16> *> last_list{nullptr, nullptr};
};

} // namespace

static void bind_record(qor_section *r, binding_maps &maps) {
  r->amode = nullptr;
  qor_cluster *k = nullptr;
  const qor_section_names &noted = qor_section_noted(r);
  if (noted.cluster_name) {
    k = maps.cluster(noted.cluster_name);
    if (!k) qor_message(QOR_E20, "cluster", noted.cluster_name, noted.cluster_name);
    r->sec_segm = k;
  }
  bool takes_low_bits = (r->attr & QOR_ATTR_RESERVED) || (r->flags & QOR_SF_GAP);
  if (k && takes_low_bits && !(r->attr & QOR_ATTR_LOW3) && !(r->flags & QOR_SF_RESERVED_ADDR))
    r->attr |= u16(k->attr & QOR_ATTR_LOW3);
  if (noted.space_name) {
    r->space = maps.space(noted.space_name);
    if (!r->space) {
      qor_message(QOR_E20, "space", noted.space_name, or_unknown(noted.cluster_name));
      return;
    }
  }
  r->amode_count = maps.modes(noted.amode_rows, &r->amodes);
  r->index = next_index();
  if (r->flags & QOR_SF_SPECIAL) qor_expand_section_amodes(r);
}

void qor_order_sections() {
  if (!qor_model.qor_section_list) return;
  std::vector<mode_run> runs = sort_runs(cut_runs(qor_model.qor_section_list));
  qor_section **at = &qor_model.qor_section_list;
  for (const mode_run &run : runs) {
    qor_section *first = qor_add_fixed_gap_records(run.head);
    first->flags |= QOR_SF_GROUP_HEAD;
    *at = first;
    for (; *at; at = &(*at)->next) interrupt_poll();
  }
  binding_maps maps;
  for (qor_section *r = qor_model.qor_section_list; r; r = r->next) {
    interrupt_poll();
    bind_record(r, maps);
  }
}

void qor_cluster_reset() { clustering = {}; }
