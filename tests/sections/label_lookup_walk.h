#pragma once
// The section lookup of the linker labels as a plain walk of the load
// module's section list (newest first), the reference for the indexed lookup.

#include <cstdint>
#include <cstring>
#include <string>

#include "description/qor_model.h"
#include "run/file_rec.h"

namespace labelwalk {

inline sect *walk_once(int32_t kinds, uint32_t excluded, const char *name, int also_unindexed,
                       const qor_loadmod *l) {
  if (!l || !l->client) return nullptr;
  for (sect *s = static_cast<const loadmod_udata *>(l->client)->sections; s; s = s->next) {
    if (kinds != -1 && !(s->flags & static_cast<uint32_t>(kinds))) continue;
    if (s->flags & excluded) continue;
    if (also_unindexed != 1 && (s->index == 0 || s->index == -1)) continue;
    if (!name || (s->name && std::strcmp(s->name, name) == 0)) return s;
  }
  return nullptr;
}

// The first fit, else for an indexed request of a name beginning with '_'
// the first fit of the name with '.' in its place.
inline sect *lookup_walk(int32_t kinds, uint32_t excluded, const char *name, int also_unindexed,
                         const qor_loadmod *l) {
  if (sect *s = walk_once(kinds, excluded, name, also_unindexed, l)) return s;
  if (also_unindexed != 0 || !name || name[0] != '_') return nullptr;
  std::string dotted(name);
  dotted[0] = '.';
  return walk_once(kinds, excluded, dotted.c_str(), also_unindexed, l);
}

}  // namespace labelwalk
