#pragma once
// The few description queries the object reader and value assignment use,
// read from the model's records until the query interface takes them over.

#include <cstring>

#include "description/qor_model.h"

inline u32 dq_loadmod_pid_count(const qor_loadmod *l) { return l ? l->pid_count : 0; }
inline const char *dq_loadmod_start(const qor_loadmod *l) { return l ? l->start : nullptr; }
inline u16 dq_section_space_mau(const qor_section *r) { return r->mode_space.dst_mau; }
inline u16 dq_section_space_index(const qor_section *r) { return r && r->space ? r->space->index : 0; }
inline qor_cluster *dq_section_cluster(const qor_section *r) { return r ? r->sec_segm : nullptr; }
inline qor_mapping *dq_cluster_mappings(const qor_cluster *k) {
  return k->group ? k->group->mappings : k->mappings;
}
inline const char *dq_cluster_name(const qor_cluster *k) { return k ? k->name : nullptr; }
inline const I3E_NUMBER *dq_mapping_src(const qor_mapping *i) { return &i->src; }

// The named load module of that name, else the first whose name begins with
// the name up to its last ".".
inline qor_loadmod *dq_find_loadmod(const char *name) {
  for (qor_loadmod *l = qor_loadmod_list; l; l = l->next)
    if (l->name && std::strcmp(l->name, name) == 0) return l;
  const char *dot = std::strrchr(name, '.');
  size_t n = dot && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
  for (qor_loadmod *l = qor_loadmod_list; l; l = l->next)
    if (l->name && std::strncmp(l->name, name, n) == 0) return l;
  return nullptr;
}

// A named load module of n processes appended to the list, with the start
// label of the last unnamed module.
inline qor_loadmod *dq_add_loadmod(const char *name, u32 n) {
  const char *start = qor_start_label;
  for (qor_loadmod *l = qor_loadmod_list; l; l = l->next)
    if (!l->name) start = l->start;
  qor_loadmod *l = qor_new_loadmod();
  l->name = qor_alloc_text(name);
  l->start = qor_alloc_text(start);
  l->pid_count = n;
  l->pids = static_cast<u32 *>(qor_alloc(n * sizeof(u32) + 1));
  std::memset(l->pids, 0, n * sizeof(u32));
  l->flags = QOR_LM_ADDED;
  qor_append_loadmod(l);
  return l;
}
