/*
 * Binding an object section to the layout. The searches are defined as walks
 * over all section records (named, then unnamed statements) and over all
 * clusters, in list order, with the attribute word relaxed step by step
 * until something fits. A run binds every section of every module, so the
 * walks are answered from indexes instead, with the same results:
 * - each record keeps a key of its place in the section list (statements by
 *   position, a new record just after its template or at the front, newest
 *   first), so candidates from several indexes are visited in list order;
 * - named search: exact patterns by name, wildcard patterns by the part
 *   before their "*", stack, heap and table records by bit; only records
 *   that accept the request are visited, so the hit, W101 and both "cannot
 *   be located" messages come for the same records in the same order;
 * - unnamed and cluster searches: the answer to a request is kept until a
 *   record it depends on changes; a fit of a mode within a cluster is
 *   computed once.
 */
#include "description/qor_locsec.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "description/qor_query.h"
#include "description/qor_report.h"
#include "description/qor_xlat.h"
#include "support/interrupt.h"

constexpr u16 BITS_BY_STATEMENT = QOR_ATTR_STACK | QOR_ATTR_HEAP | QOR_ATTR_TABLE;
constexpr u16 ATTR_UNLETTERED = 0x0800; // the bit between p and stack, which has no letter
// What the copy record of a pair keeps of the attributes.
constexpr u16 PAIR_CLEARED = static_cast<u16>(~(QOR_ATTR_W | QOR_ATTR_S | QOR_ATTR_X | QOR_ATTR_I | ATTR_UNLETTERED));
constexpr u16 PAIR_SET = QOR_ATTR_COPY | QOR_ATTR_R;
constexpr u64 STATEMENT_SEQ = 0xFFFFFFFFu;

namespace {

struct fit_choice {           // a mode's item through which a record fits a cluster
  qor_mapping *item;          // the mode's item
  qor_mapping *space_item;    // the space's item below it
  qor_space *space;
  const qor_section_xlat *xlat;  // the contexts a record fitted through them takes
};

struct cluster_hit {          // what the cluster search found
  qor_amode *mode;
  qor_cluster *cluster;
  fit_choice fit;
};

// ---- the list keys and the lists of records by text ----

static u64 key_of(const qor_section *r) { return r->list_key; }
static bool before(const qor_section *a, const qor_section *b) { return key_of(a) < key_of(b); }

static void insert_sorted(std::vector<qor_section *> &v, qor_section *r) {
  v.insert(std::lower_bound(v.begin(), v.end(), r, before), r);
}

static void erase_from(std::vector<qor_section *> &v, const qor_section *r) {
  auto at = std::lower_bound(v.begin(), v.end(), r, before);
  if (at != v.end() && *at == r) v.erase(at);
}

// The records of one text, in list order. Most texts have one record, which
// is kept in place; a second one moves them all into the vector.
class record_list {
 public:
  qor_section *const *begin() const { return many_.empty() ? &one_ : many_.data(); }
  qor_section *const *end() const { return many_.empty() ? &one_ + (one_ != nullptr) : many_.data() + many_.size(); }
  void insert(qor_section *r) {
    if (many_.empty() && !one_) {
      one_ = r;
      return;
    }
    if (many_.empty()) {
      many_.push_back(one_);
      one_ = nullptr;
    }
    insert_sorted(many_, r);
  }
  void erase(const qor_section *r) {
    if (many_.empty()) {
      if (one_ == r) one_ = nullptr;
      return;
    }
    erase_from(many_, r);
  }

 private:
  qor_section *one_ = nullptr;           // the only record while many_ is empty
  std::vector<qor_section *> many_;
};

// A hash of a text taken a character at a time, so that one walk over a
// name gives the hash of each of its beginnings: FNV-1a, its bits mixed
// at the end for the low ones that pick a slot.
class text_hash {
 public:
  void add(char c) { h_ = (h_ ^ u8(c)) * 0x100000001B3u; }
  u64 value() const {
    u64 v = h_ ^ (h_ >> 32);
    return v * 0x9E3779B97F4A7C15u;
  }
  static u64 of(std::string_view text) {
    text_hash t;
    for (char c : text) t.add(c);
    return t.value();
  }

 private:
  u64 h_ = 0xCBF29CE484222325u;
};

// Records by the text of their patterns (or by a pattern's part before its
// "*"): open addressing over slots that hold an entry's number and the high
// half of its hash, the entries in the order they came, each with its
// records in list order.
class pattern_table {
 public:
  using records = record_list;
  // The records of a text; none when the text has no entry.
  const records *find(std::string_view text) const { return find(text, text_hash::of(text)); }
  records *find(std::string_view text) { return const_cast<records *>(std::as_const(*this).find(text)); }
  // The same, with the text's hash (text_hash::of) given.
  const records *find(std::string_view text, u64 h) const {
    if (slots_.empty()) return nullptr;
    for (size_t at = h & mask(); slots_[at]; at = (at + 1) & mask())
      if (matches(slots_[at], h, text)) return &entries_[number(slots_[at])].list;
    return nullptr;
  }
  // Empties the table entry by entry, with a safe point between entries.
  void release() {
    while (!entries_.empty()) {
      interrupt_poll();
      entries_.pop_back();
    }
    slots_ = {};
  }
  // The records of a text, an empty entry made when it has none.
  records &at(std::string_view text) {
    u64 h = text_hash::of(text);
    if (const records *list = find(text, h)) return const_cast<records &>(*list);
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    entries_.push_back(entry{text, h, {}});
    place(h, entries_.size() - 1);
    return entries_.back().list;
  }

 private:
  struct entry {
    std::string_view text;
    u64 hash;  // kept, so that growing places the entries without hashing them again
    records list;
  };
  size_t mask() const { return slots_.size() - 1; }
  static u32 number(u64 slot) { return u32(slot) - 1; }
  bool matches(u64 slot, u64 h, std::string_view text) const {
    return slot >> 32 == h >> 32 && entries_[number(slot)].text == text;
  }
  void place(u64 h, size_t n) {
    size_t at = h & mask();
    while (slots_[at]) at = (at + 1) & mask();
    slots_[at] = (h >> 32 << 32) | u64(n + 1);
  }
  void grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
    for (size_t n = 0; n < entries_.size(); n++) {
      interrupt_poll();  // a safe point per text placed again
      place(entries_[n].hash, n);
    }
  }
  std::vector<entry> entries_;
  std::vector<u64> slots_;  // 0: empty
};

// A mode and the mapping list of a cluster's group: the fits of the mode
// within every cluster of that group are the same.
using fit_key = std::pair<const qor_amode *, const qor_mapping *>;

// The items of a mode that may fit a cluster, by the source of the space
// item below each (a cluster's group must hold an item of that source), in
// list order; each item's contexts are made when it first fits.
struct mode_candidates {
  std::vector<fit_choice> items;
  std::unordered_map<i64, std::vector<u32>> by_source;
};

// A list of fits, searchable by address when the space items of its fits
// follow one another (each ending at or before the next one starts, or
// equal to it): the first fit whose space item holds an address is then the
// first whose item ends above it.
struct fit_list {
  std::vector<fit_choice> fits;
  std::vector<i64> ends;      // of the space items
  bool ordered = true;
};

struct fit_key_hash {
  size_t operator()(const fit_key &k) const {
    return std::hash<const void *>()(k.first) * 31 + std::hash<const void *>()(k.second);
  }
};

// The indexes of the section records and the remembered answers.
struct bind_index {
  bool built = false;
  u32 made = 0;                                         // records made so far
  pattern_table exact;
  pattern_table prefixed;
  std::vector<size_t> prefix_lengths;                   // ascending, distinct
  std::vector<qor_section *> by_bit[3];                 // stack, heap, table
  std::vector<qor_section *> unnamed;                   // unnamed statements, list order
  std::unordered_set<const qor_section *> unnamed_set;
  std::unordered_map<u64, qor_section *> unnamed_answers;  // (mode, attr, pass)
  std::unordered_map<u64, bool> cluster_found;          // (mode, attr, unlisted), no address
  std::unordered_map<u64, cluster_hit> cluster_answers;
  std::unordered_map<fit_key, fit_list, fit_key_hash> fits;
  std::unordered_map<const qor_amode *, mode_candidates> candidates;
  std::unordered_map<const qor_mapping *, std::vector<i64>> group_sources;  // distinct, in list order
};

// A candidate of a named search, with what the index that gave it knows of
// its pattern: all of it is the name, or its part before its last "*"
// (prefix characters) begins the name; by a bit, nothing.
enum class found_by : u8 { text, prefix, bit };
struct candidate {
  qor_section *record;
  found_by by;
  size_t prefix;
};

struct qor_locsec_state {
  qor_section *stack_record = nullptr;  // what W101 remembered last for a stack request
  qor_section *heap_record = nullptr;   // and for a heap request
  qor_section scratch = {};             // candidates are copied in, fitted, copied out
  qor_section *scratch_source = nullptr;  // the template the scratch was copied from, or none
  int depth = 0;
  u16 saved_copy = 0;                   // the copy bit of the outermost request
  int strict_amode = 0;
  bind_index idx;
  std::vector<candidate> named_found;   // the candidates of the latest named search
};

} // namespace

// The module's record, built in place at start-up (nothing allocated before
// main) and never destroyed: at a million statements the frees of its index
// would take tens of milliseconds of the exit, of one after a signal too.
// The reset empties it.
alignas(qor_locsec_state) static unsigned char st_storage[sizeof(qor_locsec_state)];
static qor_locsec_state &st = *new (st_storage) qor_locsec_state;

static const char *mode_name(u16 index) {
  const qor_amode *m = qor_amode_by_index(index);
  return m && m->name ? m->name : "-";
}

static bool any_mode(u16 mode) { return mode == 0 && !qor_amode_by_index(0); }

static const char *cluster_name(const qor_section *r) {
  return r->sec_segm && r->sec_segm->name ? r->sec_segm->name : "-";
}

static u16 *one_mode(u16 mode) {
  u16 *list = static_cast<u16 *>(qor_alloc(sizeof(u16)));
  list[0] = mode;
  return list;
}

void qor_set_strict_amode(int flag) { st.strict_amode = flag; }

int qor_name_match(const char *pattern, const char *name) {
  if (!pattern || !name) return 0;
  const char *star = std::strrchr(pattern, '*');
  if (!star) return std::strcmp(pattern, name) == 0;
  size_t pre = size_t(star - pattern), suf = std::strlen(star + 1), len = std::strlen(name);
  if (std::strncmp(pattern, name, pre) != 0 || suf > len) return 0;
  return std::strcmp(name + len - suf, star + 1) == 0;
}

u16 qor_relax_attr(u16 a) {
  if ((a & 0x20) && qor_pid_total() == 1) return u16(a & ~0x20);
  if (a & (QOR_ATTR_STACK | QOR_ATTR_HEAP | QOR_ATTR_RESERVED))
    return u16(a & ~(QOR_ATTR_STACK | QOR_ATTR_HEAP | QOR_ATTR_RESERVED));
  if (a & QOR_ATTR_F) return u16(a & ~QOR_ATTR_F);
  if (a & QOR_ATTR_B) return u16(a & ~QOR_ATTR_B);
  if (a & QOR_ATTR_I) return u16(a & ~QOR_ATTR_I);
  if (a & QOR_ATTR_X) return (a & QOR_ATTR_W) ? QOR_ATTR_W : QOR_ATTR_R;
  if (a & QOR_ATTR_COPY) return QOR_ATTR_R;
  if (a & QOR_ATTR_R) return QOR_ATTR_W;
  return 0;
}

u16 qor_apply_attr_masks(const qor_section *r, u16 attr) {
  u16 a = u16((attr | r->or_mask) & r->and_mask);
  if ((attr & QOR_ATTR_RESERVED) && !(attr & QOR_ATTR_LOW3) && !(r->flags & QOR_SF_RESERVED_ADDR))
    a |= u16(r->attr & QOR_ATTR_LOW3);
  return a;
}

int qor_amode_in_list(const u16 *list, u16 count, u16 mode) {
  for (u16 k = 0; k < count; k++)
    if (list[k] == mode) return 1;
  return 0;
}

// ---- fitting ----

// What a fit of item i needs besides a cluster: its space item and space
// (the first item along its chain that targets a space, and the first item
// below that one owned by a space), and a chip below.
static bool fit_candidate(qor_mapping *i, fit_choice *out) {
  qor_mapping *to_space = qor_chain_find_kind(i, QOR_KIND_SPACE);
  if (!to_space) return false;
  qor_mapping *o = to_space->chain ? qor_chain_find_owner_kind(to_space->chain, QOR_KIND_SPACE) : nullptr;
  if (!o || !qor_mapping_chip(i)) return false;
  *out = {i, o, to_space->target_space, nullptr};
  return true;
}

static void make_contexts(fit_choice *c) {
  qor_section_xlat contexts{};
  qor_xlat_chain(&contexts.space_bus, c->space_item, QOR_KIND_BUS);
  qor_xlat_chain(&contexts.mode_space, c->item, QOR_KIND_SPACE);
  c->xlat = qor_section_xlat_of(contexts);
}

static mode_candidates &candidates_of(const qor_amode *m) {
  auto [at, made] = st.idx.candidates.try_emplace(m);
  if (!made) return at->second;
  mode_candidates &c = at->second;
  for (qor_mapping *i = m->mappings; i; i = i->next) {
    interrupt_poll();  // a safe point per item
    fit_choice f;
    if (!fit_candidate(i, &f)) continue;
    c.by_source[qor_num_value(&f.space_item->src)].push_back(u32(c.items.size()));
    c.items.push_back(f);
  }
  return c;
}

static const std::vector<i64> &sources_of(const qor_mapping *group) {
  auto [at, made] = st.idx.group_sources.try_emplace(group);
  if (!made) return at->second;
  std::unordered_set<i64> seen;
  for (const qor_mapping *g = group; g; g = g->next)
    if (seen.insert(qor_num_value(&g->src)).second) at->second.push_back(qor_num_value(&g->src));
  return at->second;
}

// The mode's items that fit cluster k, in list order: those whose space
// item's source is one of the sources of k's group.
static const fit_list &fits_of(const qor_amode *m, const qor_cluster *k) {
  const qor_mapping *group = k ? qor_cluster_mappings(k) : nullptr;
  auto [at, made] = st.idx.fits.try_emplace({m, group});
  fit_list &list = at->second;
  if (!made || !k) return list;
  mode_candidates &c = candidates_of(m);
  std::vector<u32> chosen;
  for (i64 source : sources_of(group)) {
    auto found = c.by_source.find(source);
    if (found != c.by_source.end()) chosen.insert(chosen.end(), found->second.begin(), found->second.end());
  }
  std::sort(chosen.begin(), chosen.end());
  for (u32 n : chosen) {
    interrupt_poll();
    fit_choice &f = c.items[n];
    if (!f.xlat) make_contexts(&f);
    const qor_mapping *o = f.space_item;
    i64 src = qor_num_value(&o->src), end = qor_wrap_add(src, qor_num_value(&o->size));
    if (!list.fits.empty()) {
      const qor_mapping *p = list.fits.back().space_item;
      bool same = p == o || (qor_num_value(&p->src) == src && list.ends.back() == end);
      if (!same && (list.ends.back() > src || src > end)) list.ordered = false;
    } else if (src > end) {
      list.ordered = false;
    }
    list.fits.push_back(f);
    list.ends.push_back(end);
  }
  return list;
}

static bool find_fit(const qor_amode *m, const I3E_NUMBER *address, const qor_cluster *k, fit_choice *out) {
  const fit_list &list = fits_of(m, k);
  if (list.fits.empty()) return false;
  if (!address) {
    *out = list.fits.front();
    return true;
  }
  size_t from = 0;
  if (list.ordered)
    from = size_t(std::upper_bound(list.ends.begin(), list.ends.end(), qor_num_value(address)) - list.ends.begin());
  for (size_t n = from; n < list.fits.size(); n++)
    if (qor_mapping_contains(list.fits[n].space_item, address)) {
      *out = list.fits[n];
      return true;
    } else if (list.ordered) {
      break;
    }
  return false;
}

static void apply_fit(qor_section *r, const fit_choice &c) {
  r->space = c.space;
  r->mode_mapping = c.item;
  r->xlat = c.xlat;
}

// Fits the scratch into mode m's items within cluster k.
static bool fit_amode_cluster(const qor_amode *m, const I3E_NUMBER *address, const qor_cluster *k) {
  fit_choice c;
  if (!find_fit(m, address, k, &c)) return false;
  apply_fit(&st.scratch, c);
  return true;
}

// ---- the record indexes ----

static int bit_slot(u16 bit) { return bit == QOR_ATTR_STACK ? 0 : bit == QOR_ATTR_HEAP ? 1 : 2; }

static void index_bits(qor_section *r, u16 attr, bool add) {
  for (u16 bit : {QOR_ATTR_STACK, QOR_ATTR_HEAP, QOR_ATTR_TABLE})
    if (attr & bit) {
      if (add) insert_sorted(st.idx.by_bit[bit_slot(bit)], r);
      else erase_from(st.idx.by_bit[bit_slot(bit)], r);
    }
}

static void index_text(pattern_table &table, std::string_view text, qor_section *r, bool add) {
  if (add) table.at(text).insert(r);
  else if (record_list *list = table.find(text)) list->erase(r);
}

static void index_pattern(qor_section *r, bool add) {
  if (!r->pattern) return;
  std::string_view p(r->pattern);
  size_t star = p.rfind('*');
  if (star == std::string_view::npos) {
    index_text(st.idx.exact, p, r, add);
    return;
  }
  std::string_view prefix = p.substr(0, star);
  index_text(st.idx.prefixed, prefix, r, add);
  auto at = std::lower_bound(st.idx.prefix_lengths.begin(), st.idx.prefix_lengths.end(), prefix.size());
  if (add && (at == st.idx.prefix_lengths.end() || *at != prefix.size())) st.idx.prefix_lengths.insert(at, prefix.size());
}

static bool unnamed_statement(const qor_section *r) {
  return !r->pattern && !(r->flags & (QOR_SF_OBJECT | QOR_SF_SPECIAL));
}

static void build_index() {
  st.idx = bind_index();
  st.idx.built = true;
  u64 position = 0;
  for (qor_section *r = qor_model.qor_section_list; r; r = r->next) {
    interrupt_poll();  // a safe point per statement
    position += 2;
    r->list_key = position << 32 | STATEMENT_SEQ;
    index_pattern(r, true);
    index_bits(r, r->attr, true);
    if (unnamed_statement(r)) {
      st.idx.unnamed.push_back(r);
      st.idx.unnamed_set.insert(r);
    }
  }
}

static void ensure_index() {
  if (!st.idx.built) build_index();
}

// A record's attribute word or mode list changed.
static void record_changed(qor_section *r, u16 old_attr) {
  if (old_attr != r->attr) {
    index_bits(r, old_attr, false);
    index_bits(r, r->attr, true);
  }
  // the set holds unnamed statements only, and no record's pattern or flags change once indexed
  if (unnamed_statement(r) && st.idx.unnamed_set.count(r)) st.idx.unnamed_answers.clear();
}

// The accepting candidates of a named request, in list order, in the search's buffer
// (a named search asks for no other before it has gone through them).
static const std::vector<candidate> &named_candidates(const char *name, u16 attr) {
  std::vector<candidate> &found = st.named_found;
  found.clear();
  std::string_view n(name);
  auto add = [&found](const auto &v, found_by by, size_t prefix = 0) {
    for (qor_section *r : v) found.push_back({r, by, prefix});
  };
  // one walk over the name hashes each beginning that a prefix may be
  text_hash h;
  size_t walked = 0;
  for (size_t len : st.idx.prefix_lengths) {
    if (len > n.size()) break;
    for (; walked < len; walked++) h.add(n[walked]);
    if (const record_list *list = st.idx.prefixed.find(n.substr(0, len), h.value())) add(*list, found_by::prefix, len);
  }
  for (; walked < n.size(); walked++) h.add(n[walked]);
  if (const record_list *list = st.idx.exact.find(n, h.value())) add(*list, found_by::text);
  for (u16 bit : {QOR_ATTR_STACK, QOR_ATTR_HEAP, QOR_ATTR_TABLE})
    if (attr & bit) add(st.idx.by_bit[bit_slot(bit)], found_by::bit);
  std::sort(found.begin(), found.end(), [](const candidate &a, const candidate &b) { return before(a.record, b.record); });
  auto same = [](const candidate &a, const candidate &b) { return a.record == b.record; };
  found.erase(std::unique(found.begin(), found.end(), same), found.end());
  return found;
}

// qor_name_match of the candidate's pattern and the name, from what its index knows.
static bool name_matches(const candidate &c, const char *name) {
  switch (c.by) {
    case found_by::text:
      return true;
    case found_by::prefix:
      return std::string_view(name).ends_with(c.record->pattern + c.prefix + 1);
    case found_by::bit:
      break;
  }
  return qor_name_match(c.record->pattern, name);
}

// ---- the searches ----

static bool accepts(const char *name, u16 attr, const candidate &c) {
  const qor_section *r = c.record;
  bool shares = (r->attr & attr & BITS_BY_STATEMENT) != 0;
  if (!r->pattern && !shares) return false;
  if ((r->attr & QOR_ATTR_COPY) != (attr & QOR_ATTR_COPY)) return false;
  return shares || name_matches(c, name);
}

// W101 for a one-mode record asked for another mode; the record is
// remembered for the length queries of stacks and heaps.
static void amode_mismatch(const char *name, qor_section *r, u16 mode, u16 attr) {
  qor_message(QOR_W101, name, mode_name(mode), mode_name(r->amodes[0]));
  if (attr & QOR_ATTR_STACK) st.stack_record = r;
  else if (attr & QOR_ATTR_HEAP) st.heap_record = r;
}

static qor_section *match_section(const char *name, u16 mode, u16 attr) {
  for (const candidate &c : named_candidates(name, attr)) {
    if (!accepts(name, attr, c)) continue;
    qor_section *r = c.record;
    u16 old_attr = r->attr;
    if (r->amode_count == 0) {
      r->amodes = one_mode(mode);
      r->amode_count = 1;
      record_changed(r, old_attr);
    }
    u16 chosen = r->amodes[0];
    if (!any_mode(mode) && !st.strict_amode) {
      if (!qor_amode_in_list(r->amodes, r->amode_count, mode)) {
        if (r->amode_count == 1) amode_mismatch(name, r, mode, attr);
        continue;
      }
      chosen = mode;
    }
    qor_amode *m = qor_amode_by_index(chosen);
    if (!m) {
      qor_error("Section '%s' cannot be located in segment '%s'", name, cluster_name(r));
      continue;
    }
    st.scratch = *r;
    st.scratch.attr = qor_apply_attr_masks(r, attr);
    st.scratch.amode = m;
    if (fit_amode_cluster(m, nullptr, r->sec_segm)) {
      *r = st.scratch;
      record_changed(r, old_attr);
      return r;
    }
    qor_warning("Section '%s' cannot be located in segment '%s' due to an addressing mode conflict", name,
                cluster_name(r));
  }
  return nullptr;
}

// The mode an any-mode request with the copy bit takes from a record: its
// only mode, or the first of its modes whose first item targets a space.
static u16 copy_mode(const qor_section *r) {
  if (r->amode_count == 1) return r->amodes[0];
  for (u16 k = 0; k < r->amode_count; k++) {
    const qor_amode *m = qor_amode_by_index(r->amodes[k]);
    if (m && m->mappings && m->mappings->kind == QOR_KIND_SPACE) return r->amodes[k];
  }
  return r->amodes[0];
}

static bool unnamed_try(qor_section *r, u16 mode, u16 attr, int pass) {
  if (!unnamed_statement(r)) return false;
  bool copy_both = (r->attr & attr & QOR_ATTR_COPY) != 0;
  if ((r->attr & ~attr) && !copy_both) return false;
  if (attr & ~r->allowed) return false;
  if (pass == 1 && r->amode_count != 0) return false;
  u16 m = mode;
  if (any_mode(mode) && copy_both && r->amode_count != 0) m = copy_mode(r);
  qor_amode *a = qor_amode_by_index(m);
  if (!a) return false;
  if (pass == 0 && !qor_amode_in_list(r->amodes, r->amode_count, m)) return false;
  st.scratch = *r;
  st.scratch_source = r;
  st.scratch.amode = a;
  if (st.scratch.amode_count == 0) {
    st.scratch.amodes = one_mode(m);
    st.scratch.amode_count = 1;
  }
  st.scratch.attr = u16((attr | r->or_mask) & r->and_mask);
  return fit_amode_cluster(a, nullptr, r->sec_segm);
}

static u64 request_key(u16 mode, u16 attr, int flag) { return u64(mode) << 17 | u64(attr) << 1 | u64(flag); }

static qor_section *match_unnamed(u16 mode, u16 attr, int pass) {
  u64 key = request_key(mode, attr, pass);
  auto known = st.idx.unnamed_answers.find(key);
  if (known != st.idx.unnamed_answers.end()) {
    if (!known->second) return nullptr;
    unnamed_try(known->second, mode, attr, pass);   // remade, as it fitted before
    return &st.scratch;
  }
  for (qor_section *r : st.idx.unnamed)
    if (unnamed_try(r, mode, attr, pass)) {
      st.idx.unnamed_answers[key] = r;
      return &st.scratch;
    }
  st.idx.unnamed_answers[key] = nullptr;
  return nullptr;
}

static u64 amode_total(const qor_amode *m) {
  I3E_NUMBER total;
  qor_amode_size(m, &total);
  return u64(qor_num_value(&total));
}

// The mode an any-mode request uses in cluster k; null to pass k over.
static qor_amode *cluster_mode(const qor_cluster *k) {
  if (k->amode_count == 0) {
    const qor_mapping *g = qor_cluster_mappings(k);
    const qor_chip *chip = g ? qor_mapping_chip(g) : nullptr;
    for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next)
      for (const qor_mapping *i = m->mappings; i; i = i->next)
        if (i->kind == QOR_KIND_SPACE && qor_mapping_chip(i) == chip && chip) return m;
    return nullptr;
  }
  qor_amode *best = nullptr;
  i64 best_total = 0;
  for (u16 n = 0; n < k->amode_count; n++) {
    qor_amode *m = qor_amode_by_index(k->amodes[n]);
    if (!m) continue;
    i64 total = i64(amode_total(m));
    if (!best || total > best_total) best = m, best_total = total;
  }
  return best;
}

static bool cluster_search(u16 mode, u16 attr, const I3E_NUMBER *address, int unlisted, cluster_hit *hit) {
  bool any = any_mode(mode);
  for (qor_amode *a = qor_model.qor_amode_list; a; a = a->next) {
    if (!any && a->index != mode) continue;
    for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) {
      if (k->kind != QOR_CK_CLUSTER) continue;
      if (!address && (k->attr & attr) != attr) continue;
      if (!unlisted && !qor_amode_in_list(k->amodes, k->amode_count, any ? a->index : mode)) continue;
      qor_amode *use = any ? cluster_mode(k) : a;
      if (!use) continue;
      fit_choice c;
      if (find_fit(use, address, k, &c)) {
        *hit = {use, k, c};
        return true;
      }
    }
  }
  return false;
}

// A cluster with room: the scratch becomes a fresh record of that cluster.
static qor_section *find_free_cluster(u16 mode, u16 attr, const I3E_NUMBER *address, int unlisted) {
  cluster_hit hit;
  bool found;
  if (address) {
    found = cluster_search(mode, attr, address, unlisted, &hit);
  } else {
    u64 key = request_key(mode, attr, unlisted);
    auto known = st.idx.cluster_found.find(key);
    if (known == st.idx.cluster_found.end()) {
      found = cluster_search(mode, attr, nullptr, unlisted, &hit);
      st.idx.cluster_found[key] = found;
      if (found) st.idx.cluster_answers[key] = hit;
    } else {
      found = known->second;
      if (found) hit = st.idx.cluster_answers[key];
    }
  }
  if (!found) return nullptr;
  qor_section_defaults(&st.scratch);
  st.scratch_source = nullptr;
  st.scratch.amode = hit.mode;
  st.scratch.sec_segm = hit.cluster;
  apply_fit(&st.scratch, hit.fit);
  st.scratch.amodes = one_mode(hit.mode->index);
  st.scratch.amode_count = 1;
  st.scratch.attr = attr;
  return &st.scratch;
}

// The new record for the scratch: after its template, else at the front.
static qor_section *make_record(u16 attr) {
  qor_section *r = qor_new_section();
  *r = st.scratch;
  r->flags = (r->flags | QOR_SF_OBJECT) & ~QOR_SF_GROUP_HEAD;
  r->attr = attr;
  u64 seq = STATEMENT_SEQ - ++st.idx.made;
  if (qor_section *t = st.scratch_source) {
    r->list_key = (key_of(t) >> 32 | 1) << 32 | seq;
    r->next = t->next;
    t->next = r;
  } else {
    r->list_key = seq;
    r->next = qor_model.qor_section_list;
    qor_model.qor_section_list = r;
  }
  index_bits(r, r->attr, true);
  return r;
}

static void rename_record(qor_section *r, const char *name) {
  index_pattern(r, false);
  r->pattern = qor_alloc_text(name);
  index_pattern(r, true);
}

qor_section *qor_locate_section(const char *name, u16 mode, u16 attr, const I3E_NUMBER *address) {
  ensure_index();
  if (++st.depth == 1) st.saved_copy = attr & QOR_ATTR_COPY;
  qor_section *result = name ? match_section(name, mode, u16(attr | st.saved_copy)) : nullptr;
  if (result) {
    attr = result->attr;
  } else if ((result = match_unnamed(mode, attr, 0)) || (result = match_unnamed(mode, attr, 1))) {
    attr = st.scratch.attr;
  } else if (!(result = find_free_cluster(mode, attr, address, 0))) {
    result = find_free_cluster(mode, attr, address, 1);
  }
  if (!result) {
    u16 weaker = qor_relax_attr(attr);
    if (weaker != attr) result = qor_locate_section(name, mode, weaker, address);
  }
  --st.depth;
  if (result == &st.scratch && st.depth == 0) result = make_record(attr);
  if (address && name && result && (result->flags & QOR_SF_OBJECT)) rename_record(result, name);
  if (st.depth == 0 && result && (attr & QOR_ATTR_I))
    result->pair = qor_locate_section(name, 0, u16((attr & PAIR_CLEARED) | PAIR_SET), nullptr);
  return result;
}

void qor_expand_section_amodes(qor_section *r) {
  if (r->amode_count == 0) {
    r->amodes = one_mode(0);
    r->amode_count = 1;
  }
  for (u16 k = 0; k < r->amode_count; k++) {
    qor_amode *m = qor_amode_by_index(r->amodes[k]);
    if (!m) continue;
    st.scratch = *r;
    st.scratch.amode = m;
    st.scratch.attr = u16((r->attr | r->or_mask) & r->and_mask);
    if (fit_amode_cluster(m, nullptr, r->sec_segm)) *r = st.scratch;
  }
}

qor_section *qor_stack_record() { return st.stack_record; }

qor_section *qor_heap_record() { return st.heap_record; }

void qor_locsec_reset() { st = {}; }

void qor_locsec_drop_index() {
  st.idx.exact.release();   // a record list per statement name
  st.idx.prefixed.release();
  st.idx = bind_index();
}
