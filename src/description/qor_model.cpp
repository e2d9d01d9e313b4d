/*
 * Description model records: one record pool per kind, the string arena and
 * the global lists. Every record is trivial and is made whole by assignment,
 * so a recycled pool record never shows a stale field. A pool is created by
 * the first constructor of its kind and released when its live count drops
 * back to 0.
 */
#include "description/qor_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "description/qor_report.h"
#include "support/alloc.h"
#include "support/bpool.h"
#include "support/interrupt.h"

constexpr u32 POOL_CHUNK_RECORDS = 10;
constexpr u32 ARENA_CHUNK_BYTES = 1024;
constexpr u32 ARENA_ALIGN = alignof(std::max_align_t);

namespace {

struct model_pool {            // the record pool of one kind
  BPOOL pool;
  u32 live;                    // records handed out and not yet returned
};

// Header of an arena block: a 1024-byte chunk, or a block of its own for a
// larger request. Blocks are chained for the reset; malloc aligns them for any
// record, and the bytes begin one alignment step after the header.
struct arena_block {
  arena_block *prev;
};
static_assert(sizeof(arena_block) <= alignof(std::max_align_t));

} // namespace

namespace {

// The last record of the list built last, so that appending to it, or
// inserting at its end in order, does not walk it again. It belongs to the
// list that starts at head: a list emptied or started again misses it, and
// freeing its head or its last record forgets it.
template <class T, T *T::*Link = &T::next>
struct list_tail {
  T *head = nullptr;
  T *last = nullptr;
  // The last record of the list that starts at first; null for an empty list.
  T *find(T *first) {
    if (first == nullptr) return nullptr;
    T *p = first == head && last != nullptr ? last : first;
    while (p->*Link != nullptr) p = p->*Link;
    head = first;
    last = p;
    return p;
  }
  void forget_if(const T *r) {
    if (r == head || r == last) head = last = nullptr;
  }
  void forget() { head = last = nullptr; }
};

// The first named record of each name in a list. The list operations keep
// it in step; a list changed otherwise (its first record of a name freed, its
// head set by hand) is indexed again at the next lookup.
template <class T>
struct name_index {
  std::unordered_map<std::string_view, T *> first;
  T *head = nullptr;          // the list's head when last in step
  bool in_step = true;
  // r joined the list, whose head is now list.
  void added(T *list, T *r) {
    if (!in_step) return;
    if (r->name != nullptr) first.emplace(r->name, r);
    head = list;
  }
  T *find(T *list, const char *name) {
    if (!in_step || head != list) {
      first.clear();
      for (T *r = list; r != nullptr; r = r->next)
        if (r->name != nullptr) first.emplace(r->name, r);
      head = list;
      in_step = true;
    }
    if (name == nullptr) return nullptr;
    auto it = first.find(name);
    return it == first.end() ? nullptr : it->second;
  }
  void drop(const T *r) {
    if (r->name == nullptr) return;
    auto it = first.find(r->name);
    if (it != first.end() && it->second == r) in_step = false;
  }
  // The list changed in a way the index cannot follow.
  void stale() { in_step = false; }
  void forget() {
    first.clear();
    head = nullptr;
    in_step = true;
  }
};

// Where an item goes in a list kept sorted: after the last record of its
// key or of a smaller one. Holds the last record of each key; the list
// operations keep it in step, a list changed otherwise is indexed again at
// the next insertion, and a list found out of order is walked instead.
template <class T, class Key, class Less>
struct order_index {
  std::map<Key, T *, Less> last;
  T *head = nullptr;          // the list's head when last in step
  bool in_step = false;
  bool sorted = true;

  // The record that item (of key k) goes after, null for the front; false
  // when the list is not in order.
  template <class KeyOf> bool position(T *list, const Key &k, KeyOf key_of, T **after) {
    if (!in_step || head != list) rebuild(list, key_of);
    if (!sorted) return false;
    auto it = last.upper_bound(k);
    *after = it == last.begin() ? nullptr : std::prev(it)->second;
    return true;
  }
  // The last record of a key smaller than k (null when none), with the
  // index made in step with list first.
  template <class KeyOf> T *before(T *list, const Key &k, KeyOf key_of) {
    if (!in_step || head != list) rebuild(list, key_of);
    auto it = last.lower_bound(k);
    return it == last.begin() ? nullptr : std::prev(it)->second;
  }
  void placed(T *list, T *r, const Key &k) {
    if (!in_step || !sorted) return;
    last[k] = r;
    head = list;
  }
  void drop(const T *r, const Key &k) {
    auto it = last.find(k);
    if (it != last.end() && it->second == r) in_step = false;
  }
  void forget() {
    last.clear();
    head = nullptr;
    in_step = false;
    sorted = true;
  }

 private:
  template <class KeyOf> void rebuild(T *list, KeyOf key_of) {
    last.clear();
    sorted = true;
    for (T *r = list; r != nullptr; r = r->next) {
      Key k = key_of(r);
      if (!last.empty() && Less()(k, std::prev(last.end())->first)) sorted = false;
      last[k] = r;
    }
    head = list;
    in_step = true;
  }
};

struct text_less {
  bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};

struct number_less {
  bool operator()(const I3E_NUMBER &a, const I3E_NUMBER &b) const { return i3e_num_lt(nullptr, &a, &b) != 0; }
};

template <class T> std::string_view name_key(const T *r) { return r->name ? r->name : ""; }
const I3E_NUMBER &source_key(const qor_mapping *i) { return i->src; }

} // namespace

static list_tail<qor_amode> amode_tail;
static list_tail<qor_space> space_tail;
static list_tail<qor_bus> bus_tail;
static list_tail<qor_chip> chip_tail;
static list_tail<qor_cluster> cluster_tail;
static list_tail<qor_section> section_tail;
static list_tail<qor_loadmod> loadmod_tail;
static name_index<qor_amode> amode_names;
static name_index<qor_space> space_names;
static name_index<qor_bus> bus_names;
static name_index<qor_chip> chip_names;
static list_tail<qor_mapping> mapping_tail;         // of whichever mapping list grew last
static order_index<qor_amode, std::string_view, text_less> amode_order;
static order_index<qor_space, std::string_view, text_less> space_order;
static order_index<qor_bus, std::string_view, text_less> bus_order;
static order_index<qor_mapping, I3E_NUMBER, number_less> mapping_order;  // of whichever list grew last
// Per space with repeated definitions, its list (for the merges).
static std::unordered_map<const qor_space *, order_index<qor_mapping, I3E_NUMBER, number_less>> space_merge_order;
static list_tail<qor_name_node> names_tail;
static list_tail<qor_name_node, &qor_name_node::next_parallel> parallel_tail;

qor_amode *qor_amode_list = nullptr;
qor_space *qor_space_list = nullptr;
qor_bus *qor_bus_list = nullptr;
qor_chip *qor_chip_list = nullptr;
qor_cluster *qor_cluster_list = nullptr;
qor_section *qor_section_list = nullptr;
qor_loadmod *qor_loadmod_list = nullptr;

const char *qor_start_label = "__start";
u32 qor_mode_word = 0;

qor_create_fn qor_chip_create = nullptr;
qor_create_fn qor_cluster_create = nullptr;
qor_create_fn qor_loadmod_create = nullptr;
qor_create_fn qor_section_create = nullptr;
qor_free_fn qor_chip_free = nullptr;
qor_free_fn qor_cluster_free = nullptr;
qor_free_fn qor_loadmod_free = nullptr;
qor_free_fn qor_section_free = nullptr;

static model_pool amode_pool, space_pool, bus_pool, chip_pool, cluster_pool, section_pool,
    loadmod_pool, mapping_pool, name_pool, section_names_pool;

static arena_block *arena_blocks = nullptr; // newest first
static unsigned char *arena_chunk = nullptr; // the chunk small requests come from
static u32 arena_used = 0;                   // bytes used of it

static void pool_out_of_memory(void *) { qor_out_of_memory(); }

template <class T> static T *pool_take(model_pool *p) {
  static_assert(std::is_trivial_v<T> && alignof(T) <= alignof(void *));
  if (p->live == 0)
    bpool_init(&p->pool, sizeof(T), POOL_CHUNK_RECORDS, pool_out_of_memory, nullptr);
  void *raw = bpool_alloc(&p->pool);
  if (raw == nullptr) qor_out_of_memory();
  p->live++;
  T *rec = static_cast<T *>(raw);
  *rec = T{};
  return rec;
}

template <class T> static void pool_give(model_pool *p, T *rec) {
  if (rec == nullptr || p->live == 0) return;
  bpool_free(&p->pool, rec);
  if (--p->live == 0) bpool_free_all(&p->pool);
}

static void pool_release(model_pool *p) {
  if (p->live != 0) bpool_free_all(&p->pool);
  p->live = 0;
}

static void *call_create(qor_create_fn create) { return create ? create() : nullptr; }

static void call_free(qor_free_fn free, void *client) {
  if (free) free(client);
}

static void set_absent(I3E_NUMBER *n) { *n = I3E_NUMBER{I3E_NUM_KIND, {}}; }

// The bytes of a new arena block.
static unsigned char *arena_new_block(u64 bytes) {
  void *raw = alloc_bytes(ARENA_ALIGN + bytes);
  arena_block *b = static_cast<arena_block *>(raw);
  b->prev = arena_blocks;
  arena_blocks = b;
  return static_cast<unsigned char *>(raw) + ARENA_ALIGN;
}

static int name_cmp(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : ""); }

void qor_set_chip_hooks(qor_create_fn create, qor_free_fn free) {
  qor_chip_create = create;
  qor_chip_free = free;
}

void qor_set_cluster_hooks(qor_create_fn create, qor_free_fn free) {
  qor_cluster_create = create;
  qor_cluster_free = free;
}

void qor_set_loadmod_hooks(qor_create_fn create, qor_free_fn free) {
  qor_loadmod_create = create;
  qor_loadmod_free = free;
}

qor_amode *qor_new_amode() {
  qor_amode *m = pool_take<qor_amode>(&amode_pool);
  m->mau = 8;
  return m;
}

qor_space *qor_new_space() {
  qor_space *s = pool_take<qor_space>(&space_pool);
  s->mau = 8;
  return s;
}

qor_bus *qor_new_bus() {
  qor_bus *b = pool_take<qor_bus>(&bus_pool);
  b->width = 8;
  return b;
}

qor_chip *qor_new_chip() {
  qor_chip *c = pool_take<qor_chip>(&chip_pool);
  c->mau = 8;
  c->client = call_create(qor_chip_create);
  return c;
}

qor_cluster *qor_new_cluster(u32 kind) {
  qor_cluster *k = pool_take<qor_cluster>(&cluster_pool);
  k->kind = kind;
  k->client = call_create(qor_cluster_create);
  return k;
}

void qor_section_defaults(qor_section *r) {
  *r = qor_section{};
  r->allowed = 0xFFFF;
  r->and_mask = 0xFFFF;
  set_absent(&r->page);
  set_absent(&r->length);
  set_absent(&r->addr);
  r->index = QOR_NO_INDEX;
}

qor_section *qor_new_section() {
  qor_section *r = pool_take<qor_section>(&section_pool);
  qor_section_defaults(r);
  r->client = call_create(qor_section_create);
  return r;
}

qor_loadmod *qor_new_loadmod() {
  qor_loadmod *l = pool_take<qor_loadmod>(&loadmod_pool);
  l->start = qor_alloc_text(qor_start_label);
  l->client = call_create(qor_loadmod_create);
  return l;
}

qor_mapping *qor_new_mapping() { return pool_take<qor_mapping>(&mapping_pool); }
u32 qor_mapping_count() { return mapping_pool.live; }

qor_name_node *qor_new_name_node() { return pool_take<qor_name_node>(&name_pool); }

qor_section_names *qor_section_names_of(qor_section *r) {
  if (!r->names) r->names = pool_take<qor_section_names>(&section_names_pool);
  return r->names;
}

const qor_section_names &qor_section_noted(const qor_section *r) {
  static const qor_section_names none{};
  return r->names ? *r->names : none;
}

void qor_free_amode(qor_amode *m) {
  amode_tail.forget_if(m);
  amode_names.drop(m);
  amode_order.drop(m, name_key(m));
  pool_give(&amode_pool, m);
}

void qor_free_space(qor_space *s) {
  if (s == nullptr) return;
  for (qor_mapping *i = s->mappings, *next; i != nullptr; i = next) {
    next = i->next;
    qor_free_mapping(i);
  }
  space_tail.forget_if(s);
  space_names.drop(s);
  space_order.drop(s, name_key(s));
  space_merge_order.erase(s);
  pool_give(&space_pool, s);
}

void qor_free_bus(qor_bus *b) {
  if (b == nullptr) return;
  for (qor_mapping *list : {b->mappings, b->chips}) {
    for (qor_mapping *i = list, *next; i != nullptr; i = next) {
      next = i->next;
      qor_free_mapping(i);
    }
  }
  bus_tail.forget_if(b);
  bus_names.drop(b);
  bus_order.drop(b, name_key(b));
  pool_give(&bus_pool, b);
}

void qor_free_chip(qor_chip *c) {
  if (c == nullptr) return;
  call_free(qor_chip_free, c->client);
  chip_tail.forget_if(c);
  chip_names.drop(c);
  pool_give(&chip_pool, c);
}

void qor_free_cluster(qor_cluster *k) {
  if (k == nullptr) return;
  call_free(qor_cluster_free, k->client);
  cluster_tail.forget_if(k);
  pool_give(&cluster_pool, k);
}

void qor_free_section(qor_section *r) {
  if (r == nullptr) return;
  call_free(qor_section_free, r->client);
  section_tail.forget_if(r);
  pool_give(&section_pool, r);
}

void qor_free_loadmod(qor_loadmod *l) {
  if (l == nullptr) return;
  call_free(qor_loadmod_free, l->client);
  loadmod_tail.forget_if(l);
  pool_give(&loadmod_pool, l);
}

void qor_free_mapping(qor_mapping *i) {
  mapping_tail.forget_if(i);
  if (mapping_order.in_step) mapping_order.drop(i, i->src);
  pool_give(&mapping_pool, i);
}

void qor_free_name_node(qor_name_node *n) {
  names_tail.forget_if(n);
  parallel_tail.forget_if(n);
  pool_give(&name_pool, n);
}

// The rows that clusters, sections and mapping items still point at go with
// the pool, so those fields are cleared rather than left dangling.
void qor_free_name_nodes() {
  pool_release(&name_pool);
  pool_release(&section_names_pool);
  names_tail.forget();
  parallel_tail.forget();
  for (qor_cluster *k = qor_cluster_list; k != nullptr; k = k->next) k->amode_rows = nullptr;
  for (qor_section *r = qor_section_list; r != nullptr; r = r->next) {
    interrupt_poll();  // a safe point per statement
    r->names = nullptr;
  }
  for (qor_amode *m = qor_amode_list; m != nullptr; m = m->next)
    for (qor_mapping *i = m->mappings; i != nullptr; i = i->next) i->target_rows = nullptr;
  for (qor_space *s = qor_space_list; s != nullptr; s = s->next)
    for (qor_mapping *i = s->mappings; i != nullptr; i = i->next) i->target_rows = nullptr;
  for (qor_bus *b = qor_bus_list; b != nullptr; b = b->next)
    for (qor_mapping *list : {b->mappings, b->chips})
      for (qor_mapping *i = list; i != nullptr; i = i->next) i->target_rows = nullptr;
}

void *qor_alloc(u32 n) {
  if (n > ARENA_CHUNK_BYTES) return arena_new_block(n);
  if (arena_chunk == nullptr || ARENA_CHUNK_BYTES - arena_used < n) {
    arena_chunk = arena_new_block(ARENA_CHUNK_BYTES);
    arena_used = 0;
  }
  void *p = arena_chunk + arena_used;
  u64 rounded = (u64(n) + ARENA_ALIGN - 1) / ARENA_ALIGN * ARENA_ALIGN;
  arena_used = u32(std::min<u64>(ARENA_CHUNK_BYTES, arena_used + rounded));
  return p;
}

char *qor_alloc_text(const char *text) {
  if (text == nullptr) return nullptr;
  size_t len = std::strlen(text);
  if (len >= 0xFFFFFFFFu) qor_out_of_memory();
  char *copy = static_cast<char *>(qor_alloc(u32(len + 1)));
  std::memcpy(copy, text, len + 1);
  return copy;
}

void qor_out_of_memory() { alloc_fail(); }

// One arena copy of each distinct pair of contexts, found by its bytes.
static_assert(std::has_unique_object_representations_v<qor_section_xlat>);
static std::unordered_map<std::string_view, const qor_section_xlat *> xlat_pairs;
static const qor_section_xlat no_contexts{};

const qor_section_xlat *qor_section_xlat_of(const qor_section_xlat &pair) {
  std::string_view bytes(reinterpret_cast<const char *>(&pair), sizeof pair);
  auto at = xlat_pairs.find(bytes);
  if (at != xlat_pairs.end()) return at->second;
  auto *copy = static_cast<qor_section_xlat *>(qor_alloc(sizeof pair));
  *copy = pair;
  xlat_pairs.emplace(std::string_view(reinterpret_cast<const char *>(copy), sizeof *copy), copy);
  return copy;
}

const qor_section_xlat &qor_section_contexts(const qor_section *r) { return r->xlat ? *r->xlat : no_contexts; }

void qor_reset() {
  for (model_pool *p : {&amode_pool, &space_pool, &bus_pool, &chip_pool, &cluster_pool,
                        &section_pool, &loadmod_pool, &mapping_pool, &name_pool, &section_names_pool})
    pool_release(p);
  while (arena_blocks != nullptr) {
    arena_block *prev = arena_blocks->prev;
    std::free(arena_blocks);
    arena_blocks = prev;
  }
  arena_chunk = nullptr;
  arena_used = 0;
  qor_amode_list = nullptr;
  qor_space_list = nullptr;
  qor_bus_list = nullptr;
  qor_chip_list = nullptr;
  qor_cluster_list = nullptr;
  qor_section_list = nullptr;
  qor_loadmod_list = nullptr;
  names_tail.forget();
  parallel_tail.forget();
  amode_tail.forget();
  space_tail.forget();
  bus_tail.forget();
  chip_tail.forget();
  cluster_tail.forget();
  section_tail.forget();
  loadmod_tail.forget();
  mapping_tail.forget();
  amode_names.forget();
  space_names.forget();
  bus_names.forget();
  chip_names.forget();
  amode_order.forget();
  space_order.forget();
  bus_order.forget();
  mapping_order.forget();
  space_merge_order.clear();
  xlat_pairs.clear();
  qor_error_count = 0;
}

void qor_set_mode(u32 word) { qor_mode_word = word; }

static bool name_before(const char *a, const char *b) { return name_cmp(a, b) < 0; }

// Links chain (one record or more through next) at the end of *list.
template <class T> static void append_to(list_tail<T> *t, T **list, T *chain) {
  if (T *last = t->find(*list))
    last->next = chain;
  else
    *list = chain;
  t->find(*list);                          // the tail moves over the chain
}

// Inserts item after every record that item is not before (so records of an
// equal key keep their order of arrival); one that goes last is appended.
// In a sorted list the place comes from the order index, else from a walk;
// true when it was walked (in a list out of order the item may then stand
// before a record of its own key).
template <class T, class Key, class Less, class KeyOf, class Before>
static bool insert_sorted(list_tail<T> *t, order_index<T, Key, Less> *order, T **list, T *item, KeyOf key_of,
                          Before before) {
  T *last = t->find(*list);
  Key k = key_of(item);
  T *after = nullptr;
  if (last == nullptr || !before(item, last)) {
    bool tracked = order->in_step && order->head == *list;
    item->next = nullptr;
    append_to(t, list, item);
    if (tracked) order->placed(*list, item, k);
    return false;
  }
  bool walked = !order->position(*list, k, key_of, &after);
  if (!walked) {
    T **at = after ? &after->next : list;
    item->next = *at;
    *at = item;
    order->placed(*list, item, k);
  } else {
    T **at = list;
    while (!before(item, *at)) at = &(*at)->next;  // stops at last at the latest
    item->next = *at;
    *at = item;
  }
  t->head = *list;                         // the last record stays the last
  return walked;
}

// After an insert: the record joins the name index, or the index is made
// again once the insert was walked.
template <class T> static void name_added(name_index<T> *names, T *list, T *r, bool walked) {
  if (walked) names->stale();
  else names->added(list, r);
}

void qor_insert_amode(qor_amode *m) {
  bool walked = insert_sorted(&amode_tail, &amode_order, &qor_amode_list, m, name_key<qor_amode>,
                              [](const qor_amode *a, const qor_amode *b) { return name_before(a->name, b->name); });
  name_added(&amode_names, qor_amode_list, m, walked);
}

void qor_insert_space(qor_space *s) {
  bool walked = insert_sorted(&space_tail, &space_order, &qor_space_list, s, name_key<qor_space>,
                              [](const qor_space *a, const qor_space *b) { return name_before(a->name, b->name); });
  name_added(&space_names, qor_space_list, s, walked);
}

void qor_insert_bus(qor_bus *b) {
  bool walked = insert_sorted(&bus_tail, &bus_order, &qor_bus_list, b, name_key<qor_bus>,
                              [](const qor_bus *x, const qor_bus *y) { return name_before(x->name, y->name); });
  name_added(&bus_names, qor_bus_list, b, walked);
}

void qor_append_bus(qor_bus *b) {
  b->next = nullptr;
  append_to(&bus_tail, &qor_bus_list, b);
  bus_names.added(qor_bus_list, b);
}

qor_amode *qor_amode_named(const char *name) { return amode_names.find(qor_amode_list, name); }

qor_space *qor_space_named(const char *name) { return space_names.find(qor_space_list, name); }

qor_bus *qor_bus_named(const char *name) { return bus_names.find(qor_bus_list, name); }

qor_chip *qor_chip_named(const char *name) { return chip_names.find(qor_chip_list, name); }

void qor_append_chip(qor_chip *c) {
  c->next = nullptr;
  append_to(&chip_tail, &qor_chip_list, c);
  chip_names.added(qor_chip_list, c);
}

void qor_append_cluster(qor_cluster *chain) { append_to(&cluster_tail, &qor_cluster_list, chain); }

void qor_append_section(qor_section *chain) { append_to(&section_tail, &qor_section_list, chain); }

void qor_append_loadmod(qor_loadmod *l) {
  l->next = nullptr;
  append_to(&loadmod_tail, &qor_loadmod_list, l);
}

void qor_insert_mapping(qor_mapping **list, qor_mapping *item) {
  insert_sorted(&mapping_tail, &mapping_order, list, item, source_key, [](const qor_mapping *a, const qor_mapping *b) {
    return i3e_num_lt(nullptr, &a->src, &b->src) != 0;
  });
}

// Each item goes after the last record of a smaller address, found by the
// index, or right after the item before it when that has its address.
void qor_merge_space_mappings(qor_space *s, qor_mapping *items) {
  auto &order = space_merge_order[s];
  qor_mapping *prev = nullptr;
  while (items != nullptr) {
    qor_mapping *item = items;
    items = items->next;
    qor_mapping **at;
    if (prev != nullptr && !number_less()(prev->src, item->src)) {
      at = &prev->next;
    } else {
      qor_mapping *after = order.before(s->mappings, item->src, source_key);
      at = after ? &after->next : &s->mappings;
    }
    item->next = *at;
    *at = item;
    if (item->next == nullptr || number_less()(item->src, item->next->src)) order.placed(s->mappings, item, item->src);
    order.head = s->mappings;
    prev = item;
  }
}

void qor_append_mapping(qor_mapping **list, qor_mapping *item) {
  item->next = nullptr;
  append_to(&mapping_tail, list, item);
}

qor_name_node *qor_append_names(qor_name_node *list, qor_name_node *row) {
  append_to(&names_tail, &list, row);
  return list;
}

qor_name_node *qor_append_parallel(qor_name_node *row, qor_name_node *name) {
  parallel_tail.find(row)->next_parallel = name;
  parallel_tail.find(row);
  return row;
}

int qor_chip_set_size(qor_chip *c, const I3E_NUMBER *size) {
  int len = size->kind == I3E_NUM_SHORT ? 1 : size->kind & 15;
  if (size->kind < I3E_NUM_KIND || len > 8) len = 0;
  for (int i = 8 - len; i < 4; i++)
    if (size->value[i] != 0) return -1;
  c->size = i3e_num_get_ulong(size);
  return 0;
}

int qor_section_kind(const qor_section *r) {
  u32 f = r->flags;
  if (!(f & QOR_SF_SPECIAL)) return QOR_SK_SECTION;
  if (f & QOR_SF_FIXED) return QOR_SK_FIXED;
  if (f & QOR_SF_GAP) return QOR_SK_GAP;
  if (f & QOR_SF_RESERVED_ADDR) return QOR_SK_RESERVED;
  if (f & QOR_SF_ASSERT) return QOR_SK_ASSERT;
  if (f & QOR_SF_CONTIGUOUS) return QOR_SK_CONTIGUOUS;
  if (f & QOR_SF_OVERLAY) return QOR_SK_OVERLAY;
  return QOR_SK_LABEL;
}
