/*
 * Section groups and hide rules. The group dictionary is an AVL tree of
 * entries ordered byte-wise by group name; the first address and the first
 * page given for a group stay. The hide rules are a vector in statement
 * order, each with its criteria in statement order; matching takes the
 * first rule and, within it, the first criterion that fits.
 */
#include "description/qor_group.h"

#include <string_view>

#include "ieee695/i3e_exut.h"
#include "support/avl.h"
#include "support/mmi.h"

namespace {

// One dictionary entry per group name. The name is the tree key, and addr and page start null so
// that the first value given for each one fills it.
struct group_entry {
  STRBUF *name;                // private copy
  EXPR *addr;                  // private copy, or null
  EXPR *page;                  // private copy, or null
};

// Holds the tree root so that the dictionary can be allocated on first use. A null root is an
// empty tree.
struct group_dict {
  AVL_NODE *root;
};

// Both members are freed and set back to null by qor_group_reset, so the next use builds them
// again.
struct qor_group_state {
  group_dict *groups = nullptr;  // made on first use
  VECTOR *rules = nullptr;       // qor_selection *, made on first use
};

} // namespace

static qor_group_state st;

// A buffer whose begin is null gives an empty view, so it compares like the empty name.
static std::string_view buf_view(const STRBUF *b) {
  return b->begin == nullptr ? std::string_view() : std::string_view(b->begin, size_t(b->end - b->begin));
}

// Reports out of memory through qor_out_of_memory when an allocation gave null, and otherwise
// hands the pointer back.
template <class T> static T *checked(T *p) {
  if (p == nullptr) qor_out_of_memory();
  return p;
}

// Key: a name; item: an entry.
static int qor_group_cmp_names(const std::string_view *name, const group_entry *e) {
  // Byte-wise comparison of string_view. Lookup and insertion both go through it, so the tree
  // order stays consistent.
  return name->compare(buf_view(e->name));
}

// Adapts an entry used as a key to the same name comparison that qor_group_find uses.
static int qor_group_cmp(const group_entry *key, const group_entry *e) {
  std::string_view name = buf_view(key->name);
  return qor_group_cmp_names(&name, e);
}

static group_entry *qor_group_find(std::string_view name) {
  // Before the first insert there is no dictionary, so every lookup misses.
  if (st.groups == nullptr) return nullptr;
  return static_cast<group_entry *>(
      avl_find(st.groups->root, &name, avl_compare_as<std::string_view, group_entry, qor_group_cmp_names>));
}

static group_entry *qor_group_entry_new(const STRBUF *name) {
  group_entry *e = checked(static_cast<group_entry *>(mmi_alloc(sizeof(group_entry))));
  *e = group_entry{checked(strbuf_dup(name)), nullptr, nullptr};
  return e;
}

static void qor_group_entry_free(void *item) {
  group_entry *e = static_cast<group_entry *>(item);
  strbuf_destroy(e->name);
  i3e_expr_free(e->addr);
  i3e_expr_free(e->page);
  mmi_free(e, sizeof(group_entry));
}

// The entry of name, inserted empty when the group is new.
static group_entry *qor_group_insert(const STRBUF *name) {
  if (st.groups == nullptr) {
    st.groups = checked(static_cast<group_dict *>(mmi_alloc(sizeof(group_dict))));
    st.groups->root = nullptr;
  }
  // Looking up first means a repeated name reuses its entry, so the tree never holds two entries
  // for one name.
  group_entry *e = qor_group_find(buf_view(name));
  if (e == nullptr) {
    e = qor_group_entry_new(name);
    // avl_insert may rebalance, so the root it returns must be stored back.
    st.groups->root = avl_insert(st.groups->root, e, avl_compare_as<group_entry, group_entry, qor_group_cmp>);
  }
  return e;
}

static void set_first(EXPR **field, const EXPR *value) {
  // A field that is already set is left alone, so later values for the same group are dropped.
  if (*field == nullptr) *field = i3e_expr_copy(value);
}

void qor_group_set_addr(const STRBUF *name, const EXPR *value) {
  // A null name creates no entry.
  if (name != nullptr) set_first(&qor_group_insert(name)->addr, value);
}

void qor_group_set_page(const STRBUF *name, const EXPR *value) {
  if (name != nullptr) set_first(&qor_group_insert(name)->page, value);
}

EXPR *qor_group_addr(const char *name) {
  group_entry *e = name ? qor_group_find(name) : nullptr;
  return e ? i3e_expr_copy(e->addr) : nullptr;
}

EXPR *qor_group_page(const char *name) {
  group_entry *e = name ? qor_group_find(name) : nullptr;
  return e ? i3e_expr_copy(e->page) : nullptr;
}

void qor_group_free_all() {
  if (st.groups == nullptr) return;
  // Each entry frees its name and both expressions. Groups is then set back to null, so the next
  // insert makes a new dictionary.
  avl_free(st.groups->root, qor_group_entry_free);
  mmi_free(st.groups, sizeof(group_dict));
  st.groups = nullptr;
}

static qor_criterion *criterion_new(u32 kind, const char *name, u32 required, u32 allowed) {
  qor_criterion *c = checked(static_cast<qor_criterion *>(mmi_alloc(sizeof(qor_criterion))));
  *c = qor_criterion{kind, name ? checked(strbuf_from_text(name)) : nullptr, required, allowed};
  return c;
}

static void criterion_free(void *item) {
  qor_criterion *c = static_cast<qor_criterion *>(item);
  strbuf_destroy(c->name);
  mmi_free(c, sizeof(qor_criterion));
}

static void rule_free(void *item) {
  qor_selection *rule = static_cast<qor_selection *>(item);
  vec_destroy_items(rule->criteria, criterion_free);
  strbuf_destroy(rule->key);
  mmi_free(rule, sizeof(qor_selection));
}

qor_criterion *qor_criterion_section(const char *name) { return criterion_new(QOR_CRIT_SECTION, name, 0, 0); }

qor_criterion *qor_criterion_amode(const char *name) { return criterion_new(QOR_CRIT_AMODE, name, 0, 0); }

qor_criterion *qor_criterion_attr(u32 required, u32 allowed) {
  return criterion_new(QOR_CRIT_ATTR, nullptr, required, allowed);
}

qor_selection *qor_selection_criteria_add(qor_selection *rule, qor_criterion *criterion) {
  if (rule == nullptr) {
    rule = checked(static_cast<qor_selection *>(mmi_alloc(sizeof(qor_selection))));
    *rule = qor_selection{checked(vec_create(0)), QOR_KEY_AMODE, nullptr};
  }
  if (vec_append(rule->criteria, criterion) != 0) qor_out_of_memory();
  return rule;
}

int qor_selection_add(qor_selection *rule, u32 key_kind, const char *key_name) {
  if (st.rules == nullptr && (st.rules = vec_create(0)) == nullptr) return 0;
  rule->key_kind = key_kind;
  strbuf_destroy(rule->key);
  // Replaces any key set before; the old one was freed just above.
  rule->key = key_name ? checked(strbuf_from_text(key_name)) : nullptr;
  return vec_append(st.rules, rule);
}

u32 qor_selection_count() { return vec_count(st.rules); }

// The mode of a record: the fitted one, else the first listed.
static const qor_amode *record_amode(const qor_section *r) {
  // The fitted mode wins. Otherwise the first listed mode index is looked up in the model's mode
  // list; null when neither is found.
  if (r->amode != nullptr) return r->amode;
  if (r->amode_count == 0 || r->amodes == nullptr) return nullptr;
  for (const qor_amode *m = qor_model.qor_amode_list; m != nullptr; m = m->next)
    if (m->index == r->amodes[0]) return m;
  return nullptr;
}

// The first label name along the item's chain, else the name of the chip it
// ends on.
static const char *mapping_name(const qor_mapping *item) {
  // A name on an earlier link of the chain wins. The walk stops at the first chip item even when
  // that chip has no name.
  for (const qor_mapping *i = item; i != nullptr; i = i->chain) {
    if (i->name != nullptr) return i->name;
    if (i->kind == QOR_KIND_CHIPS) return i->target_chip ? i->target_chip->name : nullptr;
  }
  return nullptr;
}

// The name that stands for the record's scope under key kind; null when it has none.
static const char *record_key(const qor_section *r, u32 key_kind, const char *mode_name) {
  const qor_cluster *k = r->sec_segm;
  switch (key_kind) {
  case QOR_KEY_AMODE:
    return mode_name;
  case QOR_KEY_CLUSTER:
    return k ? k->name : nullptr;
  case QOR_KEY_BLOCK: {
    if (k == nullptr) return nullptr;
    // A cluster that belongs to a group takes its block name from the group's mappings, not its
    // own.
    const qor_mapping *list = k->group ? k->group->mappings : k->mappings;
    return list ? mapping_name(list) : nullptr;
  }
  default:
    // QOR_KEY_SPACE falls here. The null key it yields never equals a rule key, so such rules
    // never match.
    return nullptr;
  }
}

static bool text_equals(const char *text, STRBUF *b) {
  // False when either side is null, so a rule without a key name matches no record.
  return text != nullptr && b != nullptr && std::string_view(text) == buf_view(b);
}

static bool criterion_matches(const qor_criterion *c, const char *section_name, u32 attr, const char *mode_name) {
  switch (c->kind) {
  case QOR_CRIT_SECTION:
    return text_equals(section_name, c->name);
  case QOR_CRIT_ATTR:
    // Every required bit must be set and no bit outside allowed may be set. With required 0x3 and
    // allowed 0x7, attr 0x3 and 0x7 match; 0x1 lacks bit 1, and 0x9 has bit 3 outside allowed.
    return (attr & c->required) == c->required && (attr & ~c->allowed) == 0;
  case QOR_CRIT_AMODE:
    return text_equals(mode_name, c->name);
  default:
    return false;
  }
}

int qor_selection_match(u32 start,
                        u32 *rule_index,
                        u32 *criterion_index,
                        const char *section_name,
                        u32 attr,
                        const qor_section *record) {
  if (record == nullptr) return 0;
  const qor_amode *mode = record_amode(record);
  const char *mode_name = mode ? mode->name : nullptr;
  // Starting at start lets a caller resume the search past a rule it has already found.
  for (u32 i = start; i < vec_count(st.rules); i++) {
    const qor_selection *rule = vec_at<qor_selection>(st.rules, i);
    // Rules whose key does not name this record's scope are skipped before any criterion is tried.
    if (!text_equals(record_key(record, rule->key_kind, mode_name), rule->key)) continue;
    for (u32 j = 0; j < vec_count(rule->criteria); j++) {
      if (criterion_matches(vec_at<qor_criterion>(rule->criteria, j), section_name, attr, mode_name)) {
        *rule_index = i;
        *criterion_index = j;
        return 1;
      }
    }
  }
  return 0;
}

void qor_selection_free() {
  if (st.rules == nullptr) return;
  vec_destroy_items(st.rules, rule_free);
  st.rules = nullptr;
}

void qor_group_reset() {
  qor_group_free_all();
  qor_selection_free();
}
