#pragma once
// Layout block tree: the description's statements cut into blocks, each with its placement-order graph.

#include <vector>

#include "locate/order_graph.h"
#include "locate/place.h"

struct qor_section;

struct layout_block {
  order_graph *graph;             // none for the root
  order_graph *parent_graph;      // none for a top block
  u32 id_in_parent;        // the node that stands for this block in the parent graph
  int flag;                // 1 when its first statement has a number
  qor_section *first;      // the statement it starts with (none for the root)
  std::vector<layout_block *> children;
};

// The root, whose children are the top blocks: one for each run of
// statements of one cluster, numbered blocks first. Each statement is a node
// holding its group of records (which learn the node's id).
layout_block *block_tree_build(placelist *list);
// Frees the tree with every block's graph.
void block_tree_free(layout_block *root);
order_graph *block_graph(const layout_block *node);
u32 block_child_count(const layout_block *node);
layout_block *block_child(const layout_block *node, u32 i);
// Summarises a finished nested block into its "nested block" record in the
// parent graph: size, alignment, page, mode, and the enclosing group of
// every record of the block. E268 for every node whose first record's
// memory kind differs from the block's.
void block_fill_parent_record(layout_block *node);
// The memory estimate of a statement: its mode's mappings (its cluster's
// without a mode), less a share of every page.
u64 block_estimate_memory(const qor_section *statement);
// The highest end of the statement's space's mappings in the space's MAU;
// 0 with MAU 8 without a space.
bitaddr block_space_top(const qor_section *statement);
