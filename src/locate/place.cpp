/*
 * Placement records and the placement list. One record per section of the
 * run; the records of one statement form its group, and copies of a
 * statement that share its number share its group. Groups of numbered
 * statements are found by number, the others through the statement's
 * client word, which links the statement to the group it made for as long
 * as the list lives. Pseudo sections stand for reserved areas at an
 * address, assertions and nested blocks.
 */
#include "locate/place.h"

#include <cstdlib>
#include <cstring>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "locate/write_back.h"
#include "run/file_rec.h"
#include "sections/qd_group.h"
#include "sections/qd_sect.h"
#include "support/alloc.h"
#include "support/interrupt.h"
#include "support/sort.h"
#include "support/strbuf.h"

const char *const place_reserved_name = "<reserved>";
const char *const place_assert_name = "assert";
const char *const place_nested_name = "nested block";

static constexpr u32 NESTED_BLOCK_SIZE = 8;   // until the block is placed
static constexpr u32 CLUSTER_LIST_ROOM = 24;

// ---- pseudo sections ----

static qor_amode *lowest_start_amode(const qor_cluster *k) {
  qor_amode *best = nullptr;
  i64 lowest = 0;
  for (u16 i = 0; i < k->amode_count; i++) {
    qor_amode *m = qor_amode_by_index(k->amodes[i]);
    const I3E_NUMBER *start = m ? qor_amode_start(m) : nullptr;
    i64 v = start ? qor_num_value(start) : 0;
    if (m && (!best || v < lowest)) best = m, lowest = v;
  }
  return best;
}

static VECTOR *cluster_list(qor_cluster *k) {
  auto *u = static_cast<cluster_udata *>(k->client);
  if (!u->members) u->members = vec_create(CLUSTER_LIST_ROOM);
  return u->members;
}

// A section of one process bound to st, in mode's MAU.
static sect *pseudo_section(qor_section *st, const char *name, qor_amode *mode) {
  sect *s = sect_new(1);
  s->name = alloc_text(name);
  s->descr = st;
  if (mode) {
    s->amode = qor_amode_index(mode);
    s->mau = qor_amode_mau(mode);
  }
  return s;
}

static void make_absolute(sect *s, const qor_section *st) {
  s->flags |= SECT_ABSOLUTE;
  if (const I3E_NUMBER *a = qor_section_addr(st)) s->addr[0] = *a;
}

void place_make_pseudo_sections() {
  for (qor_section *st = qor_first_section(); st; st = qor_next_section(st)) {
    interrupt_poll();  // a safe point per statement
    int kind = qor_section_kind(st);
    if (kind != QOR_SK_RESERVED && kind != QOR_SK_ASSERT && kind != QOR_SK_CONTIGUOUS) continue;
    qor_cluster *k = qor_section_cluster(st);
    if (!k || !k->client) continue;  // no section list to hold it
    sect *s;
    if (kind == QOR_SK_RESERVED) {
      s = pseudo_section(st, place_reserved_name, qor_section_amode(st));
      make_absolute(s, st);
      s->flags &= ~SECT_PER_PROCESS;
      u32 length = 0;
      qor_section_length(st, &length);
      s->size = length;
      s->type = qor_section_attr(st);
      vec_insert(cluster_list(k), 0, s);
      continue;
    }
    if (kind == QOR_SK_ASSERT) {
      s = pseudo_section(st, place_assert_name, qor_section_amode(st));
    } else {
      s = pseudo_section(st, place_nested_name, lowest_start_amode(k));
      s->size = NESTED_BLOCK_SIZE;
      s->type = qor_cluster_attr(k);
      if (qor_section_addr(st) && qor_number_present(qor_section_addr(st))) make_absolute(s, st);
    }
    vec_append(cluster_list(k), s);
  }
}

// ---- the list and its groups ----

static u64 mode_total(const qor_amode *m, const amode_set *set);
static const qor_amode *statement_amode(const sect *s);

place_group *placelist_group_of(const qor_section *st) {
  return st ? static_cast<place_group *>(st->client) : nullptr;
}

static place_group *group_for(placelist *list, qor_section *st) {
  u32 number = qor_section_index(st);
  bool numbered = number != QOR_NO_INDEX;
  if (numbered && number >= list->by_number.size()) list->by_number.resize(size_t(number) + 1, nullptr);
  place_group *g = numbered ? list->by_number[number] : placelist_group_of(st);
  if (g) return g;
  g = list->group_store.make(place_group{st, number, vec_create(1)});
  list->groups.push_back(g);
  if (numbered) list->by_number[number] = g;
  st->client = g;
  return g;
}

static place *fill(place *r, sect *s, amode_entry *e);

place *placelist_add(placelist *list, sect *s, amode_entry *e) {
  place *r = fill(list->record_store.make(), s, e);
  list->records.push_back(r);
  r->estimate = mode_total(statement_amode(r->section), list->amodes);
  r->has_total = true;
  if (qor_section *st = r->section->descr) vec_append(group_for(list, st)->members, r);
  return r;
}

placelist *placelist_build(const amode_set *amodes) {
  place_make_pseudo_sections();
  placelist *list = new placelist{amodes, {}, {}, {}, {}, {}};
  for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) {
    if (k->kind != QOR_CK_CLUSTER || !k->client) continue;
    VECTOR *members = static_cast<cluster_udata *>(k->client)->members;
    for (u32 i = 0; i < vec_count(members); i++) {
      interrupt_poll();  // a safe point per section
      sect *s = vec_at<sect>(members, i);
      qor_amode *mode = qor_amode_by_index(s->amode);  // 0 is a mode when the description has one
      placelist_add(list, s, amode_set_find(amodes, mode));
    }
  }
  return list;
}

void placelist_free(placelist *list) {
  if (!list) return;
  for (place_group *g : list->groups) {
    interrupt_poll();  // a safe point per group, and per block of records below
    if (g->statement->client == g) g->statement->client = nullptr;
    vec_destroy(g->members);
  }
  list->record_store.release(interrupt_poll);
  list->group_store.release(interrupt_poll);
  delete list;
}

// ---- records ----

// A length that the description gives (stack, heap, user and reserved
// areas) is a signed 32-bit value counted by its magnitude: a stack of
// negative length grows down. Every other size is the module's own, an
// unsigned count: one of 0x80000000 or more is that large.
static u64 section_size(const sect *s) {
  bool signed_length = (s->flags & (SECT_STACK | SECT_HEAP | SECT_USER)) ||
                       (s->descr && qor_section_kind(s->descr) == QOR_SK_RESERVED);
  i32 size = i32(s->size);
  return signed_length && size < 0 ? u64(0) - u64(i64(size)) : u64(s->size);
}

place *place_new(sect *s, amode_entry *e) { return fill(new place{}, s, e); }

// A fresh record made the record of section s.
static place *fill(place *r, sect *s, amode_entry *e) {
  r->section = s;
  r->needs_memory = 1;
  r->amode = e;
  if (e && s->mau < e->mau) place_convert_mau(s, e->mau);
  r->size = section_size(s);
  r->kind = (s->type & SECT_TYPE_R)   ? MEM_KIND_READ_ONLY
            : (s->type & SECT_TYPE_W) ? MEM_KIND_WRITABLE
                                      : MEM_KIND_ANY;
  r->align_offset = s->odd == 1 ? 1 : 0;
  i32 bit = s->bit_off ? s->bit_off[0] : 0;
  if (s->flags & SECT_NOT_ALLOCATED) {
    r->needs_memory = 0;
    r->address = bitaddr{0, bit, s->mau};
    r->kind = MEM_KIND_ANY;
    r->cls = PLACE_CLASS_NO_MEMORY;
  } else if (s->flags & SECT_ABSOLUTE) {
    r->fixed = 1;
    i32 mau = e && e->space_mau ? e->space_mau : s->mau;
    r->address = bitaddr{s->addr ? u64(qor_num_value(&s->addr[0])) : 0, bit, mau};
    r->kind = MEM_KIND_ANY;
    if (s->descr && qor_section_kind(s->descr) == QOR_SK_RESERVED) r->cls = PLACE_CLASS_RESERVED;
    else r->cls = (s->flags & SECT_INIT_OVERLAY) ? PLACE_CLASS_OVERLAY : PLACE_CLASS_ABSOLUTE;
  } else {
    r->cls = PLACE_CLASS_FREE;
  }
  return r;
}

void place_free(place *r) {
  delete r;
}

void place_set_located(place *r, const memory_graph_node *node, bitaddr address) {
  r->located = 1;
  r->address = address;
  if (node) memory_graph_map_address(node, address, &r->mapped);
  else r->mapped = address;
}

void place_release(place *r) {
  r->located = 0;
  for (const place_range &w : r->reserves) chip_range_release(w.chip, place_range_low(w), place_range_high(w), r);
  if (place_size_from_description(r)) r->size = section_size(r->section);
  r->reserves.clear();
}

bitaddr place_mapped_address(const place *r) {
  if (!r->located) return addr_make(0, r->amode ? r->amode->space_mau : 8);
  bitaddr m = r->mapped;
  for (const place *g = r->group; g && g->located; g = g->group)
    m = addr_add(m, addr_convert_mau(g->mapped, m.mau));
  return m;
}

bitaddr place_end_address(const place *r) {
  return r->located ? place_end_from(r, place_mapped_address(r)) : addr_make(0, 8);
}

bitaddr place_end_from(const place *r, bitaddr start) {
  i32 mode_mau = r->amode ? r->amode->mau : addr_mau(r->section->mau);
  if (start.mau == 0) start.mau = mode_mau;
  return addr_add(start, addr_convert_mau(addr_make(r->size, mode_mau), start.mau));
}

// ---- order and estimates ----

static const place *read_section(const place *r);

static int type_key(const place *r) {
  u16 type = r->section->type;
  return (type & SECT_TYPE_P) ? 2 : (type & SECT_TYPE_N) ? 0 : 1;
}

template <class T> static int order(T a, T b) { return a < b ? -1 : a > b ? 1 : 0; }

namespace {

// What the record order reads of a record and its section: the estimate,
// then in one number the type, whether the description sizes it and, when
// it does not, the alignment (larger first) and the size; then the name.
struct order_key {
  u64 estimate;
  u64 rank;
  const char *name;
  place *record;  // in a sort: the record the key was read from
};

constexpr u64 RANK_OPEN = u64(1) << 40;

order_key key_of(const place *r) {
  u64 rank = u64(type_key(r)) << 41;
  if (place_size_from_description(r)) rank |= RANK_OPEN;
  else rank |= u64(63 - read_section(r)->alignment_log) << 32 | (u32(r->section->size) ^ 0x80000000u);
  return order_key{place_estimate(r), rank, r->section->name, nullptr};
}

int compare_keys(const order_key &a, const order_key &b) {
  if (int c = order(a.estimate, b.estimate)) return c;
  if (int c = order(a.rank, b.rank)) return c;
  if (a.rank & RANK_OPEN) return 0;  // both sized by the description: they keep their order
  if (!a.name || !b.name) return 0;
  int c = std::strcmp(a.name, b.name);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_key_items(const order_key *a, const order_key *b) { return compare_keys(*a, *b); }

// Below this many records the keys are not worth gathering.
constexpr u32 KEYED_SORT_MIN = 16;

}  // namespace

int place_compare(const place *a, const place *b) {
  return compare_keys(key_of(a), key_of(b));
}

// The same sort over the records' keys, gathered in one array so that the
// compares stay in it; the sort sees the same compare results either way.
void place_sort_records(VECTOR *records) {
  u32 n = vec_count(records);
  if (n < KEYED_SORT_MIN) {
    vec_sort_as<place, place_compare>(records);
    return;
  }
  std::vector<order_key> keys;
  keys.reserve(n);
  for (u32 i = 0; i < n; i++) {
    interrupt_poll();  // a safe point per key
    place *r = vec_at<place>(records, i);
    keys.push_back(key_of(r));
    keys.back().record = r;
  }
  // Sorting the keys themselves makes the moves the sort of slots would.
  sort_array_as<order_key, compare_key_items>(keys.data(), n);
  for (u32 i = 0; i < n; i++) vec_set(records, i, keys[i].record);
}

static u64 ceil_div(u64 a, u64 b) { return a / b + (a % b != 0); }

// P less ceil(P / g) pages of ceil(g / share), raised to g when below it.
static u64 paged_estimate(u64 p, u64 g, u64 share) {
  u64 lost = ceil_div(p, g) * ceil_div(g, share);
  u64 e = lost < p ? p - lost : 0;
  return e < g ? g : e;
}

static u64 mode_total(const qor_amode *m, const amode_set *set) {
  if (!m) return 0;
  if (const amode_entry *e = amode_set_find(set, m)) return u64(e->total);
  I3E_NUMBER n;
  qor_amode_size(m, &n);
  return u64(qor_num_value(&n));
}

static u64 page_of(const sect *s) {
  u64 p = sect_page_size(s);
  return p == 1 ? 0 : p;
}

// The alignment exponent: above 63 counts as 63, and an odd section with no
// alignment of its own is aligned to 2.
static u32 alignment_log_of(const sect *s) {
  u32 exponent = s->align > 63 ? 63 : s->align;
  return exponent == 0 && s->odd ? 1 : exponent;
}

static const place *read_section(const place *r) {
  if (!r->section_read) {
    r->page = page_of(r->section);
    r->alignment_log = alignment_log_of(r->section) & 63;
    r->section_read = 1;
  }
  return r;
}

void place_section_changed(place *r) { r->section_read = 0; }

static const char *group_name(const sect *s) {
  return (s->type & SECT_TYPE_J) && s->group ? strbuf_text(s->group) : nullptr;
}

// The estimate of a section of page size g (0: none) whose mode's size is p.
static u64 estimate_from(const sect *s, u64 p, u64 g) {
  if (g == 0 || p <= g) return p;
  const char *group = group_name(s);
  if (!group) return paged_estimate(p, g, 10);
  if (group_page_fixed(group)) return g;
  return paged_estimate(p, g, 5);
}

static const qor_amode *statement_amode(const sect *s) {
  return s->descr ? qor_section_amode(s->descr) : nullptr;
}

u64 place_estimate_memory(const sect *s, const amode_set *set) {
  return estimate_from(s, mode_total(statement_amode(s), set), page_of(s));
}

u64 place_estimate(const place *r) {
  if (!r->estimated) {
    r->estimate = estimate_from(
        r->section, r->has_total ? r->estimate : mode_total(statement_amode(r->section), nullptr),
        read_section(r)->page);
    r->estimated = true;
  }
  return r->estimate;
}

void place_reset_size(place *r) {
  r->size = section_size(r->section);
  r->section->flags &= ~SECT_SIZE_OPEN;
}

// ---- accessors ----

bitaddr place_address(const place *r) { return r ? r->address : addr_make(0, 8); }
u64 place_size(const place *r) { return r->size; }
void place_set_size(place *r, u64 size) { r->size = size; }
int place_class(const place *r) { return r->cls; }
const char *place_name(const place *r) { return r->section->name ? r->section->name : "unknown"; }
sect *place_section(const place *r) { return r->section; }
int place_memory_kind(const place *r) { return r->kind; }
void place_set_memory_kind(place *r, int kind) { r->kind = u8(kind); }
int place_needs_memory(const place *r) { return r ? r->needs_memory : 1; }
int place_fixed(const place *r) { return r ? r->fixed : 1; }
int place_reported(const place *r) { return r ? r->reported : 1; }
void place_set_reported(place *r, int reported) { r->reported = reported != 0; }
int place_located(const place *r) { return r->located; }
void place_set_located_flag(place *r, int located) { r->located = located != 0; }

u64 place_alignment(const place *r) { return u64(1) << read_section(r)->alignment_log; }
u64 place_alignment_offset(const place *r) { return r->align_offset; }
u64 place_page_size(const place *r) { return read_section(r)->page; }
const char *place_page_group(const place *r) { return group_name(r->section); }
int place_size_from_description(const place *r) { return (r->section->flags & SECT_SIZE_OPEN) != 0; }
int place_init_data(const place *r) { return (r->section->flags & SECT_IS_ROM_COPY) != 0; }
amode_entry *place_amode_entry(const place *r) { return r->amode; }

void place_set_amode_entry(place *r, amode_entry *e) {
  r->amode = e;
  r->section->amode = e && e->amode ? qor_amode_index(e->amode) : 0;
  r->section_read = 0;
}

u32 place_order_id(const place *r) { return r->order_graph_id; }

void place_add_reserve(place *r, chip_entry *chip, bitaddr low, bitaddr high) {
  r->reserves.push_back(place_range{chip, low.count, high.count, low.bits, high.bits});
}
