/*
 * Placement-order graphs built by hand.
 *   OrderGraphGraph.*  splicing and bounds, the bounds after placing, the high limit
 *   OrderGraphWalk.*   the walker's choice of node and direction, the node order,
 *                popping, pushing, hand-over and flipping, a 100,000-node chain
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "description/qor_model.h"
#include "locate/order_graph.h"
#include "run/file_rec.h"

namespace {

// Every address in this file is built here with 8 as the second argument, the same mau the
// out-of-range node query is expected to report; the printing helpers read only the count.
bitaddr at(u64 v) { return addr_make(v, 8); }

// Records made for a test, freed with it.
class Records {
 public:
  // Groups are torn down first and free only their member vectors. Each record is freed once
  // through made, so a record that sits in several groups is not freed twice, as with the shared
  // fixed record in the bounds table.
  ~Records() {
    for (place_group *g : groups) {
      vec_destroy(g->members);
      delete g;
    }
    for (place *r : made) {
      sect_free(r->section);
      place_free(r);
    }
  }
  // A relocatable record of size bytes, located at address when located.
  place *record(u64 size, bool located = false, u64 address = 0) {
    // Each record gets its own section with an 8-bit mau; the size is cut to 32 bits, which every
    // size used here fits.
    sect *s = sect_new(1);
    s->mau = 8;
    s->size = u32(size);
    place *r = place_new(s, nullptr);
    // A located record has its flag set and both its address and mapped address set to the same
    // value; otherwise it stays unplaced.
    if (located) {
      r->located = 1;
      r->address = r->mapped = at(address);
    }
    made.push_back(r);
    return r;
  }
  place_group *group(std::vector<place *> members) {
    // The group owns only the vector of member pointers made here; its other two fields get
    // nullptr and QOR_NO_INDEX.
    place_group *g = new place_group{nullptr, QOR_NO_INDEX, vec_create(1)};
    for (place *r : members) vec_append(g->members, r);
    groups.push_back(g);
    return g;
  }

 private:
  std::vector<place *> made;
  std::vector<place_group *> groups;
};

// Reads a walker list in its stored order and returns the ids of its nodes, so a list can be
// compared with an ids_t.
std::vector<u32> list(const VECTOR *v) {
  std::vector<u32> out;
  for (u32 i = 0; i < vec_count(v); i++) out.push_back(vec_at<order_graph_node>(v, i)->id);
  return out;
}

// Prints the low and high counts in hex and the kind number, e.g. "[100, 1000) k2". In the
// expectations below, fixed and placed nodes show k1, upward free nodes k2 and downward free nodes
// k3.
std::string bounds(const order_graph *g, u32 id) {
  char text[64];
  std::snprintf(text, sizeof text, "[%llx, %llx) k%d", (unsigned long long)order_graph_node_low(g, id).count,
                (unsigned long long)order_graph_node_high(g, id).count, order_graph_node_at(g, id)->kind);
  return text;
}

// The start and end nodes placed, as the absolute pass leaves them.
void place_ends(order_graph *g) {
  // Without this the unplaced start and end nodes head the walker's lists themselves, as
  // UnplacedEndsStartTheLists checks.
  order_graph_node_update_bounds(g, ORDER_GRAPH_START);
  order_graph_node_update_bounds(g, ORDER_GRAPH_END);
}

using ids_t = std::vector<u32>;

// Copies the node's id container into a vector so EXPECT_EQ can compare and print it.
ids_t ids(const order_graph_ids &v) { return ids_t(v.begin(), v.end()); }

// Two chains hang off the start node: a, b, the fixed f at 0x800 and c, and a second one from a
// fixed anchor to the downward d. The start's successors keep the order they were added in, and
// both chains close at the end node. A free node takes its low from the node before it: after the
// free a it stays 0x100, after the fixed f it becomes 0x800.
TEST(OrderGraphGraph, SplicingMakesChainsFromTheStartNode) {
  order_graph *g = order_graph_new(at(0x100), at(0x1000));
  u32 a = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0x10);
  u32 b = order_graph_add_free(g, a, ORDER_GRAPH_UPWARD, 0, 0x10);
  u32 f = order_graph_add_fixed(g, b, at(0x800), 0, 0x10);
  u32 c = order_graph_add_free(g, f, ORDER_GRAPH_UPWARD, 0, 0x10);
  u32 anchor = order_graph_add_fixed(g, ORDER_GRAPH_START, at(0x100), 0, 0x20);  // a second group
  u32 d = order_graph_add_free(g, anchor, ORDER_GRAPH_DOWNWARD, 1, 0x10);
  EXPECT_EQ(ids(g->nodes[ORDER_GRAPH_START]->succs), (ids_t{a, anchor}));
  EXPECT_EQ(ids(g->nodes[a]->succs), ids_t{b});
  EXPECT_EQ(ids(g->nodes[f]->succs), ids_t{c});
  EXPECT_EQ(ids(g->nodes[c]->succs), ids_t{ORDER_GRAPH_END});
  EXPECT_EQ(ids(g->nodes[d]->preds), ids_t{anchor});
  EXPECT_EQ(ids(g->nodes[ORDER_GRAPH_END]->preds), (ids_t{c, d})) << "every chain ends at the end node";
  EXPECT_EQ(bounds(g, a), "[100, 1000) k2");
  EXPECT_EQ(bounds(g, b), "[100, 1000) k2") << "a free node before it: its low";
  EXPECT_EQ(bounds(g, f), "[800, 800) k1") << "a fixed node that does not grow keeps its address";
  EXPECT_EQ(bounds(g, c), "[800, 1000) k2") << "after a fixed node: its high";
  EXPECT_EQ(bounds(g, d), "[100, 1000) k3");
  // With grow set, the fixed node's high runs to the graph's high of 0x1000 instead of staying at
  // its own address.
  u32 grower = order_graph_add_fixed(g, d, at(0x400), 1, 0);
  EXPECT_EQ(bounds(g, grower), "[400, 1000) k1") << "a growing fixed node reaches the end";
  // Id 99 names no node here, yet the queries still answer: mau 8, fixed and placed.
  EXPECT_EQ(order_graph_node_low(g, 99).mau, 8);
  EXPECT_EQ(order_graph_node_is_fixed(g, 99), 1);
  EXPECT_EQ(order_graph_node_placed(g, 99), 1);
  order_graph_free(g);
}

// Placing a gives it kind 1 and bounds from its located record: 0x100 plus 0x80 gives [100, 180).
// Only direct neighbours move. b's low becomes 0x180 and the start's high becomes 0x100, while c,
// two steps away, keeps the graph's range.
TEST(OrderGraphGraph, PlacedNodeMovesItsNeighboursBounds) {
  Records rs;
  order_graph *g = order_graph_new(at(0x100), at(0x1000));
  u32 a = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0);
  u32 b = order_graph_add_free(g, a, ORDER_GRAPH_UPWARD, 0, 0);
  u32 c = order_graph_add_free(g, b, ORDER_GRAPH_UPWARD, 0, 0);
  order_graph_node_set_records(g, a, rs.group({rs.record(0x80, true, 0x100)}));
  order_graph_node_update_bounds(g, a);
  EXPECT_EQ(bounds(g, a), "[100, 180) k1");
  EXPECT_EQ(bounds(g, b), "[180, 1000) k2") << "the next one's low is the placed one's high";
  EXPECT_EQ(bounds(g, c), "[100, 1000) k2");
  EXPECT_EQ(bounds(g, ORDER_GRAPH_START), "[100, 100) k1")
      << "an unplaced predecessor's high: the placed one's low";
  EXPECT_EQ(order_graph_node_placed(g, a), 1);

  // Placed downward: the predecessor's high follows the low.
  order_graph_node_set_records(g, c, rs.group({rs.record(0x40, true, 0xFC0)}));
  // c's record at 0xFC0 of size 0x40 closes c at [fc0, 1000), and b, its predecessor, takes 0xFC0
  // as its high.
  order_graph_node_update_bounds(g, c);
  EXPECT_EQ(bounds(g, b), "[180, fc0) k2");
  // 0x900 lies strictly between b's low 0x180 and its high 0xFC0, so it becomes the high.
  order_graph_node_limit_high(g, b, at(0x900));
  EXPECT_EQ(bounds(g, b), "[180, 900) k2");
  // None of these three has any effect: 0x180 equals the low, 0x900 equals the current high and
  // 0x1000 lies above it.
  order_graph_node_limit_high(g, b, at(0x180));
  order_graph_node_limit_high(g, b, at(0x900));
  order_graph_node_limit_high(g, b, at(0x1000));
  EXPECT_EQ(bounds(g, b), "[180, 900) k2") << "only an address strictly inside lowers it";
  order_graph_free(g);
}

// Each case builds a fresh graph with the node under test after the start and a plain upward
// successor after it. It places the node and reads both the node's bounds and the low it hands on.
// For example, records at 0x240 of size 0x10 and at 0x200 of size 0x20 give the lowest start 0x200
// and the highest end 0x250.
TEST(OrderGraphGraph, WhichRecordsCountForTheBounds) {
  Records rs;
  struct bounds_case {
    const char *id;
    int kind;      // of the node before placing
    int grow;
    std::vector<place *> records;
    const char *want;
    const char *next_low;  // the successor's low afterwards
  };
  // This record serves two cases and is freed once by Records; its fixed flag is what separates
  // the free-node case from the fixed-node case.
  place *fixed = rs.record(0x10, true, 0x300);
  fixed->fixed = 1;
  place *overlay = rs.record(0x10, true, 0x500);
  overlay->cls = PLACE_CLASS_OVERLAY;
  const bounds_case cases[] = {
      {"located records give the smallest start and the largest end",
       ORDER_GRAPH_UPWARD,
       0,
       {rs.record(0x10, true, 0x240), rs.record(0x20, true, 0x200)},
       "[200, 250) k1",
       "250"},
      {"a record that is not located counts for nothing",
       ORDER_GRAPH_UPWARD,
       0,
       {rs.record(0x10, true, 0x240), rs.record(0x10)},
       "[240, 250) k1",
       "250"},
      {"an absolute record in a free node counts for nothing",
       ORDER_GRAPH_UPWARD,
       0,
       {rs.record(0x10, true, 0x240), fixed},
       "[240, 250) k1",
       "250"},
      {"an absolute record in a fixed node counts", ORDER_GRAPH_FIXED, 0, {fixed}, "[300, 310) k1", "310"},
      {"an overlay counts with no length", ORDER_GRAPH_FIXED, 0, {overlay}, "[500, 500) k1", "500"},
      {"no record: an upward node closes at its low",
       ORDER_GRAPH_UPWARD,
       0,
       {rs.record(0x10)},
       "[100, 100) k1",
       "100"},
      {"no record: a downward node closes at its high",
       ORDER_GRAPH_DOWNWARD,
       0,
       {},
       "[1000, 1000) k1",
       "1000"},
      {"a growing node hands on its low",
       ORDER_GRAPH_UPWARD,
       1,
       {rs.record(0x10, true, 0x240)},
       "[240, 250) k1",
       "240"},
  };
  for (const bounds_case &c : cases) {
    order_graph *g = order_graph_new(at(0x100), at(0x1000));
    // A fixed node is added at the graph's low 0x100, while free nodes take the case's kind as
    // their direction; the grow flag goes to both.
    u32 n = c.kind == ORDER_GRAPH_FIXED ? order_graph_add_fixed(g, ORDER_GRAPH_START, at(0x100), c.grow, 0)
                                 : order_graph_add_free(g, ORDER_GRAPH_START, c.kind, c.grow, 0);
    u32 next = order_graph_add_free(g, n, ORDER_GRAPH_UPWARD, 0, 0);
    // An empty list leaves the node with no group at all, which the downward case relies on.
    if (!c.records.empty()) order_graph_node_set_records(g, n, rs.group(c.records));
    order_graph_node_update_bounds(g, n);
    EXPECT_EQ(bounds(g, n), c.want) << c.id;
    char low[32];
    std::snprintf(low, sizeof low, "%llx", (unsigned long long)order_graph_node_low(g, next).count);
    EXPECT_EQ(std::string(low), c.next_low) << c.id;
    order_graph_free(g);
  }
}

// The walker is freed before the graph it was made from; TheNodeOrder never sets w and frees its
// own walkers.
class OrderGraphWalk : public ::testing::Test {
 protected:
  void TearDown() override {
    order_graph_walk_free(w);
    order_graph_free(g);
  }
  void graph(u64 low, u64 high) { g = order_graph_new(at(low), at(high)); }
  void walker() {
    place_ends(g);
    w = order_graph_walk_new(g);
  }
  // The answer of order_graph_walk_next as "id d" or "none".
  std::string next(int *d) {
    u32 id = 99;
    if (!order_graph_walk_next(w, d, &id)) return "none";
    return std::to_string(id) + (*d == LOC_UPWARD ? " up" : " down");
  }
  // Places the answer as if its records went nowhere and pops it.
  void finish(int d, u32 id) {
    // With no records, the update closes the node (an upward node at its low), and the pop then
    // takes it off the list for d.
    order_graph_node_update_bounds(g, id);
    order_graph_walk_pop(w, d);
  }
  // The whole walk: every answer until none is left.
  std::vector<std::string> walk_all(int d) {
    std::vector<std::string> out;
    // At most 100 answers are taken, so a walk that never runs dry still ends.
    for (int guard = 0; guard < 100; guard++) {
      u32 id;
      // d is passed back in each time, so each call starts from the direction the last answer
      // took.
      if (!order_graph_walk_next(w, &d, &id)) break;
      out.push_back(std::to_string(id) + (d == LOC_UPWARD ? " up" : " down"));
      finish(d, id);
    }
    return out;
  }
  order_graph *g = nullptr;
  order_graph_walk *w = nullptr;
};

// The first node added gets id 2, so a, b and c answer as "2 up", "3 up" and "4 up"; each becomes
// ready once the node before it is placed.
TEST_F(OrderGraphWalk, AChainIsPlacedUpwardInOrder) {
  graph(0, 0x1000);
  u32 a = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0x10);
  u32 b = order_graph_add_free(g, a, ORDER_GRAPH_UPWARD, 0, 0x10);
  u32 c = order_graph_add_free(g, b, ORDER_GRAPH_UPWARD, 0, 0x10);
  walker();
  EXPECT_EQ(list(w->up), ids_t{a}) << "the nodes ready behind the placed start node";
  EXPECT_EQ(list(w->down), ids_t{}) << "upward nodes are passed through from the end";
  EXPECT_EQ(walk_all(LOC_UPWARD), (std::vector<std::string>{"2 up", "3 up", "4 up"}));
  (void)c;
}

TEST_F(OrderGraphWalk, UnplacedEndsStartTheLists) {
  graph(0, 0x1000);
  order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0x10);
  w = order_graph_walk_new(g);
  EXPECT_EQ(list(w->up), ids_t{ORDER_GRAPH_START});
  EXPECT_EQ(list(w->down), ids_t{ORDER_GRAPH_END});
}

// gap is upward and grows, and s faces downward after it. Although the walk is asked upward first,
// the growing gap at the head of the upward list yields the turn while s waits downward, so s (id
// 3) comes first. Once s is placed nothing is ready downward, and the gap itself is answered.
TEST_F(OrderGraphWalk, AGapIsPlacedAfterTheNodeAboveIt) {
  graph(0, 0x1000);
  u32 gap = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 1, 0x10);
  u32 s = order_graph_add_free(g, gap, ORDER_GRAPH_DOWNWARD, 0, 0x10);
  walker();
  EXPECT_EQ(list(w->up), ids_t{gap});
  EXPECT_EQ(list(w->down), ids_t{s});
  int d = LOC_UPWARD;
  EXPECT_EQ(next(&d), "3 down") << "the growing head of the upward list hands the turn to the other side";
  finish(d, s);
  EXPECT_EQ(list(w->down), ids_t{})
      << "behind the statement: the upward gap and the placed start, passed through";
  EXPECT_EQ(next(&d), "2 up") << "the other side is empty: the growing head itself";
  finish(d, gap);
  EXPECT_EQ(next(&d), "none");
}

// The anchor is fixed at 0 and placed by hand, so a (after the start) and gap (after the anchor)
// are both ready upward, and b is ready downward. Starting downward, b comes first; when that list
// empties the walk turns up and takes a, which does not grow, before the growing gap.
TEST_F(OrderGraphWalk, TheDirectionStaysWhileItsListHoldsNodes) {
  graph(0, 0x1000);
  u32 a = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0x10);
  u32 anchor = order_graph_add_fixed(g, ORDER_GRAPH_START, at(0), 0, 0);
  u32 gap = order_graph_add_free(g, anchor, ORDER_GRAPH_UPWARD, 1, 0x10);
  u32 b = order_graph_add_free(g, gap, ORDER_GRAPH_DOWNWARD, 0, 0x10);
  order_graph_node_update_bounds(g, anchor);
  walker();
  EXPECT_EQ(list(w->up), (ids_t{a, gap}));
  EXPECT_EQ(list(w->down), ids_t{b});
  int d = LOC_DOWNWARD;
  EXPECT_EQ(next(&d), "5 down");
  finish(d, b);
  EXPECT_EQ(next(&d), "2 up") << "the downward list ran empty";
  finish(d, a);
  EXPECT_EQ(next(&d), "4 up");
}

// All cases share the fixture's graph, each adding two fresh nodes after the start and then
// writing their fields directly. The hand-built walker stores y before x, so the answer comes from
// the node order and not the list position. In "smaller estimate first", x has the larger low 9
// but the smaller size 1, and it still wins upward.
TEST_F(OrderGraphWalk, TheNodeOrder) {
  graph(0, 0x1000);
  Records rs;
  struct order_case {
    const char *id;
    int direction;
    // fields of the nodes x and y: kind, size, low, grow, records
    int kx, ky;
    u64 sx, sy, lx, ly;
    int gx, gy;
    int rx, ry;  // 0 none, 1 one record, 2 one record sized by the description
    bool x_first;
  };
  const order_case cases[] = {
      {"fixed first", LOC_UPWARD, ORDER_GRAPH_FIXED, ORDER_GRAPH_UPWARD, 9, 1, 0, 0, 0, 0, 0, 0, true},
      {"fixed first, downward too", LOC_DOWNWARD, ORDER_GRAPH_UPWARD, ORDER_GRAPH_FIXED, 1, 9, 0, 0, 0, 0, 0,
       0, false},
      {"smaller estimate first", LOC_UPWARD, ORDER_GRAPH_UPWARD, ORDER_GRAPH_UPWARD, 1, 2, 9, 0, 0, 0, 0, 0,
       true},
      {"upward: lower low first", LOC_UPWARD, ORDER_GRAPH_UPWARD, ORDER_GRAPH_UPWARD, 1, 1, 0x20, 0x10, 0, 0,
       0, 0, false},
      {"downward: higher low first", LOC_DOWNWARD, ORDER_GRAPH_DOWNWARD, ORDER_GRAPH_DOWNWARD, 1, 1, 0x20,
       0x10, 0, 0, 0, 0, true},
      {"upward: not growing first", LOC_UPWARD, ORDER_GRAPH_UPWARD, ORDER_GRAPH_UPWARD, 1, 1, 0, 0, 1, 0, 0,
       0, false},
      {"downward: growing first", LOC_DOWNWARD, ORDER_GRAPH_UPWARD, ORDER_GRAPH_UPWARD, 1, 1, 0, 0, 1, 0, 0,
       0, true},
      {"one record sized by the description counts as growing", LOC_UPWARD, ORDER_GRAPH_UPWARD,
       ORDER_GRAPH_UPWARD, 1, 1, 0, 0, 0, 0, 2, 1, false},
      {"without records first", LOC_UPWARD, ORDER_GRAPH_UPWARD, ORDER_GRAPH_UPWARD, 1, 1, 0, 0, 0, 0, 1, 0,
       false},
      {"smaller id first", LOC_DOWNWARD, ORDER_GRAPH_UPWARD, ORDER_GRAPH_UPWARD, 1, 1, 0, 0, 0, 0, 0, 0,
       true},
  };
  for (const order_case &c : cases) {
    order_graph_node *x =
        order_graph_node_at(g, order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0));
    order_graph_node *y =
        order_graph_node_at(g, order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0));
    // Overwrites kind, size, low and grow. recs 1 adds one plain record; recs 2 adds one whose
    // section carries SECT_SIZE_OPEN, which the order treats like growing.
    auto set = [&](order_graph_node *n, int kind, u64 size, u64 low, int grow, int recs) {
      n->kind = kind;
      n->size = size;
      n->low = at(low);
      n->grow = u8(grow);
      if (recs) {
        place *r = rs.record(0x10);
        if (recs == 2) r->section->flags |= SECT_SIZE_OPEN;
        n->records = rs.group({r});
      }
    };
    set(x, c.kx, c.sx, c.lx, c.gx, c.rx);
    set(y, c.ky, c.sy, c.ly, c.gy, c.ry);
    // A walker built directly with both lists empty, so only the two nodes appended below are
    // candidates.
    order_graph_walk *probe = new order_graph_walk{g, false, vec_create(2), false, vec_create(2)};
    VECTOR *l = c.direction == LOC_UPWARD ? probe->up : probe->down;
    vec_append(l, y);  // the order of the list is the opposite of the answer for "x first"
    vec_append(l, x);
    int d = c.direction;
    u32 head = 0;
    ASSERT_EQ(order_graph_walk_next(probe, &d, &head), 1) << c.id;
    EXPECT_EQ(head, c.x_first ? x->id : y->id) << c.id;
    order_graph_walk_free(probe);
  }
}

// Both nodes face downward, so the walk from the placed start passes through them and the upward
// list stays empty, while b, nearest the end, is ready downward. Popping the placed b readies a.
// Pushing b back marks it unplaced and appends it after a.
TEST_F(OrderGraphWalk, PopMakesTheNextOneReady) {
  graph(0, 0x1000);
  u32 a = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_DOWNWARD, 0, 0);
  u32 b = order_graph_add_free(g, a, ORDER_GRAPH_DOWNWARD, 0, 0);
  walker();
  EXPECT_EQ(list(w->up), ids_t{}) << "downward nodes are passed through from the start";
  EXPECT_EQ(list(w->down), ids_t{b});
  order_graph_node_update_bounds(g, b);
  order_graph_walk_pop(w, LOC_DOWNWARD);
  EXPECT_EQ(list(w->down), ids_t{a});
  order_graph_walk_push(g, w, LOC_DOWNWARD, b);
  EXPECT_EQ(order_graph_node_placed(g, b), 0);
  EXPECT_EQ(list(w->down), (ids_t{a, b}));
}

// The chain runs a, the growing gap, x and y. Handing y over with 1 turns every node upward; y
// leaves the downward list, and a, already on the upward list, is not added again. Handing a over
// with 0 turns the chain back down and readies y.
TEST_F(OrderGraphWalk, HandOverTurnsTheChainAndReadiesItsFarEnd) {
  graph(0, 0x1000);
  u32 a = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0);
  u32 gap = order_graph_add_free(g, a, ORDER_GRAPH_UPWARD, 1, 0);
  u32 x = order_graph_add_free(g, gap, ORDER_GRAPH_DOWNWARD, 0, 0);
  u32 y = order_graph_add_free(g, x, ORDER_GRAPH_DOWNWARD, 0, 0);
  walker();
  EXPECT_EQ(list(w->up), ids_t{a});
  EXPECT_EQ(list(w->down), ids_t{y});
  // y did not fit from the top.
  order_graph_walk_hand_over(g, w, y, 1);
  EXPECT_EQ(list(w->down), ids_t{});
  EXPECT_EQ(list(w->up), ids_t{a}) << "only the node nearest the bottom of the chain is ready, once";
  for (u32 n : {a, gap, x, y}) EXPECT_EQ(order_graph_node_at(g, n)->kind, ORDER_GRAPH_UPWARD) << n;

  // Back downward: a failed upward; the chain turns to the end, whose
  // nearest node is ready there.
  order_graph_walk_hand_over(g, w, a, 0);
  EXPECT_EQ(list(w->up), ids_t{});
  EXPECT_EQ(list(w->down), ids_t{y});
  for (u32 n : {a, gap, x, y}) EXPECT_EQ(order_graph_node_at(g, n)->kind, ORDER_GRAPH_DOWNWARD) << n;
}

// f is placed at 0x800 before the walker exists. Handing c over turns only b and c, the nodes
// between f and the end, and b becomes ready upward because its predecessor f is placed.
TEST_F(OrderGraphWalk, HandOverStopsAtFixedNodes) {
  graph(0, 0x1000);
  u32 a = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_DOWNWARD, 0, 0);
  u32 f = order_graph_add_fixed(g, a, at(0x800), 0, 0);
  u32 b = order_graph_add_free(g, f, ORDER_GRAPH_DOWNWARD, 0, 0);
  u32 c = order_graph_add_free(g, b, ORDER_GRAPH_DOWNWARD, 0, 0);
  order_graph_node_update_bounds(g, f);
  walker();
  EXPECT_EQ(list(w->up), ids_t{}) << "through downward and placed nodes alike";
  EXPECT_EQ(list(w->down), ids_t{c});
  order_graph_walk_hand_over(g, w, c, 1);
  EXPECT_EQ(list(w->up), ids_t{b}) << "the chain ends at the fixed node";
  EXPECT_EQ(list(w->down), ids_t{});
  EXPECT_EQ(order_graph_node_at(g, a)->kind, ORDER_GRAPH_DOWNWARD) << "beyond the fixed node nothing turns";
  EXPECT_EQ(order_graph_node_at(g, b)->kind, ORDER_GRAPH_UPWARD);
  EXPECT_EQ(order_graph_node_at(g, c)->kind, ORDER_GRAPH_UPWARD);
}

TEST_F(OrderGraphWalk, HandOverOfADownwardNodeOnTheUpwardList) {
  // A node pushed back onto the upward list may face downward; when it
  // fails there it still leaves the list and becomes ready at the top.
  graph(0, 0x1000);
  u32 a = order_graph_add_free(g, ORDER_GRAPH_START, ORDER_GRAPH_DOWNWARD, 0, 0);
  walker();
  // a faces downward, but the push puts it on the upward list anyway.
  order_graph_walk_push(g, w, LOC_UPWARD, a);
  EXPECT_EQ(list(w->up), ids_t{a});
  order_graph_walk_hand_over(g, w, a, 0);
  EXPECT_EQ(list(w->up), ids_t{});
  EXPECT_EQ(list(w->down), ids_t{a});
  int d = LOC_UPWARD;
  EXPECT_EQ(next(&d), "2 down");
}

// 100,000 downward nodes in one chain, with ids 2 to 100,001. The chain is flipped up, down and up
// again, each time leaving only its far end ready, and is then walked upward by finish; each
// answer must be the next id, facing upward.
TEST_F(OrderGraphWalk, AChainOfAHundredThousandNodes) {
  constexpr u32 n = 100000;
  graph(0, 0x10000000);
  u32 last = ORDER_GRAPH_START;
  for (u32 i = 0; i < n; i++) last = order_graph_add_free(g, last, ORDER_GRAPH_DOWNWARD, 0, 1);
  walker();
  EXPECT_EQ(list(w->up), ids_t{}) << "collected through every downward node";
  EXPECT_EQ(list(w->down), ids_t{last});
  order_graph_walk_hand_over(g, w, last, 1);
  EXPECT_EQ(list(w->up), ids_t{2}) << "flipped along the whole chain";
  EXPECT_EQ(list(w->down), ids_t{});
  u32 turned = 0;
  // Counts the nodes with ids from 2 to n + 1 that now face upward.
  for (u32 i = 2; i < n + 2; i++) turned += order_graph_node_at(g, i)->kind == ORDER_GRAPH_UPWARD;
  EXPECT_EQ(turned, n);
  order_graph_walk_hand_over(g, w, 2, 0);
  EXPECT_EQ(list(w->down), ids_t{last});
  order_graph_walk_hand_over(g, w, last, 1);
  // Walked upward to the end, node by node.
  int d = LOC_UPWARD;
  u32 id = 0, expected = 2;
  bool in_order = true;
  while (order_graph_walk_next(w, &d, &id)) {
    in_order = in_order && id == expected && d == LOC_UPWARD;
    expected++;
    finish(d, id);
  }
  EXPECT_TRUE(in_order);
  // expected starts at 2 and rises once per answer, so n answers leave it at n + 2.
  EXPECT_EQ(expected, n + 2);
}

}  // namespace
