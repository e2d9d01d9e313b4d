/*
 * Layout block trees of loaded descriptions.
 *   BlockTreeDsc.*     top blocks and their bounds, chains per group, directions
 *                after gaps and fixed statements, nodes without records,
 *                estimates and space tops
 *   BlockTreeNested.*  a nested block built by hand: its summary in the parent
 *                record and the memory-kind check
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_util.h"
#include "locate/block_tree.h"
#include "run/file_rec.h"
#include "support/alloc.h"
#include "support/mmi.h"

namespace {

using strings = std::vector<std::string>;

// modeltest::hex takes a signed value, so the u64 is cast first. The expected strings show its
// form: lowercase digits with no prefix, so 0xF00 prints as f00 and 0 as 0.
std::string hex(u64 v) { return modeltest::hex(i64(v)); }

// Copies the node's id container into a std::vector so that EXPECT_EQ can compare it with a vector
// literal and print both sides when they differ.
std::vector<u32> ids(const order_graph_ids &v) { return std::vector<u32>(v.begin(), v.end()); }

// "id k<kind>[ grow] [low, high) size <estimate> -> succs: names of records"
strings nodes(const order_graph *g) {
  strings out;
  // Ids 0 and 1 are the start and end nodes, so the listing begins at 2. The end node shows up in
  // the strings as the successor "1", and the start node's links are checked apart from this
  // listing.
  for (u32 id = 2; id < order_graph_node_count(g); id++) {
    const order_graph_node *n = order_graph_node_at(g, id);
    // Each node becomes one line: its kind, the grow mark, its [low, high) bounds and the size
    // estimate, all in hex. For example, the first anchor of a near-mode chain gives "2 k1 [0, 0)
    // f00".
    std::string s = std::to_string(id) + " k" + std::to_string(n->kind) + (n->grow ? " grow" : "") + " [" +
                    hex(n->low.count) + ", " + hex(n->high.count) + ") " + hex(n->size) + " ->";
    for (u32 succ : n->succs) s += " " + std::to_string(succ);
    // Only nodes that carry a record group get the colon and names, so a statement with no bound
    // sections prints as "4 k2 [0, 2000) f00 -> 5".
    if (n->records) {
      s += ":";
      for (u32 i = 0; i < vec_count(n->records->members); i++)
        s += " " + std::string(place_name(vec_at<place>(n->records->members, i)));
    }
    out.push_back(s);
  }
  return out;
}

// SetUp installs the cluster data before any description is loaded. TearDown frees the tree before
// the list it was built from, then the mode set, and calls release last.
class BlockTreeDsc : public ::testing::Test {
 protected:
  void SetUp() override { layouttest::install_cluster_data(); }
  void TearDown() override {
    block_tree_free(root);
    placelist_free(list);
    amode_set_free(set);
    layouttest::release();
  }
  // The mode set is created only after the description has loaded without a result code or
  // messages.
  void load(const std::string &dsc) {
    modeltest::load_run r = modeltest::load(dsc);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.msgs, strings{});
    set = amode_set_create();
  }
  qor_section *statement(const char *pattern) { return layouttest::statement(pattern); }
  sect *bind(const char *name, qor_section *st) { return layouttest::bind(name, st); }
  // The order here is needed: the placement list is built from the mode set, and the tree is then
  // built from that list. Tests bind sections to statements before calling this.
  void build() {
    list = placelist_build(set);
    root = block_tree_build(list);
  }
  // "pattern flags" of every statement, to show what the description made.
  strings statements() {
    // Walks the model's statement list in declaration order. Statements without a pattern show as
    // "-", and an address appears only when one is present. For example, a fixed statement at
    // 0x800 prints as "- f14 @800".
    strings out;
    for (const qor_section *r = qor_model.qor_section_list; r; r = r->next)
      out.push_back(std::string(r->pattern ? r->pattern : "-") + " f" + hex(r->flags) +
                    (qor_number_present(&r->addr) ? " @" + modeltest::hex(r->addr) : ""));
    return out;
  }
  amode_set *set = nullptr;
  placelist *list = nullptr;
  layout_block *root = nullptr;
};

// The near mode maps 0xF00 bytes starting at 0x100, and the far mode maps the whole 0x2000. Both
// lead into space lin, which is backed by a 0x2000-byte ram. The given layout text goes inside
// that space.
std::string memory(const char *layout) {
  return std::string(R"(
cpu {
  amode near { attr Y1; map src=0x100 size=0xF00 dst=0x100 space=lin; }
  amode far { attr Y2; map src=0 size=0x2000 dst=0 space=lin; }
  space lin { map src=0 size=0x2000 dst=0 bus=b; }
}
memory { chips ram size=0x2000 attr=w; bus b { mem addr=0 chips=ram; } }
software { layout { space lin { )") + layout + " } } }";
}

TEST_F(BlockTreeDsc, OneClusterIsOneChain) {
  load(memory("block ram { cluster c { amode near { section a; section b; section d; } } }"));
  // In each mode's run, only the first statement carries flag 2.
  ASSERT_EQ(statements(), (strings{"a f2", "b f0", "d f0"}));
  bind("a1", statement("a"));
  bind("a2", statement("a"));
  bind("d1", statement("d"));
  build();
  // One cluster yields one top block, and a block with no contiguous statement has no children.
  ASSERT_EQ(block_child_count(root), 1u);
  const layout_block *top = block_child(root, 0);
  EXPECT_EQ(top->flag, 1);
  EXPECT_EQ(block_child_count(top), 0u);
  const order_graph *g = block_graph(top);
  EXPECT_EQ(order_graph_node_low(g, ORDER_GRAPH_START).count, 0x0u)
      << "the cluster's first mapping: the space's";
  // The end bound is the space's top at 0x2000, not the near mode's upper end at 0x1000.
  EXPECT_EQ(order_graph_node_high(g, ORDER_GRAPH_END).count, 0x2000u);
  // The near mode's estimate: 0xF00 with no page.
  EXPECT_EQ(nodes(g), (strings{
                          "2 k1 [0, 0) f00 -> 3",  // the group's anchor at the block's low bound
                          "3 k2 [0, 2000) f00 -> 4: a1 a2",
                          "4 k2 [0, 2000) f00 -> 5",  // a statement without records
                          "5 k2 [0, 2000) f00 -> 1: d1",
                      }));
  EXPECT_EQ(ids(order_graph_node_at(g, ORDER_GRAPH_START)->succs), std::vector<u32>{2});
  // List records follow binding order (a1, a2, d1), so index 2 is d1, which hangs on node 5.
  EXPECT_EQ(list->records[0]->order_graph_id, 3u) << "every record learns its node";
  EXPECT_EQ(list->records[2]->order_graph_id, 5u);
}

TEST_F(BlockTreeDsc, GapsTurnTheChainDownwardAndFixedStatementsBackUp) {
  load(memory(
      "block ram { cluster c { amode far { section a; gap; section b; fixed addr=0x800; section c; } } }"));
  ASSERT_EQ(statements(), (strings{"a f2", "- f2c", "b f0", "- f14 @800", "c f0"}))
      << "no gap in front: the gap without a length comes before the fixed statement";
  bind("b1", statement("b"));
  build();
  const order_graph *g = block_graph(block_child(root, 0));
  // Kind 1 is an anchor, kind 2 runs upward and kind 3 runs downward. Every size here is the far
  // mode's estimate of 0x2000.
  EXPECT_EQ(nodes(g), (strings{
                          "2 k1 [0, 0) 2000 -> 3",
                          "3 k2 [0, 2000) 2000 -> 4",
                          "4 k2 grow [0, 2000) 2000 -> 5",  // the gap grows
                          "5 k3 [0, 2000) 2000 -> 6: b1",   // downward after it
                          "6 k1 [800, 800) 2000 -> 7",      // fixed at its address
                          "7 k2 [800, 2000) 2000 -> 1",     // upward again, from the fixed node
                      }));
}

TEST_F(BlockTreeDsc, EveryGroupHangsFromTheStartNode) {
  load(memory("block ram { cluster c { amode near { section a; } amode far { section b; section d; } } }"));
  ASSERT_EQ(statements(), (strings{"a f2", "b f2", "d f0"})) << "the smaller mode's run first";
  build();
  const order_graph *g = block_graph(block_child(root, 0));
  // Each mode in the cluster starts its own chain: the near chain at anchor 2 and the far chain at
  // anchor 4.
  EXPECT_EQ(ids(order_graph_node_at(g, ORDER_GRAPH_START)->succs), (std::vector<u32>{2, 4}));
  EXPECT_EQ(nodes(g), (strings{
                          "2 k1 [0, 0) f00 -> 3",
                          "3 k2 [0, 2000) f00 -> 1",
                          "4 k1 [0, 0) 2000 -> 5",
                          "5 k2 [0, 2000) 2000 -> 6",
                          "6 k2 [0, 2000) 2000 -> 1",
                      }));
  // The end node has one predecessor per chain: the last node of each.
  EXPECT_EQ(ids(order_graph_node_at(g, ORDER_GRAPH_END)->preds), (std::vector<u32>{3, 6}));
}

TEST_F(BlockTreeDsc, AContiguousStatementOpensANestedBlock) {
  // The grammar refuses contiguous statements; one is made by hand here.
  load(memory("block ram { cluster c { amode near { section a; section b; section d; } } }"));
  // Both flags are set so that d, the statement after b, is carried by a nested block.
  statement("b")->flags |= QOR_SF_SPECIAL | QOR_SF_CONTIGUOUS;
  bind("d1", statement("d"));
  build();
  ASSERT_EQ(block_child_count(root), 1u);
  const layout_block *top = block_child(root, 0);
  EXPECT_EQ(nodes(block_graph(top)), (strings{
                                       "2 k1 [0, 0) f00 -> 3",
                                       "3 k2 [0, 2000) f00 -> 4",
                                       "4 k2 [0, 2000) f00 -> 1: nested block",
                                   }));
  ASSERT_EQ(block_child_count(top), 1u);
  const layout_block *nested = block_child(top, 0);
  // The nested block points back to the graph that holds it and to node 4, whose record stands for
  // the whole block.
  EXPECT_EQ(nested->parent_graph, block_graph(top));
  EXPECT_EQ(nested->id_in_parent, 4u);
  EXPECT_EQ(nested->first, statement("d"));
  EXPECT_EQ(order_graph_node_low(block_graph(nested), ORDER_GRAPH_START).count, 0u) << "[0, space top)";
  EXPECT_EQ(order_graph_node_high(block_graph(nested), ORDER_GRAPH_END).count, 0x2000u);
  EXPECT_EQ(nodes(block_graph(nested)), strings{"2 k2 [0, 2000) f00 -> 1: d1"});
  // Record 0 of node 4 is the record named "nested block", the one the parent keeps in place of
  // the block.
  const place *block = order_graph_node_rec(block_graph(top), 4, 0);
  EXPECT_EQ(place_size(block), 8u) << "until the block is placed";
  EXPECT_EQ(block->amode, amode_set_find(set, qor_find_amode("near")))
      << "the cluster's mode with the lowest start";
  EXPECT_EQ(block->section->type, qor_cluster_attr(qor_find_cluster("c")));
}

// Each cluster becomes its own top block, in declaration order.
TEST_F(BlockTreeDsc, ClustersMakeTopBlocks) {
  load(memory(
      "block ram { cluster c { amode near { section a; } } cluster k { amode near { section b; } } }"));
  bind("a1", statement("a"));
  bind("b1", statement("b"));
  build();
  ASSERT_EQ(block_child_count(root), 2u);
  EXPECT_EQ(block_child(root, 0)->first, statement("a"));
  EXPECT_EQ(block_child(root, 1)->first, statement("b"));
  for (u32 i = 0; i < 2; i++) {
    EXPECT_EQ(block_child(root, i)->parent_graph, nullptr);
    // Node 3 is each chain's first statement node, and it holds the single bound section.
    EXPECT_EQ(order_graph_node_rec_count(block_graph(block_child(root, i)), 3), 1u) << i;
  }
}

TEST_F(BlockTreeDsc, SharedMemoryStatementsMakeOverlays) {
  load(memory("block ram { cluster c { amode near { section a; } } }"));
  // The flag is set by hand; with it, every record bound to that statement is classed as an
  // overlay.
  statement("a")->flags |= QOR_SF_OVERLAID;
  bind("a1", statement("a"));
  bind("a2", statement("a"));
  build();
  EXPECT_EQ(place_class(list->records[0]), PLACE_CLASS_OVERLAY);
  EXPECT_EQ(place_class(list->records[1]), PLACE_CLASS_OVERLAY);
}

TEST_F(BlockTreeDsc, EstimatesAndSpaceTops) {
  load(R"(
cpu {
  amode p { attr Y1; map src=0 size=0x10000 dst=0 space=s page=0x100; }
  amode q { attr Y2; map src=0 size=0x1000 dst=0 space=s; }
  space s { map src=0 size=0x10000 dst=0 bus=b; }
}
memory { chips ram size=0x10000 attr=w; bus b { mem addr=0 chips=ram; } }
software { layout { space s { block ram { cluster c { amode p { section x; } amode q { section y; } } } } } }
)");
  I3E_NUMBER total;
  qor_amode_size(qor_find_amode("p"), &total);
  ASSERT_EQ(qor_num_value(&total), 0x10000) << "the paged mode covers its space in pages of 0x100";
  // 0x10000 less 0x100 pages of 26.
  EXPECT_EQ(block_estimate_memory(statement("x")), 0x10000u - 0x100u * 26u);
  // Mode q has no page, so its estimate is its full mapped size.
  EXPECT_EQ(block_estimate_memory(statement("y")), 0x1000u);
  // The top of space s is 0x10000, counted in 8-bit units.
  bitaddr top = block_space_top(statement("y"));
  EXPECT_EQ(top.count, 0x10000u);
  EXPECT_EQ(top.mau, 8);
  EXPECT_EQ(block_space_top(nullptr).count, 0u);
  // A new, unattached section has to be freed here, because the model does not hold it.
  qor_section *none = qor_new_section();
  EXPECT_EQ(block_estimate_memory(none), 0u) << "neither mode nor cluster";
  qor_free_section(none);
  build();
  const order_graph *g = block_graph(block_child(root, 0));
  // The head of the section list is x, which the graph's node 3 stands for.
  EXPECT_EQ(order_graph_node_size(g, 3), block_estimate_memory(qor_model.qor_section_list))
      << "the cached estimate is the same";
}

// ---- a nested block by hand ----

TEST(BlockTreeNested, SummaryAndMemoryKinds) {
  // The section records are collected so that their names and the records themselves can be freed
  // at the end.
  std::vector<sect *> sections;
  // Each record is marked as located, with both its mapped address and its address set to `at` in
  // 8-bit units, so the summary can read the members' ends directly.
  auto record = [&](const char *name, u16 type, u16 align, u32 page, u64 at, u32 size, amode_entry *e) {
    sect *s = sect_new(1);
    s->name = alloc_text(name);
    s->mau = 8;
    s->type = type;
    s->align = align;
    s->page = page;
    s->size = size;
    sections.push_back(s);
    place *r = place_new(s, e);
    r->located = 1;
    r->mapped = r->address = addr_make(at, 8);
    return r;
  };
  amode_entry *big = amode_entry_new("big", 8, nullptr, 0, 0x10000, 8);
  amode_entry *small = amode_entry_new("small", 8, nullptr, 1, 0x100, 8);
  // The block's own record is at 0x1000, with a placeholder size of 8, no kind, and alignment and
  // page 0.
  place *outer = record("nested block", 0, 0, 0, 0x1000, 8, big);
  // The members end at 0x30 (w1), 0x50 (w2) and 0x88 (any). Only w1 and w2 carry a memory kind,
  // and those kinds differ.
  place *w1 = record("w1", SECT_TYPE_W, 2, 0x100, 0x10, 0x20, big);
  place *w2 = record("w2", SECT_TYPE_R, 4, 0x40, 0x40, 0x10, small);
  place *any = record("any", 0, 1, 0, 0x80, 0x8, big);
  // Three groups: one for the parent's node that holds the block record, and one for each of the
  // child's two nodes.
  place_group outer_group{nullptr, 1, vec_create(1)}, g1{nullptr, 2, vec_create(1)},
      g2{nullptr, 3, vec_create(2)};
  vec_append(outer_group.members, outer);
  vec_append(g1.members, w1);
  vec_append(g2.members, w2);
  vec_append(g2.members, any);

  // The parent graph has a single upward node off its start node, and that node carries the
  // block's record.
  order_graph *parent = order_graph_new(addr_make(0, 8), addr_make(0x10000, 8));
  u32 id = order_graph_add_free(parent, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0);
  order_graph_node_set_records(parent, id, &outer_group);
  // The child's graph is linked to the parent graph and to the id of the node that carries its
  // record.
  layout_block *child =
      new layout_block{order_graph_new(addr_make(0, 8), addr_make(0x10000, 8)), parent, id, 1, nullptr, {}};
  order_graph_node_set_records(
      child->graph, order_graph_add_free(child->graph, ORDER_GRAPH_START, ORDER_GRAPH_UPWARD, 0, 0), &g1);
  // The second child node is chained after node 2, the first node added to the child graph.
  order_graph_node_set_records(child->graph, order_graph_add_free(child->graph, 2, ORDER_GRAPH_UPWARD, 0, 0),
                               &g2);

  // Read before the block is summarised: what the record keeps of them must follow.
  EXPECT_EQ(place_alignment(outer), 1u);
  EXPECT_EQ(place_page_size(outer), 0u);
  // The incompatible-kind error is printed to stdout, so the output is captured to check it.
  testing::internal::CaptureStdout();
  block_fill_parent_record(child);
  std::string out = testing::internal::GetCapturedStdout();
  // Writable w1 is met first and sets the block's kind, so the read-only w2 raises E268. The
  // untyped record raises no error.
  EXPECT_NE(out.find("E268"), std::string::npos) << out;
  EXPECT_NE(out.find("Incompatible memory type in block containing section w2."), std::string::npos) << out;
  EXPECT_EQ(out.find("w1."), std::string::npos) << "the first kind met is the block's";
  EXPECT_EQ(place_size(outer), 0x88u) << "the highest end 0x88 less the block's low 0";
  // The align field acts as an exponent: 0 reads as alignment 1 and 4 reads as 16. The block
  // therefore takes w2's 4.
  EXPECT_EQ(outer->section->align, 4);
  EXPECT_EQ(outer->section->page, 0x40u);
  EXPECT_EQ(place_alignment(outer), 16u) << "the largest of its members'";
  EXPECT_EQ(place_page_size(outer), 0x40u) << "the smallest page of its members";
  EXPECT_EQ(place_amode_entry(outer), small);
  for (place *r : {w1, w2, any}) EXPECT_EQ(r->group, outer) << place_name(r);
  // The count is w2's own 0x40 plus the record's 0x1000.
  EXPECT_EQ(place_mapped_address(w2).count, 0x1040u) << "addresses inside the block count from the record's";

  // The child's tree is freed before the parent graph that it links to. The group vectors go next,
  // then the records, and then the sections, whose alloc_text names are released with std::free
  // before sect_free.
  block_tree_free(child);
  order_graph_free(parent);
  for (place_group *g : {&outer_group, &g1, &g2}) vec_destroy(g->members);
  for (place *r : {outer, w1, w2, any}) place_free(r);
  for (sect *s : sections) {
    std::free(s->name);
    sect_free(s);
  }
  delete big;
  delete small;
}

}  // namespace
