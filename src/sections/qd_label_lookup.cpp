/*
 * Section lookups of the linker labels. The answer is the first record of
 * the load module's list (newest first) that fits. A module's first few
 * lookups by name walk the list, which is cheaper than hashing every name
 * when a module has few labels; to keep a module of many labels and
 * sections near n log n, later ones find records through an index by name,
 * kept in list order. New records only ever go to the head of the list, so
 * the index catches up by taking the records in front of the head it saw
 * last. It is dropped after every module.
 */
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "description/qor_model.h"
#include "run/file_rec.h"
#include "sections/qd_label.h"

namespace {

// Lookups by name of a module answered by walking its list before the index is built.
constexpr uint32_t WALKS_BEFORE_INDEX = 16;

struct name_index {
  const qor_loadmod *loadmod = nullptr;
  const sect *head = nullptr;                                 // list head when last caught up
  uint32_t walks = 0;                                         // lookups of the module by walking
  std::unordered_map<std::string, std::vector<sect *>> by_name;  // each oldest first
};

struct qd_label_lookup_state {
  name_index index_of_module;
};

qd_label_lookup_state st;

}  // namespace

static sect *list_head(const qor_loadmod *l) {
  return l && l->client ? static_cast<const loadmod_udata *>(l->client)->sections : nullptr;
}

// Appends the records in front of the head seen last, oldest of them first.
// A list whose old head is no longer in it is indexed again from scratch.
static void catch_up(name_index &x, qor_loadmod *l) {
  sect *head = list_head(l);
  if (head == x.head) return;
  std::vector<sect *> fresh;
  sect *s = head;
  for (; s && s != x.head; s = s->next) fresh.push_back(s);
  if (!s && x.head) {
    x.by_name.clear();
    x.head = nullptr;
    catch_up(x, l);
    return;
  }
  for (auto r = fresh.rbegin(); r != fresh.rend(); ++r)
    if ((*r)->name) x.by_name[(*r)->name].push_back(*r);
  x.head = head;
}

static bool fits(const sect *s, int32_t kinds, uint32_t excluded, int also_unindexed) {
  if (kinds != -1 && !(s->flags & static_cast<uint32_t>(kinds))) return false;
  if (s->flags & excluded) return false;
  return also_unindexed == 1 || (s->index != 0 && s->index != -1);
}

static sect *walk_fit(int32_t kinds, uint32_t excluded, const char *name, int also_unindexed,
                      qor_loadmod *l) {
  for (sect *s = list_head(l); s; s = s->next)
    if (fits(s, kinds, excluded, also_unindexed) && (!name || (s->name && std::strcmp(s->name, name) == 0)))
      return s;
  return nullptr;
}

static sect *first_fit(int32_t kinds, uint32_t excluded, const char *name, int also_unindexed,
                       qor_loadmod *l) {
  name_index &x = st.index_of_module;
  if (x.loadmod != l) {
    x.by_name.clear();
    x.loadmod = l;
    x.head = nullptr;
    x.walks = 0;
  }
  if (!name || x.walks < WALKS_BEFORE_INDEX) {
    if (name) x.walks++;
    return walk_fit(kinds, excluded, name, also_unindexed, l);
  }
  catch_up(x, l);
  auto found = x.by_name.find(name);
  if (found == x.by_name.end()) return nullptr;
  const std::vector<sect *> &same = found->second;
  for (auto r = same.rbegin(); r != same.rend(); ++r)
    if (fits(*r, kinds, excluded, also_unindexed)) return *r;
  return nullptr;
}

sect *sect_lookup(int32_t kinds, uint32_t excluded, const char *name, int also_unindexed,
                  qor_loadmod *loadmod) {
  if (sect *s = first_fit(kinds, excluded, name, also_unindexed, loadmod)) return s;
  // For an indexed request of a name beginning with '_', the first fit of the
  // name with '.' in its place.
  if (also_unindexed != 0 || !name || name[0] != '_') return nullptr;
  std::string dotted(name);
  dotted[0] = '.';
  return first_fit(kinds, excluded, dotted.c_str(), also_unindexed, loadmod);
}

void lclabel_clear_lookups() {
  st.index_of_module.by_name.clear();
  st.index_of_module.loadmod = nullptr;
  st.index_of_module.head = nullptr;
  st.index_of_module.walks = 0;
}

void qd_label_lookup_reset() { st = qd_label_lookup_state{}; }
