/*
 * Test plan of the description model records.
 *   model-1.*: constructors and their defaults, also for recycled records
 *   model-2.*: create and free call-backs and the client data
 *   model-3.*: list orders (names, equal names, mapping sources, appends, long and
 *              interleaved lists, name rows), lookups by name; the indexes of
 *              the sorted inserts and the lookups against the walks they
 *              replace, on generated sequences with frees, lists set by hand
 *              and lists out of order
 *   model-4.*: kind of a section record from its flags
 *   model-5.*: string arena (alignment, large requests, text copies)
 *   model-6.*: out of memory, name-node release
 */
#include "description/qor_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/run_reset.h"
#include "support/alloc.h"
#include "support/bpool.h"

namespace {

class ModelTest : public ::testing::Test {
protected:
  void SetUp() override { run_reset(); }
  void TearDown() override { run_reset(); }
};

I3E_NUMBER num(u32 v) {
  I3E_NUMBER n{};
  i3e_num_set_ulong(v, &n);
  return n;
}

int made = 0;
std::vector<void *> freed;
void *make_client() { return reinterpret_cast<void *>(std::uintptr_t(++made * 16)); }
void free_client(void *client) { freed.push_back(client); }
// The counting call-backs for chips, clusters and load modules, nothing made or freed yet.
void count_clients() {
  made = 0;
  freed.clear();
  qor_set_chip_hooks(make_client, free_client);
  qor_set_cluster_hooks(make_client, free_client);
  qor_set_loadmod_hooks(make_client, free_client);
}

TEST_F(ModelTest, SectionDefaults) {  // model-1.1
  qor_section *r = qor_new_section();
  EXPECT_EQ(r->attr, 0);
  EXPECT_EQ(r->allowed, 0xFFFF);
  EXPECT_EQ(r->or_mask, 0);
  EXPECT_EQ(r->and_mask, 0xFFFF);
  EXPECT_EQ(r->index, 0x7FFF);
  EXPECT_EQ(r->flags, 0u);
  EXPECT_EQ(r->client, nullptr);
  EXPECT_EQ(r->pattern, nullptr);
  EXPECT_EQ(r->group, nullptr);
  for (const I3E_NUMBER *n : {&r->page, &r->length, &r->addr}) {
    EXPECT_EQ(n->kind, 0x80);            // absent, not zero
    EXPECT_FALSE(qor_number_present(n));
  }
}

TEST_F(ModelTest, TargetRecordDefaults) {  // model-1.2
  qor_amode *m = qor_new_amode();
  qor_space *s = qor_new_space();
  qor_bus *b = qor_new_bus();
  qor_chip *c = qor_new_chip();
  EXPECT_EQ(m->mau, 8);
  EXPECT_EQ(m->index, 0);
  EXPECT_EQ(m->mappings, nullptr);
  EXPECT_EQ(s->mau, 8);
  EXPECT_EQ(s->index, 0);
  EXPECT_EQ(b->width, 8);
  EXPECT_EQ(b->chips, nullptr);
  EXPECT_EQ(c->mau, 8);
  EXPECT_EQ(c->size, 0u);
  EXPECT_EQ(c->client, nullptr);        // no create call-back installed
  EXPECT_FALSE(qor_number_present(&c->number));

  qor_mapping *i = qor_new_mapping();
  EXPECT_EQ(i->name, nullptr);           // no label: name queries fall back to the chip
  EXPECT_EQ(i->kind, 0u);
  for (const I3E_NUMBER *n : {&i->src, &i->dst, &i->size, &i->page, &i->align})
    EXPECT_FALSE(qor_number_present(n));

  qor_cluster *k = qor_new_cluster(QOR_CK_POOL);
  EXPECT_EQ(k->kind, QOR_CK_POOL);
  EXPECT_EQ(k->flags, 0);
  EXPECT_EQ(k->amodes, nullptr);
}

TEST_F(ModelTest, LoadModuleTakesTheDefaultStartLabel) {  // model-1.3
  qor_model.qor_start_label = "__START";           // what the TriCore set-up sets
  qor_loadmod *l = qor_new_loadmod();
  ASSERT_NE(l->start, nullptr);
  EXPECT_STREQ(l->start, "__START");
  EXPECT_EQ(l->name, nullptr);
  EXPECT_EQ(l->pid_count, 0u);
  EXPECT_EQ(l->pids, nullptr);
  EXPECT_EQ(l->flags, 0);
  qor_model.qor_start_label = "main";              // a later change does not touch made modules
  EXPECT_STREQ(l->start, "__START");
}

TEST_F(ModelTest, RecycledRecordsGetTheirDefaultsAgain) {  // model-1.4
  qor_section *keep = qor_new_section();  // keeps the pool alive
  qor_section *r = qor_new_section();
  r->next = keep;
  r->allowed = 1;
  r->and_mask = 2;
  r->index = 5;
  r->page = num(0x1000);
  r->flags = QOR_SF_FIXED;
  qor_free_section(r);
  qor_section *again = qor_new_section();
  EXPECT_EQ(again, r);                   // the pool hands the freed record out again
  EXPECT_EQ(again->next, nullptr);
  EXPECT_EQ(again->allowed, 0xFFFF);
  EXPECT_EQ(again->and_mask, 0xFFFF);
  EXPECT_EQ(again->index, 0x7FFF);
  EXPECT_EQ(again->page.kind, 0x80);
  EXPECT_EQ(again->flags, 0u);

  qor_mapping *hold = qor_new_mapping();
  qor_mapping *i = qor_new_mapping();
  i->next = hold;
  i->name = qor_alloc_text("lbl");
  qor_free_mapping(i);
  qor_mapping *j = qor_new_mapping();
  EXPECT_EQ(j->next, nullptr);
  EXPECT_EQ(j->name, nullptr);
}

TEST_F(ModelTest, CreateAndFreeCallBacks) {  // model-2.1
  count_clients();
  qor_chip *c = qor_new_chip();
  qor_cluster *k = qor_new_cluster(QOR_CK_CLUSTER);
  qor_loadmod *l = qor_new_loadmod();
  qor_amode *m = qor_new_amode();        // no client data, no call-back
  EXPECT_EQ(made, 3);
  EXPECT_EQ(c->client, reinterpret_cast<void *>(16));
  EXPECT_EQ(k->client, reinterpret_cast<void *>(32));
  EXPECT_EQ(l->client, reinterpret_cast<void *>(48));
  qor_free_loadmod(l);
  qor_free_chip(c);
  qor_free_cluster(k);
  qor_free_amode(m);
  EXPECT_EQ(freed, (std::vector<void *>{reinterpret_cast<void *>(48), reinterpret_cast<void *>(16),
                                        reinterpret_cast<void *>(32)}));
}

// What the lists hold when the model is reset goes through the free
// call-backs; a record without client data calls none.
TEST_F(ModelTest, ResetFreesListedClientData) {  // model-2.2
  count_clients();
  qor_append_chip(qor_new_chip());
  qor_append_cluster(qor_new_cluster(QOR_CK_CLUSTER));
  qor_append_loadmod(qor_new_loadmod());
  qor_loadmod *bare = qor_new_loadmod();
  bare->client = nullptr;
  qor_append_loadmod(bare);
  run_reset();
  EXPECT_EQ(freed, (std::vector<void *>{reinterpret_cast<void *>(16), reinterpret_cast<void *>(32),
                                        reinterpret_cast<void *>(48)}));
  EXPECT_EQ(qor_model.qor_chip_free, nullptr);
}

std::string amode_order() {
  std::string out;
  for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next) out += std::string(m->name) + "/" + std::to_string(m->index) + " ";
  return out;
}

TEST_F(ModelTest, NameOrderKeepsEqualNamesInDefinitionOrder) {  // model-3.1
  struct def { const char *name; u16 index; };
  const def defs[] = {{"far", 1}, {"abs18", 2}, {"far", 3}, {"near", 4}, {"abs18", 5}, {"Abs", 6}};
  for (const def &d : defs) {
    qor_amode *m = qor_new_amode();
    m->name = qor_alloc_text(d.name);
    m->index = d.index;
    qor_insert_amode(m);
  }
  // strcmp order: upper case before lower case.
  EXPECT_EQ(amode_order(), "Abs/6 abs18/2 abs18/5 far/1 far/3 near/4 ");
}

TEST_F(ModelTest, SpacesAndBusesByName) {  // model-3.2
  for (const char *name : {"data", "code", "io"}) {
    qor_space *s = qor_new_space();
    s->name = qor_alloc_text(name);
    qor_insert_space(s);
    qor_bus *b = qor_new_bus();
    b->name = qor_alloc_text(name);
    qor_insert_bus(b);
  }
  qor_bus *combined = qor_new_bus();
  combined->name = qor_alloc_text("code|data");
  qor_append_bus(combined);              // combined buses go to the end
  std::string spaces, buses;
  for (qor_space *s = qor_model.qor_space_list; s; s = s->next) spaces += std::string(s->name) + " ";
  for (qor_bus *b = qor_model.qor_bus_list; b; b = b->next) buses += std::string(b->name) + " ";
  EXPECT_EQ(spaces, "code data io ");
  EXPECT_EQ(buses, "code data io code|data ");
}

TEST_F(ModelTest, MappingsBySourceAddressEqualOnesAfter) {  // model-3.3
  const u32 sources[] = {0x100, 0, 0x100, 0x50, 0x80000000};
  qor_mapping *list = nullptr;
  for (u32 k = 0; k < 5; k++) {
    qor_mapping *i = qor_new_mapping();
    i->src = num(sources[k]);
    i->size = num(k);                    // tags the definition order
    qor_insert_mapping(&list, i);
  }
  std::vector<std::pair<u32, u32>> got;
  for (qor_mapping *i = list; i; i = i->next) got.emplace_back(i3e_num_get_ulong(&i->src), i3e_num_get_ulong(&i->size));
  EXPECT_EQ(got, (std::vector<std::pair<u32, u32>>{{0, 1}, {0x50, 3}, {0x100, 0}, {0x100, 2}, {0x80000000, 4}}));
}

TEST_F(ModelTest, AppendsKeepDefinitionOrder) {  // model-3.4
  qor_section *a = qor_new_section(), *b = qor_new_section(), *c = qor_new_section();
  a->next = b;                           // a cluster body's chain arrives whole
  qor_append_section(a);
  qor_append_section(c);
  EXPECT_EQ(qor_model.qor_section_list, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->next, nullptr);

  qor_loadmod *l1 = qor_new_loadmod(), *l2 = qor_new_loadmod();
  qor_append_loadmod(l1);
  qor_append_loadmod(l2);
  EXPECT_EQ(qor_model.qor_loadmod_list, l1);
  EXPECT_EQ(l1->next, l2);

  qor_chip *c1 = qor_new_chip(), *c2 = qor_new_chip();
  qor_append_chip(c1);
  qor_append_chip(c2);
  EXPECT_EQ(qor_model.qor_chip_list, c1);
  EXPECT_EQ(c1->next, c2);
}

// Names of a long definition sequence: ascending runs, repeats, names that
// go before the head or into the middle, then past the end again.
std::vector<std::string> mixed_names() {
  std::vector<std::string> names;
  unsigned x = 12345;
  for (int i = 0; i < 300; i++) {
    x = x * 1103515245u + 12345u;
    int key = i % 50 < 30 ? i : static_cast<int>((x >> 16) % 300);  // in order, then scattered
    char text[16];
    std::snprintf(text, sizeof text, "m%03d", key);
    names.push_back(text);
  }
  return names;
}

TEST_F(ModelTest, LongListsKeepNameOrderAndArrival) {  // model-3.5
  std::vector<std::string> names = mixed_names();
  for (size_t i = 0; i < names.size(); i++) {
    qor_amode *m = qor_new_amode();
    m->name = qor_alloc_text(names[i].c_str());
    m->index = static_cast<u16>(i);
    qor_insert_amode(m);
  }
  std::vector<std::pair<std::string, u16>> want;
  for (size_t i = 0; i < names.size(); i++) want.emplace_back(names[i], static_cast<u16>(i));
  std::stable_sort(want.begin(), want.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::pair<std::string, u16>> got;
  for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next) got.emplace_back(m->name, m->index);
  EXPECT_EQ(got, want);
}

TEST_F(ModelTest, InterleavedMappingListsEachKeepTheirOrder) {  // model-3.6
  // Two owners' lists grow by turns, each in its own address order.
  qor_mapping *lists[2] = {nullptr, nullptr};
  std::vector<std::pair<u32, u32>> want[2];
  unsigned x = 7;
  for (u32 k = 0; k < 200; k++) {
    x = x * 1103515245u + 12345u;
    u32 src = k % 3 ? k * 4 : (x >> 16) % 800;    // mostly rising, some going back
    qor_mapping *i = qor_new_mapping();
    i->src = num(src);
    i->size = num(k);
    qor_insert_mapping(&lists[k % 2], i);
    want[k % 2].emplace_back(src, k);
  }
  for (int l = 0; l < 2; l++) {
    std::stable_sort(want[l].begin(), want[l].end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::pair<u32, u32>> got;
    for (qor_mapping *i = lists[l]; i; i = i->next)
      got.emplace_back(i3e_num_get_ulong(&i->src), i3e_num_get_ulong(&i->size));
    EXPECT_EQ(got, want[l]) << l;
  }
}

TEST_F(ModelTest, AppendsAfterTheLastRecordIsFreedOrTheListEmptied) {  // model-3.7
  qor_chip *c1 = qor_new_chip(), *c2 = qor_new_chip(), *c3 = qor_new_chip();
  for (qor_chip *c : {c1, c2, c3}) qor_append_chip(c);
  c2->next = nullptr;                    // the last chip leaves the list and its pool
  qor_free_chip(c3);
  qor_chip *c4 = qor_new_chip();
  qor_append_chip(c4);
  EXPECT_EQ(qor_model.qor_chip_list, c1);
  EXPECT_EQ(c1->next, c2);
  EXPECT_EQ(c2->next, c4);
  EXPECT_EQ(c4->next, nullptr);

  run_reset();
  qor_chip *c5 = qor_new_chip(), *c6 = qor_new_chip();
  qor_append_chip(c5);
  qor_append_chip(c6);
  EXPECT_EQ(qor_model.qor_chip_list, c5);
  EXPECT_EQ(c5->next, c6);
  EXPECT_EQ(c6->next, nullptr);
}

std::string names_of(const qor_name_node *rows) {
  std::string out;
  for (const qor_name_node *r = rows; r; r = r->next) {
    for (const qor_name_node *p = r; p; p = p->next_parallel) out += std::string(p->name) + (p->next_parallel ? "|" : "");
    out += " ";
  }
  return out;
}

qor_name_node *name_node(const char *name) {
  qor_name_node *n = qor_new_name_node();
  n->name = qor_alloc_text(name);
  return n;
}

TEST_F(ModelTest, NameRowsGrowAtTheirEnds) {  // model-3.8
  qor_name_node *row = qor_append_parallel(qor_append_parallel(name_node("a"), name_node("b")), name_node("c"));
  qor_name_node *list = qor_append_names(row, name_node("d"));
  list = qor_append_names(list, qor_append_parallel(name_node("e"), name_node("f")));
  qor_name_node *other = qor_append_names(name_node("x"), name_node("y"));
  list = qor_append_names(list, name_node("g"));       // back to the first list
  other = qor_append_names(other, name_node("z"));
  EXPECT_EQ(names_of(list), "a|b|c d e|f g ");
  EXPECT_EQ(names_of(other), "x y z ");
}

TEST_F(ModelTest, SpaceAndBusLookupsFindTheFirstOfAName) {  // model-3.9
  qor_space *first = nullptr;
  for (const char *name : {"data", "code", "data"}) {
    qor_space *s = qor_new_space();
    s->name = qor_alloc_text(name);
    qor_insert_space(s);
    if (!first && std::strcmp(name, "data") == 0) first = s;
  }
  EXPECT_EQ(qor_space_named("data"), first);
  EXPECT_EQ(qor_space_named("io"), nullptr);
  qor_bus *b = qor_new_bus();
  b->name = qor_alloc_text("ebus");
  qor_append_bus(b);
  EXPECT_EQ(qor_bus_named("ebus"), b);
  qor_model.qor_bus_list = nullptr;                // the bus leaves the list and its pool
  qor_free_bus(b);
  EXPECT_EQ(qor_bus_named("ebus"), nullptr);
  run_reset();
  EXPECT_EQ(qor_space_named("code"), nullptr);
}

// ---- the indexes against the walks ----

// The walks the list operations once made: the first record of a name from
// the head, and an insert that appends an item the last record is not after
// and else goes before the first record that the item is before.
template <class T> T *first_named(T *list, const char *name) {
  for (T *r = list; r; r = r->next)
    if (r->name && std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

template <class T, class Before> void insert_walking(T **list, T *item, Before before) {
  T **at = list;
  T *last = *list;
  while (last && last->next) last = last->next;
  if (last && before(item, last))
    while (!before(item, *at)) at = &(*at)->next;
  else
    while (*at) at = &(*at)->next;
  item->next = *at;
  *at = item;
}

bool name_before(const qor_amode *a, const qor_amode *b) { return std::strcmp(a->name, b->name) < 0; }
bool source_before(const qor_mapping *a, const qor_mapping *b) { return i3e_num_lt(nullptr, &a->src, &b->src) != 0; }

template <class T> std::vector<const T *> records_of(const T *list) {
  std::vector<const T *> v;
  for (; list; list = list->next) v.push_back(list);
  return v;
}

// Modes inserted by name into the model's list and, as the walk did, into a
// list of their own, with now and then a lookup of every name, a record
// taken out and freed, or a list put in by hand (in order or not): the two
// lists hold the same records in the same order, and every lookup finds
// the walk's record.
TEST_F(ModelTest, ModeIndexesAgreeWithTheWalks) {  // model-3.10
  unsigned x = 99;
  auto next = [&x](unsigned n) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  for (int round = 0; round < 20; round++) {
    run_reset();
    qor_amode *walked = nullptr;          // a copy of each record, inserted by the walk
    std::vector<std::pair<qor_amode *, qor_amode *>> twins;
    auto check = [&](int step) {
      std::vector<std::string> got, want;
      for (const qor_amode *m : records_of(qor_model.qor_amode_list)) got.push_back(std::string(m->name) + "/" + std::to_string(m->index));
      for (const qor_amode *m : records_of(walked)) want.push_back(std::string(m->name) + "/" + std::to_string(m->index));
      ASSERT_EQ(got, want) << "model-3.10 round " << round << " step " << step;
      for (int k = 0; k < 40; k++) {
        std::string name = "m" + std::to_string(k);
        EXPECT_EQ(qor_amode_named(name.c_str()), first_named(qor_model.qor_amode_list, name.c_str())) << name;
      }
    };
    for (int step = 0; step < 200; step++) {
      unsigned what = next(20);
      if (what == 0 && !twins.empty()) {  // a record leaves both lists
        size_t k = next(unsigned(twins.size()));
        for (qor_amode **list : {&qor_model.qor_amode_list, &walked}) {
          qor_amode *gone = list == &walked ? twins[k].second : twins[k].first;
          for (qor_amode **at = list; *at; at = &(*at)->next)
            if (*at == gone) {
              *at = gone->next;
              break;
            }
        }
        qor_free_amode(twins[k].first);
        delete twins[k].second;
        twins.erase(twins.begin() + std::ptrdiff_t(k));
      } else if (what == 1) {             // the list put in by hand, maybe out of order
        qor_amode *head = nullptr;
        std::vector<qor_amode *> kept;
        for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next) kept.push_back(m);
        if (next(2)) std::reverse(kept.begin(), kept.end());
        for (size_t k = kept.size(); k-- > 0;) {
          kept[k]->next = head;
          head = kept[k];
        }
        qor_model.qor_amode_list = head;
        std::vector<qor_amode *> copies;
        for (qor_amode *m = head; m; m = m->next)
          for (auto &t : twins)
            if (t.first == m) copies.push_back(t.second);
        walked = nullptr;
        for (size_t k = copies.size(); k-- > 0;) {
          copies[k]->next = walked;
          walked = copies[k];
        }
      } else {
        std::string name = "m" + std::to_string(next(40));
        qor_amode *m = qor_new_amode();
        m->name = qor_alloc_text(name.c_str());
        m->index = u16(step);
        qor_insert_amode(m);
        qor_amode *copy = new qor_amode(*m);
        insert_walking(&walked, copy, name_before);
        twins.push_back({m, copy});
      }
      check(step);
    }
    for (auto &t : twins) delete t.second;
  }
}

// Mapping items inserted by source into lists that grow by turns, as the
// parser builds them, against the same inserts made by the walk; now and
// then a list's head is moved behind the next item by hand (the list is out
// of order then) or an item is taken out and freed.
TEST_F(ModelTest, MappingOrderAgreesWithTheWalk) {  // model-3.11
  unsigned x = 5;
  auto next = [&x](unsigned n) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  qor_mapping *lists[3] = {nullptr, nullptr, nullptr};
  std::vector<qor_mapping *> walked[3];  // each list's items as the walk ordered them
  for (u32 k = 0; k < 3000; k++) {
    int l = int(next(3));
    unsigned what = next(50);
    if (what == 0 && walked[l].size() >= 2) {
      qor_mapping *head = lists[l];
      lists[l] = head->next;
      head->next = lists[l]->next;
      lists[l]->next = head;
      std::swap(walked[l][0], walked[l][1]);
    } else if (what == 1 && !walked[l].empty()) {
      size_t at = next(unsigned(walked[l].size()));
      qor_mapping **link = &lists[l];
      while (*link != walked[l][at]) link = &(*link)->next;
      *link = walked[l][at]->next;
      qor_free_mapping(walked[l][at]);
      walked[l].erase(walked[l].begin() + std::ptrdiff_t(at));
    }
    qor_mapping *i = qor_new_mapping();
    i->src = num(next(4) ? k * 4 + next(8) : next(k * 4 + 1));
    i->size = num(k);
    qor_insert_mapping(&lists[l], i);
    auto at = walked[l].end();
    if (!walked[l].empty() && source_before(i, walked[l].back()))
      for (at = walked[l].begin(); !source_before(i, *at);) ++at;
    walked[l].insert(at, i);
    ASSERT_EQ(records_of(lists[l]), std::vector<const qor_mapping *>(walked[l].begin(), walked[l].end()))
        << "model-3.11 insert " << k;
  }
}

TEST(ModelChip, SizeMustFitItsField) {  // model-1.5
  struct size_case { const char *id; u16 kind; u64 bytes; int want; u32 size; };
  const size_case cases[] = {
      {"model-1.5.1 64 Ki", 0x83, 0x010000, 0, 0x10000},
      {"model-1.5.2 largest", 0x84, 0xFFFFFFFF, 0, 0xFFFFFFFF},
      {"model-1.5.3 short form", 0x8F, 0x7F, 0, 0x7F},
      {"model-1.5.4 eight bytes, leading zeros", 0x88, 0x12345678, 0, 0x12345678},
      {"model-1.5.5 4 Gi", 0x85, 0x100000000, -1, 7},
      {"model-1.5.6 negative", 0x88, ~u64(0), -1, 7},
  };
  for (const size_case &c : cases) {
    I3E_NUMBER n{c.kind, {}};
    for (int i = 0; i < 8; i++) n.value[i] = u8(c.bytes >> (56 - 8 * i));
    qor_chip chip{};
    chip.size = 7;
    EXPECT_EQ(qor_chip_set_size(&chip, &n), c.want) << c.id;
    EXPECT_EQ(chip.size, c.size) << c.id;
  }
}

TEST(ModelKind, FromStatementFlags) {  // model-4.*
  struct kind_case { const char *id; u32 flags; int want; };
  const kind_case cases[] = {
      {"model-4.1 section", 0, QOR_SK_SECTION},
      {"model-4.2 object section", QOR_SF_OBJECT | QOR_SF_GROUP_HEAD, QOR_SK_SECTION},
      {"model-4.3 fixed", 0x14, QOR_SK_FIXED},
      {"model-4.4 gap", 0x2C, QOR_SK_GAP},
      {"model-4.5 reserved", 0x4, QOR_SK_LABEL},
      {"model-4.6 reserved at an address", 0x44, QOR_SK_RESERVED},
      {"model-4.7 reserved without length", 0xC, QOR_SK_LABEL},
      {"model-4.8 assert", 0x84, QOR_SK_ASSERT},
      {"model-4.9 contiguous group", 0x104, QOR_SK_CONTIGUOUS},
      {"model-4.10 overlay group record", 0x304, QOR_SK_CONTIGUOUS},
      {"model-4.11 group end record", 0x404, QOR_SK_OVERLAY},
      {"model-4.12 fixed wins over gap", 0x34, QOR_SK_FIXED},
      {"model-4.13 kind bits without flag 4", 0x30, QOR_SK_SECTION},
  };
  for (const kind_case &c : cases) {
    qor_section r{};
    r.flags = c.flags;
    EXPECT_EQ(qor_section_kind(&r), c.want) << c.id;
  }
}

TEST_F(ModelTest, ArenaAlignsEveryRequest) {  // model-5.1
  std::vector<unsigned char *> blocks;
  for (u32 n : {1u, 3u, 7u, 13u, 100u, 1000u, 1u, 1024u, 5u}) {
    unsigned char *p = static_cast<unsigned char *>(qor_alloc(n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << n;
    std::memset(p, 0xA5, n);             // every byte is ours (ASan checks)
    blocks.push_back(p);
  }
  std::vector<unsigned char *> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(ModelTest, ArenaServesRequestsLargerThanAChunk) {  // model-5.2
  char *small = static_cast<char *>(qor_alloc(10));
  std::string path(5000, 'd');           // a directory joined with a file name
  char *big = qor_alloc_text(path.c_str());
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(std::string(big), path);
  char *next = static_cast<char *>(qor_alloc(10));
  // The large block does not end the current chunk: the next small request
  // still comes from it.
  EXPECT_EQ(next - small, std::ptrdiff_t(alignof(std::max_align_t)));
  EXPECT_EQ(qor_alloc_text(nullptr), nullptr);
}

[[noreturn]] void report_f411(int position) {
  std::fprintf(stderr, "F%d Out of memory.\n", position);
  std::exit(2);
}

TEST_F(ModelTest, OutOfMemoryGoesToTheAllocationHandler) {  // model-6.1
  // A record pool and the arena without memory both end the run with the
  // program's one report.
  EXPECT_EXIT(
      {
        alloc_set_handler(report_f411, 411);
        alloc_test_fail_after(0);
        qor_new_section();
      },
      ::testing::ExitedWithCode(2), "F411 Out of memory");
  EXPECT_EXIT(
      {
        alloc_set_handler(report_f411, 411);
        alloc_test_fail_after(0);
        qor_alloc(5000);                   // a block of its own
      },
      ::testing::ExitedWithCode(2), "F411 Out of memory");
}

TEST_F(ModelTest, ReleasingNameNodesClearsTheRowsThatPointedAtThem) {  // model-6.2
  qor_name_node *row = qor_new_name_node();
  row->name = qor_alloc_text("far");
  qor_section *r = qor_new_section();
  qor_section_names_of(r)->amode_rows = row;
  qor_append_section(r);
  qor_cluster *k = qor_new_cluster(QOR_CK_CLUSTER);
  k->amode_rows = row;
  qor_append_cluster(k);
  qor_bus *b = qor_new_bus();
  qor_mapping *i = qor_new_mapping();
  i->target_rows = row;
  b->chips = i;
  qor_insert_bus(b);
  qor_free_name_nodes();
  EXPECT_EQ(qor_section_noted(r).amode_rows, nullptr);
  EXPECT_EQ(k->amode_rows, nullptr);
  EXPECT_EQ(i->target_rows, nullptr);
  qor_name_node *fresh = qor_new_name_node();  // the pool is made again
  EXPECT_EQ(fresh->name, nullptr);
}

} // namespace
