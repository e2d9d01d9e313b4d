/*
 * The clusters reached from a space's mapping item. Every cluster whose
 * first mapping matches the item starts a run: it and the later clusters
 * that share its mapping list. Clusters sharing a list share its first
 * mapping, so each run lies within one row of the index, and a row holds
 * every cluster the item can reach.
 */
#include "output/cluster_order.h"

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "run/file_rec.h"

static std::pair<std::string, i64> mapping_key(const qor_mapping *m) {
  std::string name = qor_mapping_name_copy(m);
  return {name, qor_num_value(qor_mapping_src_copy(m))};
}

static u16 &cluster_flags(qor_cluster *k) { return static_cast<cluster_udata *>(k->client)->flags; }

cluster_order cluster_order_build() {
  cluster_order order;
  for (qor_cluster *k = qor_first_cluster(); k; k = k->next) {
    const qor_mapping *first = k->kind == QOR_CK_CLUSTER ? qor_cluster_mappings(k) : nullptr;
    if (first && k->client) order.by_first_mapping[mapping_key(first)].push_back(k);
  }
  return order;
}

void cluster_order_visit(const cluster_order &order, const qor_mapping *item, u16 mark,
                         const std::function<void(qor_cluster *)> &visit) {
  auto row = order.by_first_mapping.find(mapping_key(item));
  if (row == order.by_first_mapping.end()) return;
  const std::vector<qor_cluster *> &clusters = row->second;
  for (size_t start = 0; start < clusters.size(); start++) {
    // A marked cluster was reached by an earlier run over its list, which
    // took the later clusters of that list as well.
    if (cluster_flags(clusters[start]) & mark) continue;
    const qor_mapping *list = qor_cluster_mappings(clusters[start]);
    for (size_t i = start; i < clusters.size(); i++) {
      qor_cluster *k = clusters[i];
      if (qor_cluster_mappings(k) != list || (cluster_flags(k) & mark)) continue;
      cluster_flags(k) |= mark;
      visit(k);
    }
  }
}
