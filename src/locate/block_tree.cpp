/*
 * Layout block tree. The statement list is cut into top blocks, one for
 * each run of statements of one cluster (a numbered statement that does not
 * begin a group stays in its block whatever its cluster); a contiguous
 * statement opens a nested block. In a block's graph the statements of one
 * group form a chain from the start node: free nodes face upward until a
 * growing statement turns the following ones downward, and a fixed
 * statement turns them upward again.
 */
#include "locate/block_tree.h"

#include <algorithm>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "support/interrupt.h"

namespace {

// The estimate's inputs: the mappings' total size and their largest page.
struct mode_sizes {
  u64 total = 0;
  u64 page = 0;
};

// What building one block level needs to carry along.
struct builder {
  placelist *list;
  std::vector<mode_sizes> by_mode;    // by amode entry number
  std::vector<bool> known;
  const qor_cluster *last_cluster = nullptr;
  mode_sizes cluster_sizes;
};

}  // namespace

static mode_sizes sizes_of(const qor_mapping *i) {
  mode_sizes m;
  for (; i; i = qor_next_mapping(i)) {
    m.total += u64(qor_num_value(&i->size));
    I3E_NUMBER page;
    u64 p = u64(qor_num_value(qor_mapping_page_size(&page, i)));
    if (p > m.page) m.page = p;
  }
  return m;
}

static u64 ceil_div(u64 a, u64 b) { return a / b + (a % b != 0); }

static u64 estimate_of(mode_sizes m) {
  if (m.page == 0 || m.total <= m.page) return m.total;
  u64 lost = ceil_div(m.total, m.page) * ceil_div(m.page, 10);
  u64 e = lost < m.total ? m.total - lost : 0;
  return e < m.page ? m.page : e;
}

static const qor_mapping *estimate_mappings(const qor_section *st) {
  if (qor_amode *m = qor_section_amode(st)) return qor_amode_mappings(m);
  if (qor_cluster *k = qor_section_cluster(st)) return qor_cluster_mappings(k);
  return nullptr;
}

u64 block_estimate_memory(const qor_section *st) { return estimate_of(sizes_of(estimate_mappings(st))); }

// The same, each mode's and the last cluster's lists summed once.
static u64 cached_estimate(builder &b, const qor_section *st) {
  if (qor_amode *m = qor_section_amode(st)) {
    const amode_entry *e = amode_set_find(b.list->amodes, m);
    if (!e) return estimate_of(sizes_of(qor_amode_mappings(m)));
    if (b.by_mode.size() <= e->number) {
      b.by_mode.resize(e->number + 1);
      b.known.resize(e->number + 1);
    }
    if (!b.known[e->number]) {
      b.by_mode[e->number] = sizes_of(qor_amode_mappings(m));
      b.known[e->number] = true;
    }
    return estimate_of(b.by_mode[e->number]);
  }
  const qor_cluster *k = qor_section_cluster(st);
  if (!k) return 0;
  if (k != b.last_cluster) {
    b.cluster_sizes = sizes_of(qor_cluster_mappings(k));
    b.last_cluster = k;
  }
  return estimate_of(b.cluster_sizes);
}

bitaddr block_space_top(const qor_section *st) {
  const qor_space *s = st ? qor_section_space(st) : nullptr;
  if (!s) return addr_make(0, 8);
  I3E_NUMBER top;
  qor_space_top(&top, s);
  return addr_make(u64(qor_num_value(&top)), qor_space_mau(s));
}

// A top block spans its cluster's mappings; a nested block, or a statement
// without a cluster or mappings, [0, space top).
static order_graph *block_graph(const qor_section *s, bool top) {
  i32 mau = qor_space_mau(qor_section_space(s));
  const qor_cluster *k = qor_section_cluster(s);
  const qor_mapping *first = top && k ? qor_cluster_mappings(k) : nullptr;
  if (!first) return order_graph_new(addr_make(0, mau), block_space_top(s));
  const qor_mapping *last = first;
  while (qor_next_mapping(last)) last = qor_next_mapping(last);
  u64 low = u64(qor_num_value(&first->src));
  u64 high = addr_end(u64(qor_num_value(&last->src)), u64(qor_num_value(&last->size)));
  return order_graph_new(addr_make(low, mau), addr_make(high, mau));
}

static void numbered_first(std::vector<layout_block *> &children) {
  std::stable_partition(children.begin(), children.end(), [](const layout_block *b) { return b->flag != 0; });
}

namespace {

// One block level being built: its graph, the current node and direction.
struct level {
  layout_block *block;
  u32 current = ORDER_GRAPH_START;
  int direction = ORDER_GRAPH_UPWARD;
};

}  // namespace

// The node of statement t after the current one (see the file comment).
static u32 add_node(builder &b, level &l, qor_section *t) {
  interrupt_poll();  // a safe point per statement
  order_graph *g = l.block->graph;
  u64 size = cached_estimate(b, t);
  if (qor_section_group_head(t)) {
    l.current =
        order_graph_add_fixed(g, ORDER_GRAPH_START, order_graph_node_low(g, ORDER_GRAPH_START), 0, size);
    l.direction = ORDER_GRAPH_UPWARD;
  }
  place_group *group = placelist_group_of(t);
  int kind = qor_section_kind(t);
  bool grows =
      kind == QOR_SK_GAP || ((t->flags & QOR_SF_NO_LENGTH) && group && vec_count(group->members) > 0);
  const I3E_NUMBER *addr = qor_section_addr(t);
  u32 id;
  if (addr && qor_number_present(addr))
    id = order_graph_add_fixed(
        g, l.current, addr_make(u64(qor_num_value(addr)), order_graph_node_low(g, ORDER_GRAPH_START).mau),
        grows, size);
  else
    id = order_graph_add_free(g, l.current, l.direction, grows, size);
  if (grows) l.direction = ORDER_GRAPH_DOWNWARD;
  if (kind == QOR_SK_FIXED) l.direction = ORDER_GRAPH_UPWARD;
  order_graph_node_set_records(g, id, group);
  for (u32 i = 0; group && i < vec_count(group->members); i++) {
    place *r = vec_at<place>(group->members, i);
    r->order_graph_id = id;
    if (qor_section_overlaid(t)) r->cls = PLACE_CLASS_OVERLAY;
  }
  l.current = id;
  return id;
}

// Builds the block that starts at s under parent; the statement at which it
// stopped (it belongs to the next block), or none at the end of the list.
static qor_section *build_level(builder &b, layout_block *parent, qor_section *s, u32 id_in_parent) {
  bool top = parent->graph == nullptr;
  layout_block *block = new layout_block{
      block_graph(s, top), parent->graph, id_in_parent, qor_section_index(s) != QOR_NO_INDEX, s, {}};
  parent->children.push_back(block);
  level l{block};
  const qor_cluster *cluster = qor_section_cluster(s);
  qor_section *t = s;
  while (t) {
    int kind = qor_section_kind(t);
    if (kind == QOR_SK_OVERLAY) break;
    if (kind == QOR_SK_CONTIGUOUS) {
      u32 id = add_node(b, l, t);
      qor_section *stop = qor_next_section(t) ? build_level(b, block, qor_next_section(t), id) : nullptr;
      if (!stop) {
        t = nullptr;
        break;
      }
      add_node(b, l, stop);
      t = qor_next_section(stop);
      continue;
    }
    bool stays = (!qor_section_group_head(t) && qor_section_index(t) != QOR_NO_INDEX) ||
                 qor_section_cluster(t) == cluster;
    if (!stays) break;
    add_node(b, l, t);
    t = qor_next_section(t);
  }
  numbered_first(block->children);
  return t;
}

layout_block *block_tree_build(placelist *list) {
  builder b{list, {}, {}, nullptr, {}};
  layout_block *root = new layout_block{};
  qor_section *s = qor_first_section();
  while (s) {
    qor_section *stop = build_level(b, root, s, 0);
    // A block that stops where it started (an overlay statement) would
    // stop the building and leave every later statement without a block.
    s = stop == s ? qor_next_section(s) : stop;
  }
  numbered_first(root->children);
  return root;
}

void block_tree_free(layout_block *root) {
  std::vector<layout_block *> stack{root};
  while (!stack.empty()) {
    interrupt_poll();  // a safe point per block
    layout_block *b = stack.back();
    stack.pop_back();
    if (!b) continue;
    stack.insert(stack.end(), b->children.begin(), b->children.end());
    order_graph_free(b->graph);
    delete b;
  }
}

order_graph *block_graph(const layout_block *node) { return node->graph; }
u32 block_child_count(const layout_block *node) { return u32(node->children.size()); }
layout_block *block_child(const layout_block *node, u32 i) {
  return i < node->children.size() ? node->children[i] : nullptr;
}

// E268 for each node whose first record's kind differs from the block's,
// the first non-zero kind met.
static void check_kinds(const order_graph *g) {
  int block_kind = MEM_KIND_ANY;
  for (u32 id = 0; id < order_graph_node_count(g); id++) {
    const place *first = order_graph_node_rec(g, id, 0);
    if (!first || first->kind == MEM_KIND_ANY) continue;
    if (block_kind == MEM_KIND_ANY) block_kind = first->kind;
    else if (first->kind != block_kind) msg_print(MSG_E268, place_name(first));
  }
}

void block_fill_parent_record(layout_block *node) {
  const order_graph *g = node->graph;
  check_kinds(g);
  if (order_graph_node_rec_count(node->parent_graph, node->id_in_parent) != 1) return;
  place *outer = order_graph_node_rec(node->parent_graph, node->id_in_parent, 0);
  bitaddr low = order_graph_node_low(g, ORDER_GRAPH_START), end = low;
  u16 align = 0;
  u32 page = 0;
  amode_entry *mode = nullptr;
  bool any = false;
  for (u32 id = 0; id < order_graph_node_count(g); id++)
    for (u32 i = 0; i < order_graph_node_rec_count(g, id); i++) {
      place *r = order_graph_node_rec(g, id, i);
      bitaddr e = place_end_address(r);
      if (addr_less(end, e)) end = e;
      align = std::max(align, r->section->align);
      if (r->section->page && (page == 0 || r->section->page < page)) page = r->section->page;
      if (!any || amode_entry_compare(r->amode, mode) < 0) mode = r->amode;
      any = true;
      r->group = outer;
    }
  outer->size = addr_sub(end, addr_convert_mau(low, end.mau)).count;
  outer->section->align = align;
  outer->section->page = page;
  place_section_changed(outer);
  if (any) place_set_amode_entry(outer, mode);
}
