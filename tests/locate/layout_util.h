#pragma once
// Loaded layouts for the placement tests: sections bound by hand into their
// clusters' section lists, and everything given back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "description/qor_model_util.h"
#include "run/file_rec.h"
#include "support/alloc.h"
#include "support/vec.h"

namespace layouttest {

// Clusters get client data, as the driver gives them.
inline void install_cluster_data() { qor_set_cluster_hooks(cluster_udata_new, cluster_udata_free); }

// Frees the sections of every cluster's list, then resets the model (which
// gives the clusters' client data back through their free hook).
inline void release() {
  for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) {
    auto *u = static_cast<cluster_udata *>(k->client);
    if (!u) continue;
    for (u32 i = 0; i < vec_count(u->members); i++) {
      sect *s = vec_at<sect>(u->members, i);
      std::free(s->name);
      sect_free(s);
    }
  }
  modeltest::fresh();
  qor_set_cluster_hooks(nullptr, nullptr);
}

// The first statement with that pattern.
inline qor_section *statement(const char *pattern) {
  for (qor_section *r = qor_model.qor_section_list; r; r = r->next)
    if (r->pattern && std::string(r->pattern) == pattern) return r;
  return nullptr;
}

// A section of size bytes and `processes` processes bound to st, appended
// to its cluster's list.
inline sect *bind(const char *name, qor_section *st, u32 size = 0x10, u32 processes = 1) {
  sect *s = sect_new(processes);
  s->name = alloc_text(name);
  s->mau = 8;
  s->size = size;
  s->descr = st;
  s->amode = qor_amode_index(qor_section_amode(st));
  auto *u = static_cast<cluster_udata *>(qor_section_cluster(st)->client);
  if (!u->members) u->members = vec_create(10);
  vec_append(u->members, s);
  return s;
}

}  // namespace layouttest
