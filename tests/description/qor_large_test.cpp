// Test plan of descriptions of 100,000 records of one kind (many_records.h),
// each loaded through the preprocessor, the parser and the model passes:
//   large-1.*: mapping items written in ascending, descending and shuffled
//              order: the flattened lists of the mode and the space
//   large-2.*: chips in one serial row, and chips apart (a row each)
//   large-3.*: clusters, each in a block of its own memory range, and the
//              binding of a section to each (numbered past the none index)
//   large-4.*: section statements of one cluster, every tenth at an
//              address, and the binding of a section to each
//   large-5.*: a chain of modes each mapped onto the next: flattened without
//              deep calls; closed into a cycle: one E28
//   large-6.*: one space defined 100,000 times, an item each: the one
//              record holds every item in address order
// The results, numbers and messages are worked out from the layouts.
#include "description/qor_locsec.h"
#include "many_records.h"
#include "qor_model_util.h"

namespace {

using strings = std::vector<std::string>;

constexpr int N = 100000;

std::string at(unsigned long long v) { return modeltest::hex(i64(v)); }

// The index of the record at place p (from 0) of the numbered ones: from
// 1, passing by the none index 0x7FFF.
u32 index_at(size_t p) { return u32(p + 1 < QOR_NO_INDEX ? p + 1 : p + 2); }

std::vector<const qor_mapping *> items_of(const qor_mapping *list) {
  std::vector<const qor_mapping *> v;
  for (; list; list = list->next) v.push_back(list);
  return v;
}

TEST(qor_large, mapping_items_in_any_order) {
  const std::string rom = " / 0+" + at(16ull * N) + " rom 8:8 a1";
  for (many::order o : {many::order::ascending, many::order::descending, many::order::shuffled}) {
    modeltest::load_run r = modeltest::load(many::mappings(N, o));
    ASSERT_EQ(r.result, QOR_LOAD_OK) << "large-1.1 order " << int(o);
    EXPECT_EQ(r.msgs, strings{});
    std::vector<const qor_mapping *> mode = items_of(qor_find_amode("a")->mappings);
    std::vector<const qor_mapping *> space = items_of(qor_find_space("s")->mappings);
    ASSERT_EQ(mode.size(), size_t(N)) << "large-1.1";
    ASSERT_EQ(space.size(), size_t(N)) << "large-1.2";
    for (int k : {0, 1, N / 2, N - 1}) {
      std::string src = at(0x80000000ull + 16ull * unsigned(k)), bus = at(16ull * unsigned(k));
      std::string space_item = src + "+10>" + bus + " b 8:8 a1" + rom;
      EXPECT_EQ(modeltest::item(space[size_t(k)]), space_item) << "large-1.2 item " << k;
      EXPECT_EQ(modeltest::item(mode[size_t(k)]), src + "+10>" + src + " s 8:8 a1 / " + space_item)
          << "large-1.1 item " << k;
    }
  }
}

TEST(qor_large, chips_in_one_row_and_apart) {
  modeltest::load_run r = modeltest::load(many::chips(N, false));
  ASSERT_EQ(r.result, QOR_LOAD_OK) << "large-2.1";
  EXPECT_EQ(r.msgs, strings{});
  const qor_bus *b = qor_find_bus("b");
  ASSERT_TRUE(b->chips && !b->chips->next) << "large-2.1 one row";
  EXPECT_EQ(qor_num_value(&b->chips->size), 16 * N);
  int k = 0;
  for (const qor_chip *c = b->chips->target_chip; c; c = c->next_serial, k++)
    ASSERT_EQ(std::string(c->name), "r" + std::to_string(k)) << "large-2.1 the row's chips in order";
  EXPECT_EQ(k, N);
  EXPECT_EQ(items_of(qor_find_space("s")->mappings).size(), 1u);
  I3E_NUMBER a = qor_num_of(0x80000000ll + 16 * (N - 1) + 3);
  const qor_chip *chip = qor_chip_at(&a, qor_find_space("s")->mappings);
  ASSERT_TRUE(chip) << "large-2.1";
  EXPECT_EQ(std::string(chip->name), "r" + std::to_string(N - 1));
  EXPECT_EQ(qor_num_value(&a), 3);

  r = modeltest::load(many::chips(N, true));
  ASSERT_EQ(r.result, QOR_LOAD_OK) << "large-2.2";
  EXPECT_EQ(r.msgs, strings{});
  std::vector<const qor_mapping *> space = items_of(qor_find_space("s")->mappings);
  ASSERT_EQ(space.size(), size_t(N)) << "large-2.2 a piece of the space item on each chip";
  for (int j : {0, N / 3, N - 1}) {
    std::string bus = at(32ull * unsigned(j)), name = "r" + std::to_string(j);
    EXPECT_EQ(modeltest::item(space[size_t(j)]),
              at(0x80000000ull + 32ull * unsigned(j)) + "+10>" + bus + " b 8:8 a1 / " + bus + "+10 " + name + " 8:8 a1")
        << "large-2.2 piece " << j;
  }
  EXPECT_EQ(items_of(qor_find_amode("a")->mappings).size(), size_t(N)) << "large-2.2";
}

TEST(qor_large, clusters_each_in_its_block) {
  modeltest::load_run r = modeltest::load(many::clusters(N));
  ASSERT_EQ(r.result, QOR_LOAD_OK) << "large-3.1";
  EXPECT_EQ(r.msgs, strings{});
  size_t records = 0;
  for (const qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) records++;
  EXPECT_EQ(records, size_t(N)) << "large-3.1 each block's cluster is its group record";
  for (int k : {0, N / 2, N - 1}) {
    std::string name = std::to_string(k);
    const qor_cluster *c = qor_find_cluster(("c" + name).c_str());
    ASSERT_TRUE(c) << "large-3.1";
    EXPECT_EQ(modeltest::cluster(c), "c" + name + " k0 a1 [1] group") << "large-3.1";
    EXPECT_EQ(modeltest::items(qor_cluster_mappings(c)),
              strings{at(0x80000000ull + 0x100ull * unsigned(k)) + "+100>" + at(0x100ull * unsigned(k)) +
                      " b 8:8 a1 / 0+" + at(0x100ull * N) + " ram 8:8 a1"})
        << "large-3.1 the block's range";
  }
  // Each section binds to its own statement, through the mode's piece of
  // its cluster's range.
  for (int k = 0; k < N; k++) {
    std::string name = "s" + std::to_string(k);
    qor_section *s = qor_locate_section(name.c_str(), 1, QOR_ATTR_W, nullptr);
    ASSERT_TRUE(s && s->sec_segm) << "large-3.2 " << name;
    ASSERT_EQ(std::string(s->sec_segm->name), "c" + std::to_string(k)) << "large-3.2";
    ASSERT_EQ(s->index, index_at(size_t(k))) << "large-3.2";
    ASSERT_EQ(qor_num_value(&s->mode_mapping->src), i64(0x80000000ll + 0x100ll * k)) << "large-3.2";
  }
}

TEST(qor_large, statements_of_one_cluster) {
  modeltest::load_run r = modeltest::load(many::statements(N));
  ASSERT_EQ(r.result, QOR_LOAD_OK) << "large-4.1";
  EXPECT_EQ(r.msgs, strings{});
  // The gap record first, then each statement, a fixed record after every
  // tenth: (k + 9) / 10 fixed records stand before statement k, which is
  // record 1 + k + (k + 9) / 10 of the list, counting from 0.
  std::vector<const qor_section *> records;
  for (const qor_section *s = qor_model.qor_section_list; s; s = s->next) records.push_back(s);
  ASSERT_EQ(records.size(), size_t(1 + N + N / 10)) << "large-4.1";
  EXPECT_EQ(modeltest::section(records[0]), "1 <null> a1 f2e [1] data s a") << "large-4.1 the gap record";
  for (int k : {0, 1, 10, 11, N - 1}) {
    size_t n = size_t(1 + k + (k + 9) / 10);
    std::string name = "s" + std::to_string(k), address = at(0x80000000ull + 0x100ull * unsigned(k));
    std::string head = std::to_string(index_at(n)) + " " + name + " a0 f0 [1] data s -";
    EXPECT_EQ(modeltest::section(records[n]), k % 10 ? head : head + " @" + address) << "large-4.1 " << name;
    if (k % 10 == 0) {
      EXPECT_EQ(modeltest::section(records[n + 1]),
                std::to_string(index_at(n + 1)) + " <null> a81 f14 [1] data s a @" + address)
          << "large-4.1 the fixed record after " << name;
    }
  }
  for (int k = 0; k < N; k++) {
    std::string name = "s" + std::to_string(k);
    qor_section *s = qor_locate_section(name.c_str(), 1, QOR_ATTR_W, nullptr);
    ASSERT_EQ(s, records[size_t(1 + k + (k + 9) / 10)]) << "large-4.2 " << name;
  }
}

TEST(qor_large, a_space_defined_again_and_again) {
  modeltest::load_run r = modeltest::load(many::space_repeats(N));
  ASSERT_EQ(r.result, QOR_LOAD_OK) << "large-6.1";
  EXPECT_EQ(r.msgs, strings{});
  ASSERT_TRUE(qor_model.qor_space_list && !qor_model.qor_space_list->next) << "large-6.1 one record";
  std::vector<const qor_mapping *> space = items_of(qor_model.qor_space_list->mappings);
  ASSERT_EQ(space.size(), size_t(N)) << "large-6.1";
  const std::string rom = " b 8:8 a1 / 0+" + at(16ull * N) + " rom 8:8 a1";
  for (int k : {0, 1, N / 2, N - 1})
    EXPECT_EQ(modeltest::item(space[size_t(k)]),
              at(0x80000000ull + 16ull * unsigned(k)) + "+10>" + at(16ull * unsigned(k)) + rom)
        << "large-6.1 item " << k;
  for (size_t k = 1; k < space.size(); k++)
    ASSERT_EQ(qor_num_value(&space[k]->src), qor_num_value(&space[k - 1]->src) + 16) << "large-6.1 item " << k;
}

TEST(qor_large, a_chain_of_modes) {
  modeltest::load_run r = modeltest::load(many::mode_chain(N, false));
  ASSERT_EQ(r.result, QOR_LOAD_OK) << "large-5.1";
  EXPECT_EQ(r.msgs, strings{});
  // m0's piece leads through every mode below it, the space's piece and the row.
  const qor_mapping *i = qor_find_amode("m0")->mappings;
  ASSERT_TRUE(i && !i->next);
  int depth = 0;
  for (const qor_mapping *x = i; x; x = x->chain) depth++;
  EXPECT_EQ(depth, N + 2) << "large-5.1";
  EXPECT_EQ(modeltest::item(qor_mapping_last(i)), "0+100 ram 8:8 a1");
  EXPECT_EQ(std::string(qor_mapping_name(i)), "ram");

  // m<N-1> onto m0 closes the chain: m<N-1> meets m0 being flattened.
  r = modeltest::load(many::mode_chain(N, true));
  EXPECT_EQ(r.result, QOR_LOAD_ERRORS) << "large-5.2";
  EXPECT_EQ(modeltest::texts(r.msgs), strings{modeltest::E("Mapping cycle in definition for amode 'm" +
                                                            std::to_string(N - 1) + "'")})
      << "large-5.2";
}

} // namespace
