// Debug types: candidates found through the key of a body against the walk
// of whole buckets, on generated runs of both passes.
//   types-10.*: the same messages, maps, symbol types and merged types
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
  std::vector<std::pair<u32, u16>> symbols; // I index and type index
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
      for (u32 s = 0; s < 4; s++) {
        const record_list &block = f.global_blocks[0];
        u16 type = pick(0, 3) == 0 ? static_cast<u16>(pick(1, 255)) : block[pick(0, static_cast<u32>(block.size()) - 1)].first;
        f.symbols.push_back({32 + s, type});
      }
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

// What a run left, as text: after each block the output index and merged
// body of each of its indexes; the symbols' types; all global types; the
// messages.
std::string walk_run(types_env &env, const std::vector<gen_file> &files, bool direct) {
  env.start();
  types_test_direct_walk(direct);
  std::string log;
  auto note_block = [&log](const record_list &block) {
    for (const auto &[index, body] : block) {
      u16 out = types_map_index(index);
      log += std::to_string(index) + ">" + std::to_string(out) + "=" + hex_of(merged(out)) + " ";
    }
    log += "\n";
  };
  for (size_t i = 0; i < files.size(); i++) {
    env.use(static_cast<int>(i));
    for (const auto &[n, own] : files[i].names) env.define_name(n, own);
    std::vector<MUFOM *> symbols;
    for (const auto &[index, type] : files[i].symbols) symbols.push_back(env.define('I', index, type));
    for (const record_list &block : files[i].global_blocks) {
      merge(block);
      note_block(block);
    }
    types_remap_symbols();
    for (MUFOM *s : symbols) log += "I" + std::to_string(s->attr1) + " ";
    env.clear_vars();
  }
  for (u32 i = TYPE_FIRST_OUTPUT; type_table_at(i); i++) log += std::to_string(i) + "=" + hex_of(merged(i)) + " ";
  types_mark_base();
  for (size_t i = 0; i < files.size(); i++) {
    env.use(static_cast<int>(i));
    for (const auto &[n, own] : files[i].names) env.define_name(n, own);
    for (const record_list &block : files[i].module_blocks) {
      merge(block);
      note_block(block);
      types_reset_module();
      typepool_free();
    }
    env.clear_vars();
  }
  log += printed();
  env.stop();
  return log;
}

TEST(TypesWalk, KeyedCandidatesAsWholeBuckets) {
  types_env env;
  for (u32 seed = 1; seed <= 300; seed++) {
    std::vector<gen_file> files = generator(seed, seed % 3 == 0).files();
    std::string keyed = walk_run(env, files, false), direct = walk_run(env, files, true);
    ASSERT_EQ(keyed, direct) << "types-10.1 seed " << seed;
  }
}

}  // namespace
