// Debug types: candidates found through the key of a body against a walk
// of whole buckets, on generated runs of both passes.
//   types-10.*: every search gives the walk's answer
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ieee695/i3e_all1.h"
#include "run/file_rec.h"
#include "run/run_state.h"
#include "sections/qd_types.h"
#include "sections/types_test_util.h"
#include "support/alloc.h"

using namespace typestest;

namespace {

// A type of a template block: items that refer to other types of the block by position.
struct shape_item {
  enum kind_t { NUMBER, OPERATOR, BUILTIN, LOCAL, MISSING, NAME } kind;
  u32 value;  // number value, operator byte, built-in index, position, missing index, N index
};
using shape = std::vector<shape_item>;

struct gen_file {
  std::vector<std::pair<u32, u32>> names;  // N index and own index
  std::vector<record_list> global_blocks;  // pass 1, BB2
  std::vector<record_list> module_blocks;  // pass 2, BB1, each followed by BB0
};

class generator {
 public:
  generator(u32 seed, bool missing) : rng_(seed), missing_(missing) {}

  std::vector<gen_file> files() {
    std::vector<shape> global = block_shapes(), module = block_shapes();
    std::vector<gen_file> out(pick(2, 6));
    for (gen_file &f : out) {
      for (u32 n = 1; n <= 3; n++)
        if (pick(0, 3) != 0) f.names.push_back({n, pick(0, 1) ? 40u : 41u});
      for (u32 b = pick(1, 2); b > 0; b--) f.global_blocks.push_back(instance(global));
      for (u32 b = pick(1, 3); b > 0; b--) f.module_blocks.push_back(instance(module));
    }
    return out;
  }

 private:
  u32 pick(u32 low, u32 high) { return std::uniform_int_distribution<u32>(low, high)(rng_); }

  std::vector<shape> block_shapes() {
    std::vector<shape> shapes(pick(3, 25));
    for (shape &s : shapes) {
      for (u32 n = pick(1, 4); n > 0; n--) {
        u32 k = pick(0, 19);
        if (k < 6) s.push_back({shape_item::NUMBER, std::vector<u32>{0, 1, 2, 200, 0x12345}[pick(0, 4)]});
        else if (k < 8) s.push_back({shape_item::OPERATOR, 0x90 + pick(0, 2)});
        else if (k < 10) s.push_back({shape_item::BUILTIN, pick(0, 2)});
        else if (k < 16) s.push_back({shape_item::LOCAL, pick(0, static_cast<u32>(shapes.size()) - 1)});
        else if (k < 17 && missing_) s.push_back({shape_item::MISSING, 0x7000 + pick(0, 3)});
        else s.push_back({shape_item::NAME, pick(1, 3)});
      }
    }
    return shapes;
  }

  // A number in one of the forms the reader can hand on for its value.
  bytes_t number(u32 v) {
    u32 form = pick(0, 2);
    if (v == 0) return form == 0 ? bytes_t{0x00} : form == 1 ? bytes_t{0x80} : bytes_t{0x85, 0x01, 0, 0, 0, 0};
    if (form == 2) return {0x85, static_cast<u8>(pick(1, 2) * 0x3F + 1), static_cast<u8>(v >> 24),
                           static_cast<u8>(v >> 16), static_cast<u8>(v >> 8), static_cast<u8>(v)};
    if (v < 0x80) return {static_cast<u8>(v)};
    bytes_t b{0x80};
    for (u32 rest = v; rest; rest >>= 8) b[0]++;
    for (int i = b[0] - 0x81; i >= 0; i--) b.push_back(static_cast<u8>(v >> (8 * i)));
    return b;
  }

  // The shapes under fresh indexes, a few items changed.
  record_list instance(const std::vector<shape> &shapes) {
    std::vector<u16> index;
    for (u32 i = 0; i < shapes.size(); i++) {
      u16 t;
      do t = static_cast<u16>(pick(0, 3) == 0 ? pick(0x8000, 0x8040) : pick(256, 340));
      while (std::find(index.begin(), index.end(), t) != index.end());
      index.push_back(t);
    }
    record_list records;
    for (u32 i = 0; i < shapes.size(); i++) {
      bytes_t body;
      for (shape_item it : shapes[i]) {
        if (pick(0, 29) == 0) it.value ^= 1;  // a near miss
        switch (it.kind) {
          case shape_item::NUMBER: body = body + number(it.value); break;
          case shape_item::OPERATOR: body.push_back(static_cast<u8>(it.value)); break;
          case shape_item::BUILTIN: body = body + tref(it.value); break;
          case shape_item::LOCAL: body = body + tref(index[std::min<u32>(it.value, static_cast<u32>(index.size()) - 1)]); break;
          case shape_item::MISSING: body = body + tref(it.value); break;
          case shape_item::NAME: body = body + nref(it.value); break;
        }
      }
      records.push_back({index[i], body});
    }
    return records;
  }

  std::mt19937 rng_;
  bool missing_;
};

// The merged types of one set (the global ones, or a module's own) as the
// test sees them: every record a unification made, found through the output
// indexes it returned.
struct merged_set {
  std::vector<type_rec *> records;

  bool has(const type_rec *r) const { return std::find(records.begin(), records.end(), r) != records.end(); }
  // A fresh index and the copies made with it: it and the indexes above it
  // up to the first without a record.
  void take_from(u32 index) {
    for (type_rec *r; (r = type_table_at(index)) != nullptr && !has(r); index++) records.push_back(r);
  }
  // The records of one bucket newest first: its head is the record no other
  // links to.
  std::vector<type_rec *> bucket(u16 hash) const {
    std::vector<type_rec *> members;
    for (type_rec *r : records)
      if (r->hash == hash) members.push_back(r);
    type_rec *head = nullptr;
    for (type_rec *r : members)
      if (std::none_of(members.begin(), members.end(), [r](const type_rec *o) { return o->link == r; })) head = r;
    std::vector<type_rec *> chain;
    for (type_rec *r = head; r; r = r->link) chain.push_back(r);
    EXPECT_EQ(chain.size(), members.size()) << "bucket " << hash << " is one list";
    return chain;
  }
};

// files.cur_file's map entry of t, the map grown to hold it.
u16 &map_slot(u16 t) {
  type_map &m = files.cur_file->types;
  u32 slot = t - TYPE_FIRST_INDEX;
  if (slot >= m.capacity) {
    u32 capacity = std::max<u32>(slot + 1, m.capacity * 2);
    m.entry = static_cast<u16 *>(alloc_grow(m.entry, capacity * sizeof(u16)));
    std::fill(m.entry + m.capacity, m.entry + capacity, u16{0});
    m.capacity = capacity;
  }
  return m.entry[slot];
}

// The reference search: each record of the sets' buckets in turn, the
// globals first, newest first, t mapped to it while it is compared; the
// first that compares equal. The map is given back as it was, but for the
// types a comparison found missing (reported once, as in the program).
u16 walk_search(type_rec *r, u16 t, const merged_set &global, const merged_set *module) {
  map_slot(t);
  const type_map &m = files.cur_file->types;
  std::vector<u16> before(m.entry, m.entry + m.capacity);
  u16 found = 0;
  for (const merged_set *set : {&global, module}) {
    if (!set || found) continue;
    for (type_rec *candidate : set->bucket(r->hash)) {
      map_slot(t) = candidate->index;
      if (types_equal(r, candidate)) {
        found = candidate->index;
        break;
      }
    }
  }
  for (u32 i = 0; i < m.capacity; i++)
    if (m.entry[i] != TYPE_MISSING) m.entry[i] = i < before.size() ? before[i] : 0;
  return found;
}

// Merges a block record by record in the program's order (input indexes as
// signed 16-bit numbers), each unmapped record searched by the walk first:
// the program's answer is the walk's, or a fresh type when the walk finds
// none. Returns the first difference, empty when none.
std::string merge_against_walk(const record_list &block, merged_set &global, merged_set *module) {
  for (const auto &[index, body] : block) pool(index, body);
  std::vector<u16> order;
  for (const auto &[index, body] : block) order.push_back(index);
  std::sort(order.begin(), order.end(), [](u16 a, u16 b) { return static_cast<i16>(a) < static_cast<i16>(b); });
  std::string differs;
  for (u16 t : order) {
    if (types_map_index(t) != 0) continue;  // merged with an earlier one
    type_rec *r = types_find_record(t);
    u16 walked = walk_search(r, t, global, module);
    u16 out = types_unify(r, t);
    merged_set &made = module ? *module : global;
    bool fresh = out != 0 && !global.has(type_table_at(out)) && !made.has(type_table_at(out));
    if (walked ? out != walked : !fresh)
      differs += "type " + std::to_string(t) + ": walk " + std::to_string(walked) + ", search " +
                 std::to_string(out) + "\n";
    if (fresh) made.take_from(out);
  }
  typepool_free();
  return differs;
}

// Both passes of generated files, every search against the walk.
std::string run_against_walk(types_env &env, const std::vector<gen_file> &files) {
  env.start();
  merged_set global;
  std::string differs;
  for (size_t i = 0; i < files.size(); i++) {
    env.use(static_cast<int>(i));
    for (const auto &[n, own] : files[i].names) env.define_name(n, own);
    for (const record_list &block : files[i].global_blocks) differs += merge_against_walk(block, global, nullptr);
    env.clear_vars();
  }
  types_mark_base();
  for (size_t i = 0; i < files.size(); i++) {
    env.use(static_cast<int>(i));
    for (const auto &[n, own] : files[i].names) env.define_name(n, own);
    for (const record_list &block : files[i].module_blocks) {
      merged_set module;
      differs += merge_against_walk(block, global, &module);
      types_reset_module();
    }
    env.clear_vars();
  }
  env.stop();
  return differs;
}

TEST(TypesWalk, KeyedSearchFindsWhatTheWalkFinds) {
  types_env env;
  for (u32 seed = 1; seed <= 300; seed++) {
    std::vector<gen_file> files = generator(seed, seed % 3 == 0).files();
    ASSERT_EQ(run_against_walk(env, files), "") << "types-10.1 seed " << seed;
  }
}

}  // namespace
