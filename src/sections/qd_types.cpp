/*
 * Debug types across modules. The TY records of one type block are pooled
 * and indexed by input index; at the block's end each is unified with an
 * already merged record whose body is equal once references are mapped, or
 * copied with its references mapped and numbered as a new output type.
 * Global types (BB2, pass 1) go to the global buckets; a module's own types
 * (BB1, pass 2) are compared with the global ones, then with the module's,
 * and go to the module buckets until a BB0 forgets them.
 *
 * Invariants: a map entry is set before its record is compared or copied, so
 * types that refer to themselves, directly or through others, map to their
 * own index; a comparison that fails leaves the maps as they were (apart from
 * E247's marks); comparisons and copies keep their own stacks, so a long
 * chain of T references costs memory, not machine stack. Candidates are
 * found, newest first, through a key of the body and of the types it refers
 * to that equal bodies share; while a block refers to a type that is neither
 * pooled nor mapped, a comparison may report it, and whole buckets are
 * walked then, as every comparison's report counts.
 */
#include "sections/qd_types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_dbgs.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/vars.h"
#include "sections/extname.h"
#include "support/alloc.h"
#include "support/avl.h"

#define QD_FILE "qd_types"

constexpr u8 CODE_N = i3e_letter_code('N');  // a name reference: N and its index
constexpr u8 CODE_T = i3e_letter_code('T');  // a type reference: T and its index
constexpr u16 CODE_I = i3e_letter_code('I'); // library letter code of a public
constexpr u32 TABLE_FIRST_SIZE = 100;
constexpr u32 MAP_FIRST_SIZE = 100;
constexpr size_t POOL_FIRST_BLOCK = 1024;
constexpr size_t NUMBER_MAX_BYTES = 9;  // 0x88 and eight bytes

namespace {

// A block of the pool: records, each at an aligned offset, up to `used`.
struct pool_block {
  pool_block *next;
  pool_block *prev;
  size_t size;        // bytes of records it holds
  size_t used;        // the write position
  type_rec *current;  // the record being pooled, or none
};

// One item of a body.
enum item_kind : u8 {
  ITEM_NUMBER,  // a number: below 0x80, 0x80, or 0x81..0x88 and its bytes
  ITEM_NREF,    // N and a number
  ITEM_TREF,    // T and a number
  ITEM_BYTE,    // any other byte, also N or T without a complete number
};

struct item {
  item_kind kind;
  u8 first;     // the item's first byte
  u32 size;     // its bytes
  u32 value;    // numbers: the 32-bit value; references: the index
  u16 index16;  // references: the index read as a 16-bit number
};

// A comparison in progress: input record a against merged record b.
struct compare_frame {
  const type_rec *a;
  const type_rec *b;
  u32 pa, pb;   // positions in the bodies
};

// A copy in progress: the body of src, written from `out` on in copy_out.
struct copy_frame {
  const type_rec *src;
  u32 pos;
  size_t out;
  u16 index;    // the output index the copy gets
};

// Merged records by bucket, and by bucket and body key.
struct bucket_set {
  type_rec *head[TYPE_BUCKETS];
  std::unordered_map<u64, type_rec *> by_key;
};

/* ---- State ---- */

struct qd_types_state {
  std::vector<type_rec *> type_table;     // by output index - 256
  std::vector<u64> table_shallow;         // shallow keys of the types, by output index - 256
  std::vector<type_rec *> merged_records; // every merged record; kept for the run
  u32 next_index = TYPE_FIRST_OUTPUT;
  u32 highest_index = TYPE_FIRST_OUTPUT;  // highest output index issued
  u32 module_base = 0;                    // 0 until the end of pass 1
  bool module_types_on = false;           // after types_mark_base: the types merged are a module's own
  u32 highest_slot = 0;                   // highest map slot ever set
  bucket_set global_types = {}, module_types = {};

  pool_block *first_block = nullptr, *cur_block = nullptr;
  size_t block_size = POOL_FIRST_BLOCK;
  AVL_NODE *typepool_tree = nullptr;

  // Indexes that records of the block being merged refer to and that are
  // neither pooled nor mapped: a comparison may report them.
  std::unordered_set<u16> unreported;
  // Input indexes whose entries the running comparison set, to take back.
  std::vector<u16> tentative;
  // Module types: input indexes of files.cur_file's map set since the last BB0.
  std::vector<u16> module_made;
  const file_rec *module_made_file = nullptr;
  std::vector<compare_frame> compare_stack;
  std::vector<copy_frame> copy_stack;
  std::vector<u8> copy_out;
};

qd_types_state st;

}  // namespace

/* ---- Maps ---- */

static type_map *cur_map() { return &files.cur_file->types; }

static u16 map_entry(u16 t) {
  const type_map *m = cur_map();
  u32 slot = t - TYPE_FIRST_INDEX;
  return slot < m->capacity ? m->entry[slot] : 0;
}

// The capacity doubles until the slot fits; new entries are 0.
static void map_set(u16 t, u16 value) {
  type_map *m = cur_map();
  u32 slot = t - TYPE_FIRST_INDEX;
  if (slot >= m->capacity) {
    u32 capacity = m->capacity ? m->capacity : MAP_FIRST_SIZE;
    while (slot >= capacity) capacity *= 2;
    m->entry = static_cast<u16 *>(alloc_grow(m->entry, capacity * sizeof(u16)));
    std::memset(m->entry + m->capacity, 0, (capacity - m->capacity) * sizeof(u16));
    m->capacity = capacity;
  }
  if (m->entry[slot] == 0 && value != 0 && st.module_types_on) {
    if (st.module_made_file != files.cur_file) st.module_made.clear();
    st.module_made_file = files.cur_file;
    st.module_made.push_back(t);
  }
  m->entry[slot] = value;
  if (value != 0 && slot > st.highest_slot) st.highest_slot = slot;
}

/* ---- Bodies ---- */

u16 types_hash(const u8 *body, u32 length) {
  u16 sum = 0;
  u32 i = 0;
  while (i < length) {
    u8 b = body[i++];
    sum = static_cast<u16>(sum + b);
    if (b == CODE_T || b == CODE_N) {
      if (i == length) break;
      u8 x = body[i];
      if (x < 0x80 || x > 0x8F) {  // a short index, added after T only
        if (b == CODE_T) sum = static_cast<u16>(sum + x);
        i++;
      } else {                     // a long index is passed over
        i += 1 + (x - 0x80u);
      }
    } else if (b >= 0x81 && b <= 0x88) {
      u32 n = b - 0x80u, all_ones = 0;
      for (u32 k = 0; k < n && i < length; k++, i++) {
        sum = static_cast<u16>(sum + body[i]);
        if (body[i] == 0xFF) all_ones++;
      }
      if (b == 0x84 && all_ones == 4) sum = static_cast<u16>(sum + 0x400);
    }
  }
  return static_cast<u16>(sum % TYPE_BUCKETS);
}

// Bytes of the number that starts at p, or 0 when none ends within left bytes.
static u32 number_size(const u8 *p, u32 left) {
  if (left == 0 || p[0] > 0x88) return 0;
  u32 n = p[0] <= 0x80 ? 0 : p[0] - 0x80u;
  return n < left ? n + 1 : 0;
}

static item item_at(const type_rec *r, u32 pos) {
  const u8 *p = type_body(r) + pos;
  u32 left = r->length - pos;
  item it{ITEM_BYTE, p[0], 1, p[0], 0};
  if (p[0] == CODE_N || p[0] == CODE_T) {
    if (u32 n = number_size(p + 1, left - 1)) {
      const u8 *c = p + 1, *c16 = p + 1;
      it.kind = p[0] == CODE_N ? ITEM_NREF : ITEM_TREF;
      it.size = 1 + n;
      it.value = ieee_read_number(&c);
      it.index16 = ieee_read_number16(&c16);
    }
  } else if (u32 n = number_size(p, left)) {
    const u8 *c = p;
    it.kind = ITEM_NUMBER;
    it.size = n;
    it.value = ieee_read_number(&c);
  }
  return it;
}

// The own index of the module's variable N<index>; otherwise when it has none.
static u32 name_own_index(u32 index, u32 otherwise) {
  MUFOM *var = index <= MUFOM_MAX_INDEX ? mufom_var_find('N', index) : nullptr;
  return var ? var->index : otherwise;
}

static u64 mix(u64 h, u64 v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

// What types_equal looks at in a body itself: numbers by value, T
// references to built-in types by index, the kind of every other item and
// the byte of an ordinary one. Equal bodies have equal shallow keys, and a
// copy has the shallow key of the record it was made from.
static u64 shallow_key(const type_rec *r) {
  u64 h = r->hash;
  for (u32 pos = 0; pos < r->length;) {
    item it = item_at(r, pos);
    pos += it.size;
    u64 token = static_cast<u64>(it.kind) << 40;
    switch (it.kind) {
      case ITEM_NUMBER: token |= it.value; break;
      case ITEM_NREF: break;
      case ITEM_TREF:
        if (it.index16 < TYPE_FIRST_INDEX) token |= it.index16;  // 0 and references look alike
        break;
      case ITEM_BYTE: token |= it.first; break;
    }
    h = mix(h, token);
  }
  return h;
}

/* ---- Pool ---- */

static size_t align_up(size_t n) { return (n + alignof(type_rec) - 1) & ~(alignof(type_rec) - 1); }

static u8 *block_records(pool_block *b) { return reinterpret_cast<u8 *>(b + 1); }

static void add_block() {
  auto *b = static_cast<pool_block *>(alloc_bytes(sizeof(pool_block) + st.block_size));
  *b = pool_block{nullptr, st.cur_block, st.block_size, 0, nullptr};
  if (st.cur_block) st.cur_block->next = b;
  else st.first_block = b;
  st.cur_block = b;
}

static int by_input_index(const type_rec *key, const type_rec *item) {
  return static_cast<i16>(key->index) - static_cast<i16>(item->index);
}
constexpr avl_compare_fn pool_order = avl_compare_as<type_rec, type_rec, by_input_index>;

void typepool_new_block() {
  size_t start = st.cur_block ? align_up(st.cur_block->used) : 0;
  if (!st.cur_block || start + sizeof(type_rec) > st.cur_block->size) {
    add_block();
    start = 0;
  }
  auto *r = reinterpret_cast<type_rec *>(block_records(st.cur_block) + start);
  *r = type_rec{};
  st.cur_block->current = r;
  st.cur_block->used = start + sizeof(type_rec);
}

// The record being pooled fills its block: alone in it, the block doubles;
// behind others, it moves to a new block.
static void make_room() {
  pool_block *b = st.cur_block;
  size_t offset = reinterpret_cast<u8 *>(b->current) - block_records(b);
  if (offset == 0) {
    st.block_size *= 2;
    b = static_cast<pool_block *>(alloc_grow(b, sizeof(pool_block) + st.block_size));
    b->size = st.block_size;
    b->current = reinterpret_cast<type_rec *>(block_records(b));
    if (b->prev) b->prev->next = b;
    else st.first_block = b;
    st.cur_block = b;
    return;
  }
  size_t bytes = b->used - offset;
  b->used = offset;
  b->current = nullptr;
  add_block();
  std::memcpy(block_records(st.cur_block), block_records(b) + offset, bytes);
  st.cur_block->current = reinterpret_cast<type_rec *>(block_records(st.cur_block));
  st.cur_block->used = bytes;
}

void typepool_append(int byte) {
  if (st.cur_block->used == st.cur_block->size) make_room();
  block_records(st.cur_block)[st.cur_block->used++] = static_cast<u8>(byte);
}

void typepool_finish_record(u16 index) {
  type_rec *r = st.cur_block->current;
  r->length = static_cast<u32>(block_records(st.cur_block) + st.cur_block->used - type_body(r));
  r->index = index;
  r->hash = types_hash(type_body(r), r->length);
  r->key = shallow_key(r);
  st.cur_block->current = nullptr;
  st.typepool_tree = avl_insert(st.typepool_tree, r, pool_order);
}

static type_rec *pooled(u16 t) {
  type_rec key{};
  key.index = t;
  return static_cast<type_rec *>(avl_find(st.typepool_tree, &key, pool_order));
}

void typepool_free() {
  while (st.first_block) {
    pool_block *next = st.first_block->next;
    std::free(st.first_block);
    st.first_block = next;
  }
  st.cur_block = nullptr;
  st.typepool_tree = avl_free(st.typepool_tree, nullptr);
}

/* ---- Keys with references ---- */

static u64 shallow_of_output(u32 index) {
  u32 slot = index - TYPE_FIRST_INDEX;
  return index >= TYPE_FIRST_INDEX && slot < st.table_shallow.size() ? st.table_shallow[slot] : 0;
}

static u64 reference_token(u64 shallow) { return mix(0x5245465Eull, shallow); }

// What a T reference of an input record shares with the reference of every
// merged record equal to it: 0 when that must be 0 (the type is missing or
// built-in 0), a built-in index, or the shallow key of the referred type,
// which the referred types of equal records share.
static u64 input_reference(u16 t) {
  if (t < TYPE_FIRST_INDEX) return t;
  if (u16 e = map_entry(t)) return e == TYPE_MISSING ? 0 : reference_token(shallow_of_output(e));
  const type_rec *p = pooled(t);
  return p ? reference_token(p->key) : 0;
}

static u64 merged_reference(u16 t) {
  return t < TYPE_FIRST_INDEX ? t : reference_token(shallow_of_output(t));
}

// The key of a body with its references: shallow, with names by their own
// index and type references by input_reference or merged_reference.
static u64 deep_key(const type_rec *r, bool input) {
  u64 h = r->hash;
  for (u32 pos = 0; pos < r->length;) {
    item it = item_at(r, pos);
    pos += it.size;
    u64 token = 0;
    switch (it.kind) {
      case ITEM_NUMBER: token = it.value; break;
      case ITEM_NREF: token = input ? name_own_index(it.value, it.value) : it.value; break;
      case ITEM_TREF: token = input ? input_reference(it.index16) : merged_reference(it.index16); break;
      case ITEM_BYTE: token = it.first; break;
    }
    h = mix(mix(h, it.kind), token);
  }
  return h;
}

/* ---- Records ---- */

type_rec *types_find_record(u16 t) {
  if (type_rec *r = pooled(t)) return r;
  msg_print(MSG_E247, static_cast<unsigned>(t));
  map_set(t, TYPE_MISSING);
  st.unreported.erase(t);
  return nullptr;
}

type_rec *type_table_at(u32 index) {
  if (index < TYPE_FIRST_INDEX || index - TYPE_FIRST_INDEX >= st.type_table.size()) return nullptr;
  return st.type_table[index - TYPE_FIRST_INDEX];
}

/* ---- Comparison ---- */

// One T item of a against b's: whether it can still be equal; a reference to
// an unmapped pooled record maps it tentatively and stacks that comparison.
static bool compare_tref(const item &x, const item &y) {
  u16 ta = x.index16, tb = y.index16;
  if (ta < TYPE_FIRST_INDEX) return tb == ta;
  if (tb != 0 && tb < TYPE_FIRST_INDEX) return false;
  if (u16 e = map_entry(ta)) return tb == (e == TYPE_MISSING ? 0 : e);
  type_rec *p = types_find_record(ta);
  if (!p) return tb == 0;
  type_rec *m = tb ? type_table_at(tb) : nullptr;
  if (!m || m->hash != p->hash) return false;
  map_set(ta, tb);
  st.tentative.push_back(ta);
  st.compare_stack.push_back(compare_frame{p, m, 0, 0});
  return true;
}

static bool compare_item(const item &x, const item &y) {
  switch (x.kind) {
    case ITEM_NUMBER:
      if (y.kind != ITEM_NUMBER) return false;
      if (x.first > 0x80) return x.value == y.value;  // whatever the encodings
      return y.first == x.first;
    case ITEM_BYTE: return y.kind == ITEM_BYTE && y.first == x.first;
    case ITEM_NREF: return y.kind == ITEM_NREF && name_own_index(x.value, x.value) == y.value;
    case ITEM_TREF: return y.kind == ITEM_TREF && compare_tref(x, y);
  }
  return false;
}

static bool run_comparisons() {
  while (!st.compare_stack.empty()) {
    compare_frame &f = st.compare_stack.back();
    if (f.pa == f.a->length) {  // equal only when both bodies end here
      if (f.pb != f.b->length) return false;
      st.compare_stack.pop_back();
      continue;
    }
    if (f.pb == f.b->length) return false;
    item x = item_at(f.a, f.pa), y = item_at(f.b, f.pb);
    f.pa += x.size;
    f.pb += y.size;
    if (!compare_item(x, y)) return false;  // may stack a frame: f is not used after it
  }
  return true;
}

int types_equal(type_rec *a, type_rec *b) {
  size_t mark = st.tentative.size(), made_mark = st.module_made.size();
  st.compare_stack.assign(1, compare_frame{a, b, 0, 0});
  bool equal = run_comparisons();
  st.compare_stack.clear();
  if (!equal) {
    for (size_t i = mark; i < st.tentative.size(); i++) map_set(st.tentative[i], 0);
    // What stays of the entries made meanwhile: E247's marks.
    auto from = st.module_made.begin() + static_cast<std::ptrdiff_t>(std::min(made_mark, st.module_made.size()));
    st.module_made.erase(std::remove_if(from, st.module_made.end(), [](u16 t) { return map_entry(t) == 0; }),
                      st.module_made.end());
  }
  st.tentative.resize(mark);
  return equal;
}

/* ---- Unification ---- */

// Newest first, the first record of the set equal to r; t maps to each
// candidate while they are compared. The walk keeps the list it began with:
// while a comparison may still report a missing type, the whole bucket.
static type_rec *find_equal(const bucket_set &set, type_rec *r, u16 t, u64 key) {
  bool keyed = st.unreported.empty();
  type_rec *m = set.head[r->hash];
  if (keyed) {
    auto found = set.by_key.find(key);
    m = found == set.by_key.end() ? nullptr : found->second;
  }
  for (; m; m = keyed ? m->peer : m->link) {
    map_set(t, m->index);
    if (types_equal(r, m)) return m;
  }
  return nullptr;
}

// The output index of t when no copy is needed (copy false); else r is the
// record to copy.
static u16 resolve(type_rec **r, u16 t, bool *copy) {
  *copy = false;
  if (t < TYPE_FIRST_INDEX) return t;
  if (u16 e = map_entry(t)) return e == TYPE_MISSING ? 0 : e;
  if (!*r && !(*r = types_find_record(t))) return 0;
  *copy = !st.global_types.head[(*r)->hash] && !(st.module_types_on && st.module_types.head[(*r)->hash]);
  if (*copy) return 0;  // no candidates at all
  u64 key = deep_key(*r, true);
  if (type_rec *m = find_equal(st.global_types, *r, t, key)) return m->index;
  if (st.module_types_on)
    if (type_rec *m = find_equal(st.module_types, *r, t, key)) return m->index;
  *copy = true;
  return 0;
}

// t gets a new output index, and its copy is stacked (after the bytes that
// refer to it are written).
static u16 number_type(u16 t, const type_rec *r) {
  u16 index = types_alloc_index();
  st.table_shallow[index - TYPE_FIRST_INDEX] = r->key;
  map_set(t, index);
  return index;
}

static void write_number(u32 value, bool wide) {
  size_t at = st.copy_out.size();
  st.copy_out.resize(at + NUMBER_MAX_BYTES);
  u8 *p = st.copy_out.data() + at, *start = p;
  if (wide) ieee_write_number(&p, value);
  else ieee_write_number16(&p, static_cast<u16>(value));
  st.copy_out.resize(at + static_cast<size_t>(p - start));
}

static void enter(bucket_set &set, type_rec *c) {
  c->link = set.head[c->hash];
  set.head[c->hash] = c;
  type_rec *&newest = set.by_key[c->key];
  c->peer = newest;
  newest = c;
}

// The finished copy becomes a merged record of the pass's buckets.
static void finish_copy(const copy_frame &f) {
  size_t length = st.copy_out.size() - f.out;
  auto *c = static_cast<type_rec *>(alloc_bytes(sizeof(type_rec) + length));
  *c = type_rec{};
  c->length = static_cast<u32>(length);
  c->index = f.index;
  c->hash = f.src->hash;
  if (length) std::memcpy(type_body(c), st.copy_out.data() + f.out, length);  // an empty copy may have no buffer
  c->key = deep_key(c, false);
  st.merged_records.push_back(c);
  enter(st.module_types_on ? st.module_types : st.global_types, c);
  st.type_table[f.index - TYPE_FIRST_INDEX] = c;
  st.copy_out.resize(f.out);
}

// Copies one item of the top copy; a T reference to a type that needs a
// copy of its own stacks that copy, which is done before this one goes on.
static void copy_item(size_t frame) {
  copy_frame &f = st.copy_stack[frame];
  item it = item_at(f.src, f.pos);
  f.pos += it.size;
  switch (it.kind) {
    case ITEM_NUMBER: write_number(it.value, true); break;
    case ITEM_BYTE: st.copy_out.push_back(it.first); break;
    case ITEM_NREF:
      st.copy_out.push_back(CODE_N);
      write_number(name_own_index(it.value, 0), true);  // a missing variable gives 0
      break;
    case ITEM_TREF: {
      type_rec *r = nullptr;
      bool copy;
      u16 index = resolve(&r, it.index16, &copy);
      if (copy) index = number_type(it.index16, r);
      st.copy_out.push_back(CODE_T);
      write_number(index, false);
      if (copy) st.copy_stack.push_back(copy_frame{r, 0, st.copy_out.size(), index});
      break;
    }
  }
}

static void run_copies() {
  while (!st.copy_stack.empty()) {
    size_t top = st.copy_stack.size() - 1;
    if (st.copy_stack[top].pos < st.copy_stack[top].src->length) {
      copy_item(top);
      continue;
    }
    finish_copy(st.copy_stack[top]);
    st.copy_stack.pop_back();
  }
}

u16 types_unify(type_rec *r, u16 t) {
  bool copy;
  u16 index = resolve(&r, t, &copy);
  if (!copy) return index;
  index = number_type(t, r);
  st.copy_stack.push_back(copy_frame{r, 0, st.copy_out.size(), index});
  run_copies();
  return index;
}

// Notes the references of r that a comparison could report.
static void note_unreported(const type_rec *r) {
  for (u32 pos = 0; pos < r->length;) {
    item it = item_at(r, pos);
    pos += it.size;
    u16 t = it.index16;
    if (it.kind == ITEM_TREF && t >= TYPE_FIRST_INDEX && map_entry(t) == 0 && !pooled(t)) st.unreported.insert(t);
  }
}

void typepool_merge_all() {
  avl_walk(st.typepool_tree, [](void *r) { note_unreported(static_cast<const type_rec *>(r)); });
  avl_walk(st.typepool_tree, [](void *item) {
    auto *r = static_cast<type_rec *>(item);
    types_unify(r, r->index);
  });
  st.unreported.clear();
  typepool_free();
}

/* ---- Output indexes ---- */

void types_init() {
  st.type_table.assign(TABLE_FIRST_SIZE, nullptr);
  st.table_shallow.assign(TABLE_FIRST_SIZE, 0);
}

void qd_types_reset() {
  typepool_free();
  for (type_rec *r : st.merged_records) std::free(r);
  for (file_rec *f = files.file_list; f; f = f->next) {
    std::free(f->types.entry);
    f->types = type_map{};
  }
  st = qd_types_state{};
}

u16 types_alloc_index() {
  // Output indexes are 16-bit and TYPE_MISSING marks a missing type.
  CHECK_IN(st.next_index < TYPE_MISSING, QD_FILE);
  while (st.next_index - TYPE_FIRST_INDEX >= st.type_table.size()) {
    size_t size = st.type_table.empty() ? TABLE_FIRST_SIZE : st.type_table.size() * 2;
    st.type_table.resize(size, nullptr);
    st.table_shallow.resize(size, 0);
  }
  if (st.highest_index < st.next_index) st.highest_index = st.next_index;
  return static_cast<u16>(st.next_index++);
}

u32 types_next_index() { return ++st.highest_index; }

void types_mark_base() {
  st.module_types_on = true;
  st.module_base = st.highest_slot + TYPE_FIRST_OUTPUT;
  if (st.module_base < st.next_index) st.module_base = st.next_index;
  st.next_index = st.module_base;
}

void types_reset_module() {
  if (st.module_base) {
    for (u32 i = st.module_base; i < st.next_index; i++) st.type_table[i - TYPE_FIRST_INDEX] = nullptr;
    st.next_index = st.module_base;
  }
  if (st.module_made_file == files.cur_file)
    for (u16 t : st.module_made) map_set(t, 0);
  st.module_made.clear();
  st.module_made_file = nullptr;
  std::fill(std::begin(st.module_types.head), std::end(st.module_types.head), nullptr);
  st.module_types.by_key.clear();
}

static void attach_from(u32 index) {
  for (type_rec *r; (r = type_table_at(index)) != nullptr; index++) i3e_dbg_add_k1(r);
}

void types_attach_all() { attach_from(TYPE_FIRST_OUTPUT); }

void types_attach_module() { attach_from(st.module_base ? st.module_base : TYPE_FIRST_OUTPUT); }

static void remap_row(int letter, bool skip_publics) {
  for (MUFOM_PAGE *page : vars.var_table[letter & 31]) {
    if (!page) continue;
    for (MUFOM *var : *page) {
      if (!var || (skip_publics && var->letter_code == CODE_I)) continue;
      var->attr1 = static_cast<i16>(types_unify(nullptr, static_cast<u16>(var->attr1)));
    }
  }
}

void types_remap_symbols() {
  remap_row('I', false);
  remap_row('X', true);  // a public that also sits under X is remapped once
}

u16 types_map_index(u16 index) {
  if (index < TYPE_FIRST_INDEX) return index;
  u16 e = map_entry(index);
  return e == TYPE_MISSING ? 0 : e;
}
