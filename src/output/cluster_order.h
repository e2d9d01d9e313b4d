#pragma once
// The order in which the map and the proposal visit the layout's clusters:
// for each mapping item of each description space, the clusters whose first
// mapping has the item's name and source address, each followed by the later
// clusters that share its mapping list. A flag of the clusters' client data
// marks a cluster visited, so that each is visited once per flag.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "description/qor_model.h"

struct cluster_order {
  // Clusters (kind 0) with client data, by their first mapping's name (at most
  // 79 characters) and source address; each row in cluster-list order.
  std::map<std::pair<std::string, i64>, std::vector<qor_cluster *>> by_first_mapping;
};

// The index of the current cluster list.
cluster_order cluster_order_build();

// Hands visit, in order, each cluster that the space mapping item reaches and
// whose client-data flags lack mark; the mark is set before the visit.
void cluster_order_visit(const cluster_order &order, const qor_mapping *item, u16 mark,
                         const std::function<void(qor_cluster *)> &visit);
