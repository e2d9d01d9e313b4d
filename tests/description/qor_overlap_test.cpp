// Test plan of the overlap check's and the merge's sorted and ordered forms:
//   flat-4.*:    the sorted forms against the walks on small random lists
//   overlap-1.*: the check's orders and drops worked by hand: an item that
//                stays above the one moved in front, empty ranges, wraps
//   overlap-2.*: the check against its walk on generated lists of every
//                shape: overlaps, equal and parallel equal ranges, wraps,
//                chip rows, nested ranges, many alike items, long chains
//   overlap-3.*: descriptions whose flattened lists once made the check slow
#include <algorithm>
#include <climits>
#include <random>

#include "description/qor_overlap.h"
#include "e2e/harness.h"
#include "qor_model_util.h"

namespace {

using strings = std::vector<std::string>;


struct random_list {
  std::vector<qor_bus> buses;
  std::vector<qor_chip> chips;
  std::vector<std::string> names;
};

// Items with small, often equal or touching ranges, some parallel, aimed
// at two buses and two chips; each carries its own label.
qor_mapping *make_list(std::mt19937 &rng, random_list &pool, int n) {
  qor_mapping *head = nullptr, **tail = &head;
  for (int k = 0; k < n; k++) {
    qor_mapping *i = qor_new_mapping();
    int target = int(rng() % 4);
    if (target < 2) {
      i->kind = QOR_KIND_BUS;
      i->target_bus = &pool.buses[target];
    } else {
      i->kind = QOR_KIND_CHIPS;
      i->target_chip = i->dst_chip = &pool.chips[target - 2];
    }
    i->owner_kind = rng() % 2 ? QOR_KIND_SPACE : QOR_KIND_BUS;
    i->owner_mau = 8;
    i->target_mau = 8;
    i->flags = rng() % 3 == 0 ? QOR_MAP_PARALLEL : 0;
    qor_num_store(&i->src, i64(rng() % 16));
    qor_num_store(&i->size, i64(rng() % 6));
    qor_num_store(&i->dst, i64(rng() % 16));
    i->name = const_cast<char *>(pool.names[k].c_str());
    *tail = i;
    tail = &i->next;
  }
  return head;
}

strings shown(const qor_mapping *list) {
  strings v;
  for (; list; list = list->next) v.push_back(std::string(list->name) + " " + modeltest::item(list) + " f" + modeltest::hex(list->flags));
  return v;
}

TEST(qor_overlap, sorted_forms_agree_with_the_walks) {
  random_list pool;
  pool.buses.resize(2);
  pool.chips.resize(2);
  for (int k = 0; k < 2; k++) {
    pool.buses[k] = qor_bus{};
    pool.buses[k].name = const_cast<char *>(k ? "b1" : "b0");
    pool.buses[k].width = u16(k ? 16 : 8);
    pool.chips[k] = qor_chip{};
    pool.chips[k].name = const_cast<char *>(k ? "c1" : "c0");
  }
  for (int k = 0; k < 40; k++) pool.names.push_back("i" + std::to_string(k));
  std::mt19937 rng(12);
  int walked = 0;
  for (int round = 0; round < 3000; round++) {
    int n = 1 + int(rng() % 12);
    bool merge = round % 2;
    // Each form on the same list in a run of its own, as the check stops
    // reporting after a number of errors in a run.
    const std::mt19937 list_seed = rng;
    auto run = [&](bool sorted) {
      modeltest::fresh();
      qor_set_message_hook(cpptest::capture_message);
      rng = list_seed;
      qor_mapping *list = make_list(rng, pool, n);
      if (merge) sorted ? qor_merge_overlaps(&list, 8) : qor_merge_overlaps_walk(&list, 8);
      else sorted ? qor_check_overlaps(&list, "o") : qor_check_overlaps_walk(&list, "o");
      return std::make_pair(shown(list), cpptest::messages);
    };
    auto fast = run(true), walk = run(false);
    ASSERT_EQ(fast.first, walk.first) << "flat-4.1 round " << round << (merge ? " merge" : " check");
    ASSERT_EQ(fast.second, walk.second) << "flat-4.1 round " << round;
    walked += !fast.second.empty();
  }
  EXPECT_GT(walked, 100) << "the rounds must include lists with overlaps";
}


// ---- the check worked by hand ----

struct item_plan {
  const char *name;
  i64 src, size;
  bool parallel;
  const char *chip;           // a chip row of that chip, or null
};

// The list of the items, owned by a logical space.
qor_mapping *list_of_plans(const std::vector<item_plan> &plans, std::vector<qor_chip> &chips) {
  qor_mapping *head = nullptr, **tail = &head;
  chips.resize(plans.size());
  for (size_t k = 0; k < plans.size(); k++) {
    const item_plan &s = plans[k];
    qor_mapping *i = qor_new_mapping();
    i->kind = s.chip ? QOR_KIND_CHIPS : QOR_KIND_BUS;
    if (s.chip) {
      chips[k] = qor_chip{};
      chips[k].name = const_cast<char *>(s.chip);
      i->target_chip = i->dst_chip = &chips[k];
    }
    i->owner_kind = QOR_KIND_SPACE;
    i->owner_mau = i->target_mau = 8;
    i->flags = s.parallel ? QOR_MAP_PARALLEL : 0;
    qor_num_store(&i->src, s.src);
    qor_num_store(&i->size, s.size);
    i->name = const_cast<char *>(s.name);
    *tail = i;
    tail = &i->next;
  }
  return head;
}

strings names(const qor_mapping *list) {
  strings v;
  for (; list; list = list->next) v.push_back(list->name);
  return v;
}

struct check_result {
  strings order, msgs;
};

// The check on the list of plans, in a run of its own, as the check stops
// reporting after a number of errors in a run.
check_result check_with(void (*check)(qor_mapping **, const char *), const std::vector<item_plan> &plans) {
  modeltest::fresh();
  qor_set_message_hook(cpptest::capture_message);
  std::vector<qor_chip> chips;
  qor_mapping *list = list_of_plans(plans, chips);
  check(&list, "o");
  check_result r{names(list), cpptest::messages};
  while (list) {
    qor_mapping *next = list->next;
    qor_free_mapping(list);
    list = next;
  }
  return r;
}

std::string overlap_line(const char *dropped, const char *met) {
  return std::string("2 -: Overlap in logical space o for chip-cluster ") + dropped + " and chip-cluster " + met;
}

struct check_case {
  const char *id;
  std::vector<item_plan> items;
  strings order, msgs;
};

const check_case hand_cases[] = {
    // a moves in front of b; c is above a and stays, then meets b
    {"overlap-1.1",
     {{"b", 8, 4, false, nullptr}, {"a", 0, 4, false, nullptr}, {"c", 4, 6, false, "r0"}},
     {"a", "b"},
     {overlap_line("r0 (0x4)", "Unknown (0x8)")}},
    // each empty range at one address lies below the other: every pass turns the rest round
    {"overlap-1.2",
     {{"a", 5, 0, false, nullptr}, {"b", 5, 0, false, nullptr}, {"c", 5, 0, false, nullptr}},
     {"c", "a", "b"},
     {}},
    {"overlap-1.3",
     {{"a", 5, 0, true, nullptr}, {"b", 5, 0, true, nullptr}, {"c", 5, 0, true, nullptr}},
     {"a", "b", "c"},
     {}},
    // w = [0x10, 8) wraps: its end is below everything from 8 on, its start above what ends by 0x10
    {"overlap-1.4", {{"w", 0x10, -8, false, nullptr}, {"x", 0, 4, false, nullptr}}, {"x", "w"}, {}},
    {"overlap-1.5", {{"x", 0, 4, false, nullptr}, {"w", 0x10, -8, false, nullptr}}, {"x", "w"}, {}},
    {"overlap-1.6", {{"w", 0x10, -8, false, nullptr}, {"y", 0x12, 2, false, nullptr}}, {"w", "y"}, {}},
    {"overlap-1.7",
     {{"w", 0x10, -8, false, nullptr}, {"j", 6, 12, false, "r1"}},
     {"w"},
     {overlap_line("r1 (0x6)", "Unknown (0x10)")}},
    // j moves in front of c; the pass goes on after j's place, so e, which
    // stayed above c, is never held against j and stays behind c
    {"overlap-1.9",
     {{"c", 3, 5, false, nullptr}, {"e", 10, -5, false, nullptr}, {"j", 6, -4, false, nullptr}},
     {"j", "c", "e"},
     {}},
    // the same range, one of the two parallel: an overlap
    {"overlap-1.8",
     {{"p", 0, 4, true, nullptr}, {"q", 0, 4, false, nullptr}, {"r", 0, 4, true, nullptr}},
     {"p", "r"},
     {overlap_line("Unknown (0x0)", "Unknown (0x0)")}},
};

TEST(qor_overlap, check_orders_and_drops_worked_by_hand) {
  for (const check_case &c : hand_cases) {
    for (auto check : {qor_check_overlaps, qor_check_overlaps_walk}) {
      check_result r = check_with(check, c.items);
      const char *form = check == qor_check_overlaps ? " ordered" : " walk";
      EXPECT_EQ(r.order, c.order) << c.id << form;
      EXPECT_EQ(r.msgs, c.msgs) << c.id << form;
    }
  }
}

// ---- the check against its walk on generated lists ----

using rng_t = std::mt19937_64;

i64 pick(rng_t &rng, i64 n) { return i64(rng() % u64(n)); }

// Ranges that fit below 0x40, often touching, equal or empty.
item_plan small(rng_t &rng) { return {nullptr, pick(rng, 16), pick(rng, 6), pick(rng, 3) == 0, nullptr}; }

// Each shape fills a list of items (names and chips are given later).
using shape_fn = void (*)(rng_t &, std::vector<item_plan> &);

void overlapping(rng_t &rng, std::vector<item_plan> &v) {
  for (i64 n = 1 + pick(rng, 14); n-- > 0;) v.push_back(small(rng));
}

void equal_ranges(rng_t &rng, std::vector<item_plan> &v) {
  for (i64 n = 2 + pick(rng, 12); n-- > 0;) v.push_back({nullptr, 4 * pick(rng, 3), 4 * pick(rng, 2), pick(rng, 2) == 0, nullptr});
}

void parallel_equal(rng_t &rng, std::vector<item_plan> &v) {
  for (i64 n = 2 + pick(rng, 12); n-- > 0;) v.push_back({nullptr, 2 * pick(rng, 3), 2 + 2 * pick(rng, 2), true, nullptr});
}

// Ends past the largest value, negative sizes, starts at the smallest value.
void wrapping(rng_t &rng, std::vector<item_plan> &v) {
  for (i64 n = 1 + pick(rng, 12); n-- > 0;) {
    item_plan s = small(rng);
    switch (pick(rng, 4)) {
    case 0: s.src = LLONG_MAX - pick(rng, 6), s.size = 1 + pick(rng, 8); break;
    case 1: s.size = -1 - pick(rng, 16); break;
    case 2: s.src = LLONG_MIN + pick(rng, 4); break;
    default: break;
    }
    v.push_back(s);
  }
}

// Ranges inside ranges inside ranges, in any order.
void nested(rng_t &rng, std::vector<item_plan> &v) {
  for (i64 n = 2 + pick(rng, 12); n-- > 0;) {
    i64 level = pick(rng, 4), width = 64 >> (2 * level);
    v.push_back({nullptr, width * pick(rng, 64 / width) + (level == 3 ? pick(rng, 4) : 0), width, pick(rng, 4) == 0, nullptr});
  }
}

// Up to 60 items made from a few ranges, empty ones among them.
void alike(rng_t &rng, std::vector<item_plan> &v) {
  item_plan kinds[3] = {small(rng), small(rng), small(rng)};
  i64 used = 1 + pick(rng, 3);
  for (i64 n = 2 + pick(rng, 59); n-- > 0;) v.push_back(kinds[pick(rng, used)]);
}

// Long runs rising or falling, each item meeting its neighbours or not, with
// a few others put in anywhere.
void chain(rng_t &rng, std::vector<item_plan> &v) {
  i64 n = 50 + pick(rng, 250), step = 1 + pick(rng, 4), size = step * pick(rng, 4);
  for (i64 k = 0; k < n; k++) v.push_back({nullptr, 0x100 + k * step, size, false, nullptr});
  if (pick(rng, 2)) std::reverse(v.begin(), v.end());
  if (pick(rng, 3) == 0) std::rotate(v.begin(), v.begin() + pick(rng, n), v.end());
  for (i64 extra = pick(rng, 4); extra-- > 0;) {
    item_plan s{nullptr, 0x100 + pick(rng, n * step), step * pick(rng, 3), false, nullptr};
    v.insert(v.begin() + pick(rng, i64(v.size())), s);
  }
}

struct shape {
  const char *name;
  shape_fn fill;
  int rounds;
};

const shape shapes[] = {
    {"overlapping", overlapping, 600}, {"equal ranges", equal_ranges, 400}, {"parallel equal", parallel_equal, 300},
    {"wrapping", wrapping, 3000},       {"nested", nested, 400},             {"alike", alike, 400},
    {"chain", chain, 60},
};

TEST(qor_overlap, the_check_ends_as_its_walk_on_every_shape) {
  const char *chip_names[] = {"r0", "r1", nullptr};
  std::vector<std::string> labels;
  for (int k = 0; k < 400; k++) labels.push_back("i" + std::to_string(k));
  rng_t rng(22);
  for (const shape &sh : shapes) {
    int dropping = 0;
    for (int round = 0; round < sh.rounds; round++) {
      std::vector<item_plan> plans;
      sh.fill(rng, plans);
      for (size_t k = 0; k < plans.size(); k++) {
        plans[k].name = labels[k].c_str();
        plans[k].chip = chip_names[pick(rng, 3)];
      }
      check_result ordered = check_with(qor_check_overlaps, plans);
      check_result walked = check_with(qor_check_overlaps_walk, plans);
      ASSERT_EQ(ordered.order, walked.order) << "overlap-2.1 " << sh.name << " round " << round;
      ASSERT_EQ(ordered.msgs, walked.msgs) << "overlap-2.1 " << sh.name << " round " << round;
      dropping += ordered.order.size() < plans.size();
    }
    EXPECT_GT(dropping, sh.rounds / 10) << sh.name << ": the rounds must include lists with overlaps";
  }
}

// ---- descriptions that once made the check slow ----

// A load's result, messages and every flattened list.
struct model_view {
  int result;
  strings msgs, lists;
};

model_view load_fixture(const char *name, void (*set_up)() = nullptr) {
  std::string dir = std::string(QAVEN_FIXTURES) + "/overlap/";
  modeltest::load_run r = modeltest::load_files(
      {{name, e2e::read_file(dir + name)}, {"clean.cpu", e2e::read_file(dir + "clean.cpu")}}, set_up);
  model_view v{r.result, r.msgs, {}};
  auto add = [&](const std::string &owner, const qor_mapping *list) {
    v.lists.push_back(owner);
    for (const std::string &i : modeltest::items(list)) v.lists.push_back("  " + i);
  };
  for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next) add(std::string("amode ") + m->name, m->mappings);
  for (qor_space *s = qor_model.qor_space_list; s; s = s->next) add(std::string("space ") + s->name, s->mappings);
  for (qor_bus *b = qor_model.qor_bus_list; b; b = b->next) {
    add(std::string("bus ") + b->name, b->mappings);
    add(std::string("chips ") + b->name, b->chips);
  }
  return v;
}

// Descriptions whose paged mapping of space linear was once cut into a long
// list of pieces that meet. Its pieces now lie each within its page: nothing
// overlaps, and the loads with the walks end with the same messages and lists.
TEST(qor_overlap, slow_descriptions_load_as_with_the_walks) {
  for (const char *name : {"overlap-walk-slow.dsc", "overlap-walk-slow-2.dsc"}) {
    model_view fast = load_fixture(name);
    model_view walked = load_fixture(name, [] {
      qor_overlap.qor_overlap_used = {qor_merge_overlaps_walk, qor_check_overlaps_walk};
    });
    EXPECT_EQ(fast.result, QOR_LOAD_ERRORS) << "overlap-3.1 " << name;
    ASSERT_FALSE(fast.msgs.empty()) << "overlap-3.1 " << name;
    EXPECT_EQ(fast.msgs.front(), std::string("2 ") + name + ": Unknown keyword 'ch' at line 4") << "overlap-3.1";
    for (const std::string &m : fast.msgs) EXPECT_EQ(m.find("Overlap"), std::string::npos) << "overlap-3.1 " << m;
    EXPECT_EQ(fast.result, walked.result) << "overlap-3.2 " << name;
    EXPECT_EQ(fast.msgs, walked.msgs) << "overlap-3.2 " << name;
    EXPECT_EQ(fast.lists, walked.lists) << "overlap-3.2 " << name;
  }
  modeltest::fresh();  // the sorted forms again
}

} // namespace
