/*
 * Page groups, kept by name in a hash table that the first operation makes.
 * The page of a group starts at 0, only moves upwards, and stops moving once
 * fixed. Pass 1 offers the page sizes, locating places the members, and the
 * table is emptied at the end of each module's external part in pass 2.
 */
#include "sections/qd_group.h"

#include <memory>
#include <string_view>
#include <unordered_map>

#include "description/qor_group.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"

namespace {

struct pagegrp {
  uint64_t page_size = 0;       // 0 = not yet known
  bool page_movable = true;     // the page is not fixed
  uint64_t page = 0;
  std::vector<pagegrp_member> members;
};

struct name_hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

using group_table = std::unordered_map<std::string, std::unique_ptr<pagegrp>, name_hash, std::equal_to<>>;

struct qd_group_state {
  group_table *groups = nullptr;  // made by the first operation that names a group
};

qd_group_state st;

}  // namespace

static pagegrp *get(const char *name) {
  if (!st.groups) st.groups = new group_table;
  auto found = st.groups->find(std::string_view(name));
  if (found != st.groups->end()) return found->second.get();
  return st.groups->emplace(name, std::make_unique<pagegrp>()).first->second.get();
}

static pagegrp *find(const char *name) {
  if (!st.groups || !name) return nullptr;
  auto found = st.groups->find(std::string_view(name));
  return found == st.groups->end() ? nullptr : found->second.get();
}

int pagegrp_set_page_size(const char *name, uint64_t size) {
  pagegrp *g = get(name);
  if (g->page_size == 0 || g->page_size == size) {
    g->page_size = size;
    return 1;
  }
  if (size < g->page_size) g->page_size = size;
  return 0;
}

uint64_t pagegrp_page_size(const char *name) { return get(name)->page_size; }

uint64_t group_total_size(const char *name) {
  const pagegrp *g = find(name);
  return g ? g->page * g->page_size : 0;
}

int group_add_member(const char *name, const char *member_name, void *data, uint64_t address, int fix) {
  if (!name || !member_name) return 2;
  pagegrp *g = get(name);
  g->members.push_back({member_name, data});
  int result = 2;
  if (g->page_size != 0) {
    uint64_t p = address / g->page_size;
    if (p == g->page) {
      result = 0;
    } else if (g->page_movable && p > g->page) {
      g->page = p;
      result = 1;
    }
  }
  if (fix == 1) g->page_movable = false;
  return result;
}

int group_page_fixed(const char *name) { return get(name)->page_movable ? 0 : 1; }

uint64_t group_get(const char *name) { return get(name)->page; }

std::vector<pagegrp_member> group_take_members(const char *name) {
  pagegrp *g = get(name);
  std::vector<pagegrp_member> taken;
  taken.swap(g->members);
  g->members.reserve(taken.size() + 1);
  return taken;
}

int group_remove_member(const char *name, const void *data) {
  pagegrp *g = find(name);
  if (!g) return 0;
  for (auto m = g->members.begin(); m != g->members.end(); ++m) {
    if (m->data != data) continue;
    g->members.erase(m);
    return 1;
  }
  return 0;
}

static void fix_at_page(pagegrp *g, uint64_t page) {
  g->page = page;
  g->page_movable = false;
}

static bool fix_at_address(pagegrp *g, uint64_t address) {
  if (g->page_size == 0) return false;
  fix_at_page(g, address / g->page_size);
  return true;
}

int pagegrp_fix_page(const char *name, uint64_t page) {
  fix_at_page(get(name), page);
  return 1;
}

int pagegrp_fix_page_at(const char *name, uint64_t address) {
  return fix_at_address(get(name), address) ? 1 : 0;
}

// The number a section-group value of the description holds, when it is one.
static bool group_value(EXPR *value, uint64_t *out) {
  bool is_number = value && i3e_num_is_number(i3e_expr_kind(value));
  if (is_number) *out = static_cast<uint64_t>(qor_num_value(&value->num));
  i3e_expr_free(value);
  return is_number;
}

void pagegrp_apply_labels() {
  if (!st.groups) return;
  for (auto &[name, g] : *st.groups) {
    uint64_t v;
    if (group_value(qor_group_addr(name.c_str()), &v)) fix_at_address(g.get(), v);
    if (group_value(qor_group_page(name.c_str()), &v)) fix_at_page(g.get(), v);
  }
}

void group_table_free() {
  delete st.groups;
  st.groups = nullptr;
}

void qd_group_reset() {
  group_table_free();
  st = qd_group_state{};
}
