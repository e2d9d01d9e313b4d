#pragma once
// Model passes over the software part: clusters and their groups, the default load module, section order and numbering.

#include "description/qor_model.h"

struct qor_cluster_state {
  // The section index counter: the number the last numbered record got.
  u32 qor_section_counter = 0;
};
extern qor_cluster_state clustering;

// Gives every cluster its space's mapping items, its modes and attribute
// bits and its place in its group; without any cluster, one cluster per
// named memory range of each space.
void qor_build_clusters();
void qor_make_default_clusters();
// The modes, in list order, that have a flattened item reaching space.
void qor_cluster_fill_amodes(qor_cluster *k, const qor_space *space);
void qor_resolve_cluster_amodes(qor_cluster *k);
qor_mapping *qor_copy_mapping(const qor_mapping *item);   // next cleared; null for null

// An unnamed module with process id 1 and the default start label, when the
// description names no load module.
void qor_make_default_loadmod();

// Regroups the section statements by space, cluster and mode list, orders
// the mode groups of each cluster by the memory of their first mode, adds
// the fixed and gap records that addresses need, binds each record to its
// cluster and space, and numbers the records.
void qor_order_sections();
// Adds the fixed and gap records of one mode group; its possibly new first record.
qor_section *qor_add_fixed_gap_records(qor_section *first);

// Name lists of the layout: each name becomes its mode; a name that matches
// none reports E20 ("amode", the name, owner_name). The list operations store
// the modes' indices in an arena array (0 for an unmatched name) and return
// the count (0 and no array for an empty list).
void qor_resolve_amode_names(qor_name_node *rows, const char *owner_name);
u16 qor_amode_list_rows(const qor_name_node *rows, u16 **out); // every name of every row
// The names of one amode statement (to the end of its own list, not into
// the groups a cluster joined after it).
u16 qor_amode_list_group(const qor_name_node *head, u16 **out);

// The memory a mode run weighs: the mode's item sizes (each taken as its
// low 32 bits, signed) times its unit size; 2e21 for no mode.
double qor_amode_weight(const qor_amode *m);
// Orders count runs, given as indices into weights, ascending by weight.
// The order is the one of the move-in-front rule: a later run goes in front
// of the current one only when it weighs strictly less (equal weights keep
// their order); the walk is that rule as written, the other a stable sort.
void qor_order_runs(u32 *order, const double *weights, u32 count);
void qor_order_runs_walk(u32 *order, const double *weights, u32 count);
// No section numbered yet.
void qor_cluster_reset();
