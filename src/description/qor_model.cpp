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

#include "support/alloc.h"
#include "support/bpool.h"
#include "support/interrupt.h"

// Records per chunk handed to bpool_init each time a kind's pool is set up again.
constexpr u32 POOL_CHUNK_RECORDS = 10;
// Size of a shared arena chunk; a request larger than this gets a block of its own in qor_alloc.
constexpr u32 ARENA_CHUNK_BYTES = 1024;
// Each arena block starts with a header of this many bytes, so the payload after it keeps the
// strictest alignment, and qor_alloc rounds every request up to a multiple of it.
constexpr u32 ARENA_ALIGN = alignof(std::max_align_t);

namespace {

// A null name keys as the empty string, so unnamed records sort before every named one in the
// order indexes.
template <class T> std::string_view name_key(const T *r) { return r->name ? r->name : ""; }
const I3E_NUMBER &source_key(const qor_mapping *i) { return i->src; }

} // namespace

qor_model_state qor_model;

static void pool_out_of_memory(void *) { qor_out_of_memory(); }

// The pool is set up whenever its live count is 0, both on first use and after pool_give released
// it. A null from the allocator also ends in qor_out_of_memory. The record is zeroed by
// value-initialisation before it is returned, so callers only set fields that differ from zero.
template <class T> static T *pool_take(qor_model_pool *p) {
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

// Null, or a pool with no live records, is ignored. Giving back the last live record frees every
// chunk, and the next pool_take sets the pool up again.
template <class T> static void pool_give(qor_model_pool *p, T *rec) {
  if (rec == nullptr || p->live == 0) return;
  bpool_free(&p->pool, rec);
  if (--p->live == 0) bpool_free_all(&p->pool);
}

// Frees the chunks whatever records are still live, so every record of the kind goes at once; live
// becomes 0 so the next pool_take starts over.
static void pool_release(qor_model_pool *p) {
  if (p->live != 0) bpool_free_all(&p->pool);
  p->live = 0;
}

// Without a create hook a record's client stays null, and call_free then skips it.
static void *call_create(qor_create_fn create) { return create ? create() : nullptr; }

static void call_free(qor_free_fn free, void *client) {
  if (free && client) free(client);
}

// The number gets kind I3E_NUM_KIND with all value bytes zero.
static void set_absent(I3E_NUMBER *n) { *n = I3E_NUMBER{I3E_NUM_KIND, {}}; }

// The bytes of a new arena block.
static unsigned char *arena_new_block(u64 bytes) {
  // The header holds only the prev link; blocks form a newest-first chain that qor_model_reset
  // walks and frees.
  void *raw = alloc_bytes(ARENA_ALIGN + bytes);
  qor_arena_block *b = static_cast<qor_arena_block *>(raw);
  b->prev = qor_model.arena_blocks;
  qor_model.arena_blocks = b;
  return static_cast<unsigned char *>(raw) + ARENA_ALIGN;
}

// Null names compare as "", matching name_key.
static int name_cmp(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : ""); }

void qor_set_chip_hooks(qor_create_fn create, qor_free_fn free) {
  qor_model.qor_chip_create = create;
  qor_model.qor_chip_free = free;
}

void qor_set_cluster_hooks(qor_create_fn create, qor_free_fn free) {
  qor_model.qor_cluster_create = create;
  qor_model.qor_cluster_free = free;
}

void qor_set_loadmod_hooks(qor_create_fn create, qor_free_fn free) {
  qor_model.qor_loadmod_create = create;
  qor_model.qor_loadmod_free = free;
}

qor_amode *qor_new_amode() {
  qor_amode *m = pool_take<qor_amode>(&qor_model.amode_pool);
  m->mau = 8;
  return m;
}

qor_space *qor_new_space() {
  qor_space *s = pool_take<qor_space>(&qor_model.space_pool);
  s->mau = 8;
  return s;
}

qor_bus *qor_new_bus() {
  qor_bus *b = pool_take<qor_bus>(&qor_model.bus_pool);
  b->width = 8;
  return b;
}

qor_chip *qor_new_chip() {
  qor_chip *c = pool_take<qor_chip>(&qor_model.chip_pool);
  c->mau = 8;
  c->client = call_create(qor_model.qor_chip_create);
  return c;
}

qor_cluster *qor_new_cluster(u32 kind) {
  qor_cluster *k = pool_take<qor_cluster>(&qor_model.cluster_pool);
  k->kind = kind;
  k->client = call_create(qor_model.qor_cluster_create);
  return k;
}

// allowed and and_mask start with every bit set, so the AND step of the attribute masks keeps
// every bit until a statement narrows them. The whole record is overwritten, including client and
// names.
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
  qor_section *r = pool_take<qor_section>(&qor_model.section_pool);
  qor_section_defaults(r);
  // The client is made after the defaults, which would otherwise zero it.
  r->client = call_create(qor_model.qor_section_create);
  return r;
}

qor_loadmod *qor_new_loadmod() {
  qor_loadmod *l = pool_take<qor_loadmod>(&qor_model.loadmod_pool);
  // The start label is copied into the arena, so a later qor_set_start_label does not change
  // existing load modules; a null label gives a null start.
  l->start = qor_alloc_text(qor_model.qor_start_label);
  l->client = call_create(qor_model.qor_loadmod_create);
  return l;
}

qor_mapping *qor_new_mapping() { return pool_take<qor_mapping>(&qor_model.mapping_pool); }
// The count of mapping records taken and not yet given back, across every list.
u32 qor_mapping_count() { return qor_model.mapping_pool.live; }

qor_name_node *qor_new_name_node() { return pool_take<qor_name_node>(&qor_model.name_pool); }

// Made on first request and kept on the record; later calls return the same record until
// qor_free_name_nodes clears it.
qor_section_names *qor_section_names_of(qor_section *r) {
  if (!r->names) r->names = pool_take<qor_section_names>(&qor_model.section_names_pool);
  return r->names;
}

// Readers of a record without a names record see one shared empty record, so reading never creates
// one.
const qor_section_names &qor_section_noted(const qor_section *r) {
  static const qor_section_names none{};
  return r->names ? *r->names : none;
}

// The record leaves the tail cache, name index and order index before it goes back to the pool, so
// no index keeps a pointer to a record that pool_take may hand out again.
void qor_free_amode(qor_amode *m) {
  qor_model.amode_tail.forget_if(m);
  qor_model.amode_names.drop(m);
  qor_model.amode_order.drop(m, name_key(m));
  pool_give(&qor_model.amode_pool, m);
}

void qor_free_space(qor_space *s) {
  if (s == nullptr) return;
  // next is read before each item is freed, since a freed item can be reused and its next
  // overwritten.
  for (qor_mapping *i = s->mappings, *next; i != nullptr; i = next) {
    next = i->next;
    qor_free_mapping(i);
  }
  qor_model.space_tail.forget_if(s);
  qor_model.space_names.drop(s);
  qor_model.space_order.drop(s, name_key(s));
  // The per-space merge index is dropped with the space, so a recycled space record starts with an
  // empty one.
  qor_model.space_merge_order.erase(s);
  pool_give(&qor_model.space_pool, s);
}

void qor_free_bus(qor_bus *b) {
  if (b == nullptr) return;
  // A bus owns two mapping lists, and both are freed.
  for (qor_mapping *list : {b->mappings, b->chips}) {
    for (qor_mapping *i = list, *next; i != nullptr; i = next) {
      next = i->next;
      qor_free_mapping(i);
    }
  }
  qor_model.bus_tail.forget_if(b);
  qor_model.bus_names.drop(b);
  qor_model.bus_order.drop(b, name_key(b));
  pool_give(&qor_model.bus_pool, b);
}

void qor_free_chip(qor_chip *c) {
  if (c == nullptr) return;
  call_free(qor_model.qor_chip_free, c->client);
  qor_model.chip_tail.forget_if(c);
  qor_model.chip_names.drop(c);
  pool_give(&qor_model.chip_pool, c);
}

void qor_free_cluster(qor_cluster *k) {
  if (k == nullptr) return;
  call_free(qor_model.qor_cluster_free, k->client);
  qor_model.cluster_tail.forget_if(k);
  pool_give(&qor_model.cluster_pool, k);
}

void qor_free_section(qor_section *r) {
  if (r == nullptr) return;
  call_free(qor_model.qor_section_free, r->client);
  qor_model.section_tail.forget_if(r);
  pool_give(&qor_model.section_pool, r);
}

void qor_free_loadmod(qor_loadmod *l) {
  if (l == nullptr) return;
  call_free(qor_model.qor_loadmod_free, l->client);
  qor_model.loadmod_tail.forget_if(l);
  pool_give(&qor_model.loadmod_pool, l);
}

void qor_free_mapping(qor_mapping *i) {
  qor_model.mapping_tail.forget_if(i);
  // The order index only tracks mappings while it is in step, so it is only told of the drop then.
  if (qor_model.mapping_order.in_step) qor_model.mapping_order.drop(i, i->src);
  pool_give(&qor_model.mapping_pool, i);
}

void qor_free_name_node(qor_name_node *n) {
  qor_model.names_tail.forget_if(n);
  qor_model.parallel_tail.forget_if(n);
  pool_give(&qor_model.name_pool, n);
}

// The rows that clusters, sections and mapping items still point at go with
// the pool, so those fields are cleared rather than left dangling.
void qor_free_name_nodes() {
  // Both pools go whatever their live counts, and the two tail caches are forgotten because they
  // may point into the freed rows.
  pool_release(&qor_model.name_pool);
  pool_release(&qor_model.section_names_pool);
  qor_model.names_tail.forget();
  qor_model.parallel_tail.forget();
  for (qor_cluster *k = qor_model.qor_cluster_list; k != nullptr; k = k->next) k->amode_rows = nullptr;
  for (qor_section *r = qor_model.qor_section_list; r != nullptr; r = r->next) {
    interrupt_poll();  // a safe point per statement
    r->names = nullptr;
  }
  for (qor_amode *m = qor_model.qor_amode_list; m != nullptr; m = m->next)
    for (qor_mapping *i = m->mappings; i != nullptr; i = i->next) i->target_rows = nullptr;
  for (qor_space *s = qor_model.qor_space_list; s != nullptr; s = s->next)
    for (qor_mapping *i = s->mappings; i != nullptr; i = i->next) i->target_rows = nullptr;
  for (qor_bus *b = qor_model.qor_bus_list; b != nullptr; b = b->next)
    for (qor_mapping *list : {b->mappings, b->chips})
      for (qor_mapping *i = list; i != nullptr; i = i->next) i->target_rows = nullptr;
}

// Bump allocation: the fit test uses the raw size, and only the advance is rounded, with used
// capped at the chunk size. For example, with an alignment of 16, used 1000 and n 30 leave 24
// bytes, so a new chunk starts; used 992 and n 30 fits, and used becomes 1024. Arena memory is
// only given back by qor_model_reset.
void *qor_alloc(u32 n) {
  if (n > ARENA_CHUNK_BYTES) return arena_new_block(n);
  if (qor_model.arena_chunk == nullptr || ARENA_CHUNK_BYTES - qor_model.arena_used < n) {
    qor_model.arena_chunk = arena_new_block(ARENA_CHUNK_BYTES);
    qor_model.arena_used = 0;
  }
  void *p = qor_model.arena_chunk + qor_model.arena_used;
  u64 rounded = (u64(n) + ARENA_ALIGN - 1) / ARENA_ALIGN * ARENA_ALIGN;
  qor_model.arena_used = u32(std::min<u64>(ARENA_CHUNK_BYTES, qor_model.arena_used + rounded));
  return p;
}

char *qor_alloc_text(const char *text) {
  if (text == nullptr) return nullptr;
  size_t len = std::strlen(text);
  // The copy needs len + 1 bytes as a u32, so a longer text goes to qor_out_of_memory.
  if (len >= 0xFFFFFFFFu) qor_out_of_memory();
  char *copy = static_cast<char *>(qor_alloc(u32(len + 1)));
  std::memcpy(copy, text, len + 1);
  return copy;
}

void qor_out_of_memory() { alloc_fail(); }

// One arena copy of each distinct pair of contexts, found by its bytes.
static_assert(std::has_unique_object_representations_v<qor_section_xlat>);
// Shared all-zero pair for records whose xlat is null.
static const qor_section_xlat no_contexts{};

// Equal pairs give the same pointer, so contexts can be compared by address. Keying by raw bytes
// relies on the static_assert above: the type has no padding, so equal values have equal bytes.
const qor_section_xlat *qor_section_xlat_of(const qor_section_xlat &pair) {
  std::string_view bytes(reinterpret_cast<const char *>(&pair), sizeof pair);
  auto at = qor_model.xlat_pairs.find(bytes);
  if (at != qor_model.xlat_pairs.end()) return at->second;
  auto *copy = static_cast<qor_section_xlat *>(qor_alloc(sizeof pair));
  *copy = pair;
  // The key views the arena copy, not the caller's pair, so it stays valid for as long as the map
  // does.
  qor_model.xlat_pairs.emplace(std::string_view(reinterpret_cast<const char *>(copy), sizeof *copy), copy);
  return copy;
}

const qor_section_xlat &qor_section_contexts(const qor_section *r) { return r->xlat ? *r->xlat : no_contexts; }

// The client data of the records on the lists go back to whoever made them,
// through the free call-backs, before the pools go.
static void free_clients(const qor_model_state &m) {
  for (qor_chip *c = m.qor_chip_list; c != nullptr; c = c->next) call_free(m.qor_chip_free, c->client);
  for (qor_cluster *k = m.qor_cluster_list; k != nullptr; k = k->next) call_free(m.qor_cluster_free, k->client);
  for (qor_section *r = m.qor_section_list; r != nullptr; r = r->next) call_free(m.qor_section_free, r->client);
  for (qor_loadmod *l = m.qor_loadmod_list; l != nullptr; l = l->next) call_free(m.qor_loadmod_free, l->client);
}

// Clients go first, while the lists can still be walked; then the pools and arena blocks. The
// final value-reset also clears the hooks, start label, mode word and every index.
void qor_model_reset() {
  qor_model_state &m = qor_model;
  free_clients(m);
  for (qor_model_pool *p : {&m.amode_pool, &m.space_pool, &m.bus_pool, &m.chip_pool, &m.cluster_pool,
                            &m.section_pool, &m.loadmod_pool, &m.mapping_pool, &m.name_pool, &m.section_names_pool})
    pool_release(p);
  while (qor_arena_block *b = m.arena_blocks) {
    m.arena_blocks = b->prev;
    std::free(b);
  }
  m = {};
}

// The pointer is stored, not copied; qor_new_loadmod makes the copy.
void qor_set_start_label(const char *label) { qor_model.qor_start_label = label; }

void qor_set_mapping_record_limit(u32 limit) { qor_model.mapping_record_limit = limit; }

void qor_set_mode(u32 word) { qor_model.qor_mode_word = word; }

static bool name_before(const char *a, const char *b) { return name_cmp(a, b) < 0; }

// Links chain (one record or more through next) at the end of *list.
template <class T> static void append_to(qor_list_tail<T> *t, T **list, T *chain) {
  // find returns the cached last record of the list, or null when the list is empty.
  if (T *last = t->find(*list))
    last->next = chain;
  else
    *list = chain;
  // The second find moves the cached tail over the appended chain, which may be longer than one
  // record.
  t->find(*list);                          // the tail moves over the chain
}

// Inserts item after every record that item is not before (so records of an
// equal key keep their order of arrival); one that goes last is appended.
// In a sorted list the place comes from the order index, else from a walk;
// true when it was walked (in a list out of order the item may then stand
// before a record of its own key).
template <class T, class Key, class Less, class KeyOf, class Before>
static bool insert_sorted(qor_list_tail<T> *t, qor_order_index<T, Key, Less> *order, T **list, T *item, KeyOf key_of,
                          Before before) {
  T *last = t->find(*list);
  Key k = key_of(item);
  T *after = nullptr;
  // An item that is not before the last record is appended, which keeps equal keys in arrival
  // order. The order index records it only when it is in step and follows this same list.
  if (last == nullptr || !before(item, last)) {
    bool tracked = order->in_step && order->head == *list;
    item->next = nullptr;
    append_to(t, list, item);
    if (tracked) order->placed(*list, item, k);
    return false;
  }
  // position fails when the index cannot place the key; the list is then walked from the head.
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
  // The item went before the last record, so the tail stays valid and only the head is refreshed.
  t->head = *list;                         // the last record stays the last
  return walked;
}

// After an insert: the record joins the name index, or the index is made
// again once the insert was walked.
template <class T> static void name_added(qor_name_index<T> *names, T *list, T *r, bool walked) {
  // A walked insert may stand out of order, so the name index is rebuilt on its next use rather
  // than updated.
  if (walked) names->stale();
  else names->added(list, r);
}

void qor_insert_amode(qor_amode *m) {
  qor_model_state &q = qor_model;
  bool walked = insert_sorted(&q.amode_tail, &q.amode_order, &q.qor_amode_list, m, name_key<qor_amode>,
                              [](const qor_amode *a, const qor_amode *b) { return name_before(a->name, b->name); });
  name_added(&q.amode_names, q.qor_amode_list, m, walked);
}

void qor_insert_space(qor_space *s) {
  qor_model_state &q = qor_model;
  bool walked = insert_sorted(&q.space_tail, &q.space_order, &q.qor_space_list, s, name_key<qor_space>,
                              [](const qor_space *a, const qor_space *b) { return name_before(a->name, b->name); });
  name_added(&q.space_names, q.qor_space_list, s, walked);
}

void qor_insert_bus(qor_bus *b) {
  qor_model_state &q = qor_model;
  bool walked = insert_sorted(&q.bus_tail, &q.bus_order, &q.qor_bus_list, b, name_key<qor_bus>,
                              [](const qor_bus *x, const qor_bus *y) { return name_before(x->name, y->name); });
  name_added(&q.bus_names, q.qor_bus_list, b, walked);
}

void qor_append_bus(qor_bus *b) {
  b->next = nullptr;
  // Appended without sorting; only the name index learns of the bus, not the order index.
  append_to(&qor_model.bus_tail, &qor_model.qor_bus_list, b);
  qor_model.bus_names.added(qor_model.qor_bus_list, b);
}

qor_amode *qor_amode_named(const char *name) { return qor_model.amode_names.find(qor_model.qor_amode_list, name); }

qor_space *qor_space_named(const char *name) { return qor_model.space_names.find(qor_model.qor_space_list, name); }

qor_bus *qor_bus_named(const char *name) { return qor_model.bus_names.find(qor_model.qor_bus_list, name); }

qor_chip *qor_chip_named(const char *name) { return qor_model.chip_names.find(qor_model.qor_chip_list, name); }

void qor_append_chip(qor_chip *c) {
  c->next = nullptr;
  append_to(&qor_model.chip_tail, &qor_model.qor_chip_list, c);
  qor_model.chip_names.added(qor_model.qor_chip_list, c);
}

// The chain keeps its own next links, so any number of clusters join in one call.
void qor_append_cluster(qor_cluster *chain) {
  append_to(&qor_model.cluster_tail, &qor_model.qor_cluster_list, chain);
}

void qor_append_section(qor_section *chain) {
  append_to(&qor_model.section_tail, &qor_model.qor_section_list, chain);
}

void qor_append_loadmod(qor_loadmod *l) {
  l->next = nullptr;
  append_to(&qor_model.loadmod_tail, &qor_model.qor_loadmod_list, l);
}

void qor_insert_mapping(qor_mapping **list, qor_mapping *item) {
  insert_sorted(&qor_model.mapping_tail, &qor_model.mapping_order, list, item, source_key,
                [](const qor_mapping *a, const qor_mapping *b) { return i3e_num_lt(nullptr, &a->src, &b->src) != 0; });
}

// Each item goes after the last record of a smaller address, found by the
// index, or right after the item before it when that has its address.
void qor_merge_space_mappings(qor_space *s, qor_mapping *items) {
  // operator[] makes an empty merge index for a space on first use.
  auto &order = qor_model.space_merge_order[s];
  qor_mapping *prev = nullptr;
  while (items != nullptr) {
    qor_mapping *item = items;
    items = items->next;
    qor_mapping **at;
    // When the previous item's address is not below this one's, the item goes right after it, so a
    // run of equal addresses keeps its arrival order without a lookup.
    if (prev != nullptr && !qor_number_less()(prev->src, item->src)) {
      at = &prev->next;
    } else {
      qor_mapping *after = order.before(s->mappings, item->src, source_key);
      at = after ? &after->next : &s->mappings;
    }
    item->next = *at;
    *at = item;
    // The index is told of an item only when it is the last of its address, so it always points at
    // the last record of each address.
    if (item->next == nullptr || qor_number_less()(item->src, item->next->src)) order.placed(s->mappings, item, item->src);
    // An insert at the front changes the list head, which the index must follow.
    order.head = s->mappings;
    prev = item;
  }
}

void qor_append_mapping(qor_mapping **list, qor_mapping *item) {
  item->next = nullptr;
  append_to(&qor_model.mapping_tail, list, item);
}

// The head is returned, so appending to a null list makes row the head.
qor_name_node *qor_append_names(qor_name_node *list, qor_name_node *row) {
  append_to(&qor_model.names_tail, &list, row);
  return list;
}

qor_name_node *qor_append_parallel(qor_name_node *row, qor_name_node *name) {
  // As in append_to, the first find gives the cached end of row's parallel chain and the second
  // moves the cache over the new name.
  qor_model.parallel_tail.find(row)->next_parallel = name;
  qor_model.parallel_tail.find(row);
  return row;
}

int qor_chip_set_size(qor_chip *c, const I3E_NUMBER *size) {
  // len counts value bytes: 1 for a short number, else the low four bits of the kind; a kind below
  // I3E_NUM_KIND or a len above 8 counts 0.
  int len = size->kind == I3E_NUM_SHORT ? 1 : size->kind & 15;
  if (size->kind < I3E_NUM_KIND || len > 8) len = 0;
  // Bytes value[8 - len] to value[3] must be zero; for len 4 or less nothing is checked, for len 6
  // value[2] and value[3] are. A non-zero one returns -1 and leaves size unchanged.
  for (int i = 8 - len; i < 4; i++)
    if (size->value[i] != 0) return -1;
  c->size = i3e_num_get_ulong(size);
  return 0;
}

int qor_section_kind(const qor_section *r) {
  u32 f = r->flags;
  // Without the special flag it is a plain section; otherwise the first set flag in this order
  // decides, so special, gap and overlay together give QOR_SK_GAP, and none of them gives
  // QOR_SK_LABEL.
  if (!(f & QOR_SF_SPECIAL)) return QOR_SK_SECTION;
  if (f & QOR_SF_FIXED) return QOR_SK_FIXED;
  if (f & QOR_SF_GAP) return QOR_SK_GAP;
  if (f & QOR_SF_RESERVED_ADDR) return QOR_SK_RESERVED;
  if (f & QOR_SF_ASSERT) return QOR_SK_ASSERT;
  if (f & QOR_SF_CONTIGUOUS) return QOR_SK_CONTIGUOUS;
  if (f & QOR_SF_OVERLAY) return QOR_SK_OVERLAY;
  return QOR_SK_LABEL;
}
