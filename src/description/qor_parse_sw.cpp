// Actions of the software part: load modules, and the layout's chain of
// cluster records (spaces, blocks, clusters and other block items) with the
// section statements of the cluster bodies. Statement attributes are
// collected as attribute records merged into the first record of their list.
// The hide scope is the innermost enclosing amode group, cluster, block or
// layout space; leaving one restores the scope around it.
#include "description/qor_parse.h"

#include <cctype>
#include <cstring>
#include <string>

#include "description/cpp.h"
#include "description/qor_parse_act.h"
#include "description/qor_report.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"
#include "support/interrupt.h"
#include "support/strbuf.h"

namespace {

// Records whose pattern equals this text are not sections: qp_cluster_end folds their attributes,
// alignment and amode rows into the cluster and frees them, and qp_amode_group makes one so that
// its names reach the cluster.
constexpr const char *SPECIAL = " Special";  // pattern of the records that carry cluster data
// Allowed letters for qor_parse_attr_letters: the section attribute list also takes digits,
// selectors also take 'n', and a cluster attribute takes neither '-' nor digits.
constexpr const char *SECTION_LETTERS = "-Rpswxgbif0123456789";
constexpr const char *SELECTION_LETTERS = "-Rnpswxgbif";
constexpr const char *CLUSTER_LETTERS = "Rpswxgbif";
// qp_group_chain finds inner group heads and ends by comparing whole flag words with these values,
// so any other bit set on those records would hide them from its depth count.
constexpr u32 GROUP_CONTIGUOUS_FLAGS = QOR_SF_CONTIGUOUS | QOR_SF_SPECIAL;
constexpr u32 GROUP_OVERLAY_FLAGS = QOR_SF_OVERLAID | QOR_SF_CONTIGUOUS | QOR_SF_SPECIAL;
constexpr u32 GROUP_END_FLAGS = QOR_SF_OVERLAY | QOR_SF_SPECIAL;

// A copy of the enclosing scope is kept by qp_scope_enter and put back by leave_scope when the
// construct's end action runs.
struct scope {
  int kind;                // QP_SCOPE_*
  char *name;              // cluster, block or space name
  qor_name_node *names;    // amode group names
};

struct qor_parse_sw_state {
  qor_loadmod *cur_loadmod = nullptr;
  char *cur_space_name = nullptr;  // the layout space being read
  scope cur_scope = {QP_SCOPE_NONE, nullptr, nullptr};
};

// One state for the whole software part; qor_parse_sw_reset clears it between parses.
qor_parse_sw_state st;

bool is_special(const qor_section *r) { return r->pattern && std::strcmp(r->pattern, SPECIAL) == 0; }

// The letters lower-cased, then "r" made "R": the section statements' spelling.
std::string section_spelling(const char *text) {
  std::string s(text);
  for (char &c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Example: "RwX" becomes "rwx", then "Rwx"; "RW" becomes "Rw".
    if (c == 'r') c = 'R';
  }
  return s;
}

// The chain that starts at first (none for none); its tail is found once.
template <class R>
qp_chain<R> *chain_of(R *first) {
  if (!first) return nullptr;
  // Each call allocates a new chain record; walking to the tail costs the chain's length once, so
  // later joins need no walk.
  auto *c = static_cast<qp_chain<R> *>(qor_alloc(sizeof(qp_chain<R>)));
  c->head = c->tail = first;
  while (c->tail->next) c->tail = c->tail->next;
  return c;
}

// b after a, in a's record; either may be none.
template <class R>
qp_chain<R> *chain_join(qp_chain<R> *a, qp_chain<R> *b) {
  if (!a) return b;
  if (!b) return a;
  // a's record now describes both chains; b's record is no longer used.
  a->tail->next = b->head;
  a->tail = b->tail;
  return a;
}

// chain_join(a, chain_of(first)) without a record for the added chain.
template <class R>
qp_chain<R> *chain_add(qp_chain<R> *a, R *first) {
  if (!a) return chain_of(first);
  if (!first) return a;
  a->tail->next = first;
  while (a->tail->next) a->tail = a->tail->next;
  return a;
}

qor_section *special_record() {
  qor_section *r = qor_new_section();
  // The pattern points at the constant itself; is_special compares text, so any record with an
  // equal pattern counts as special.
  r->pattern = const_cast<char *>(SPECIAL);
  return r;
}

void set_zero_length(qor_section *r) {
  // Only a statement that gave no length gets 0, and the flag records that the 0 was supplied
  // here.
  if (qor_number_present(&r->length)) return;
  i3e_num_set_ulong(0, &r->length);
  r->flags |= QOR_SF_NO_LENGTH;
}

void leave_scope(void *saved) {
  // A null saved scope leaves the current scope as it is.
  if (saved) st.cur_scope = *static_cast<scope *>(saved);
}

// The first merge step every list shares: OR and AND masks, the larger
// alignment, the address when set.
void merge_common(qor_section *into, const qor_section *from) {
  into->or_mask |= from->or_mask;
  into->and_mask &= from->and_mask;
  if (from->align > into->align) into->align = from->align;
  if (qor_number_present(&from->addr)) into->addr = from->addr;
}

bool in_list(const qor_name_node *list, const qor_name_node *node) {
  // Compares node addresses, not names: qp_amode_group gives every item of one group the same list
  // pointer.
  for (; list; list = list->next)
    if (list == node) return true;
  return false;
}

}  // namespace

void qp_loadmod_begin() { st.cur_loadmod = qor_new_loadmod(); }

void qp_loadmod_end(char *name) {
  if (name) st.cur_loadmod->name = name;
  qor_append_loadmod(st.cur_loadmod);
}

void qp_loadmod_stray(const char *name) { qor_message(QOR_E3, name, qor_cpp_line()); }

void qp_keywords_off() { lexer.qor_keywords_on = 0; }

void qp_loadmod_start(char *name) { st.cur_loadmod->start = name; }

// The list runs from the last value read, so the array fills from its end.
void qp_loadmod_pids(qp_pid *list) {
  u32 count = 0;
  // Example: values read as 1, 2, 3 form the list 3, 2, 1; with count 3 the loop writes pids[2]=3,
  // pids[1]=2, pids[0]=1.
  for (qp_pid *p = list; p; p = p->next) count++;
  u32 *pids = static_cast<u32 *>(qor_alloc(count * sizeof(u32)));
  u32 i = count;
  for (qp_pid *p = list; p; p = p->next) pids[--i] = p->value;
  st.cur_loadmod->pids = pids;
  st.cur_loadmod->pid_count = count;
}

qp_pid *qp_pids_add(qp_pid *list, EXPR *value) {
  auto *p = static_cast<qp_pid *>(qor_alloc(sizeof(qp_pid)));
  // Prepends, so the head is the value read last; qp_loadmod_pids reverses the order back.
  p->next = list;
  p->value = i3e_num_get_ulong(&value->num);
  i3e_expr_free(value);
  return p;
}

void qp_layout_end(qp_clusters *chain) {
  if (chain) qor_append_cluster(chain->head);
}

qp_clusters *qp_layout_error() {
  // The placeholder cluster keeps the layout chain non-null after the report, so the enclosing
  // rules can still join it.
  qp_report_lookahead(1);
  return chain_of(qor_new_cluster(QOR_CK_CLUSTER));
}

qp_clusters *qp_clusters_join(qp_clusters *a, qp_clusters *b) { return chain_join(a, b); }

void *qp_scope_enter(int kind, char *name, qor_name_node *names) {
  auto *saved = static_cast<scope *>(qor_alloc(sizeof(scope)));
  *saved = st.cur_scope;
  st.cur_scope = {kind, name, names};
  // cur_space_name is not part of the saved scope: it stays set after the space ends, until
  // another space begins or a reset.
  if (kind == QP_SCOPE_SPACE) st.cur_space_name = name;
  return saved;
}

qp_clusters *qp_layout_space_end(char *name, qp_clusters *blocks, void *saved_scope) {
  leave_scope(saved_scope);
  if (!blocks) blocks = chain_of(qor_new_cluster(QOR_CK_CLUSTER));
  // Only the head cluster of the space is marked; an empty space gets a placeholder cluster so
  // that it still has one.
  blocks->head->flags |= QOR_CF_SPACE;
  blocks->head->space_name = name;
  return blocks;
}

qp_clusters *qp_block_end(char *name, qp_clusters *items, void *saved_scope) {
  leave_scope(saved_scope);
  // a block of only group and hide statements still carries its name
  if (!items) items = chain_of(qor_new_cluster(QOR_CK_CLUSTER));
  items->head->flags |= QOR_CF_GROUP;
  items->head->range_name = name;
  return items;
}

qp_clusters *qp_block_item(u32 kind, EXPR *value, char *name) {
  qor_cluster *k = qor_new_cluster(kind);
  // A fixed item takes the value as its address; every other kind takes it as a size.
  if (kind == QOR_CK_FIXED) k->addr_value = value;
  else k->size_value = value;
  k->name = name;
  return chain_of(k);
}

qp_clusters *qp_cluster_end(char *name, qp_sections *body, void *saved_scope) {
  leave_scope(saved_scope);
  qor_cluster *k = qor_new_cluster(QOR_CK_CLUSTER);
  k->name = name;
  qor_section *kept = nullptr, **at = &kept;
  qor_name_node *amode_tail = nullptr;
  // Ordinary statements keep their order and are tagged with the cluster and space names; special
  // records give their data to the cluster and are freed. Their next pointer is read first because
  // the record may be freed.
  for (qor_section *r = body ? body->head : nullptr, *next; r; r = next) {
    interrupt_poll();  // a safe point per statement: a cluster may hold a million
    next = r->next;
    if (!is_special(r)) {
      qor_section_names *noted = qor_section_names_of(r);
      noted->cluster_name = name;
      noted->space_name = st.cur_space_name;
      *at = r;
      at = &r->next;
      continue;
    }
    k->attr |= r->attr;
    if (r->align > k->align) k->align = r->align;
    qor_name_node *rows = qor_section_noted(r).amode_rows;
    // Every item of one amode group points at the same rows, so the in_list check joins those rows
    // once however many special records carry them.
    if (rows && !in_list(k->amode_rows, rows)) {
      if (amode_tail) amode_tail->next = rows;  // joined in place
      else k->amode_rows = rows;
      for (amode_tail = rows; amode_tail->next; amode_tail = amode_tail->next) {
      }
    }
    qor_free_section(r);
  }
  *at = nullptr;
  if (kept) qor_append_section(kept);
  return chain_of(k);
}

qp_clusters *qp_cluster_names(qor_name_node *names) {
  qp_clusters *chain = nullptr;
  for (qor_name_node *n = names, *next; n; n = next) {
    next = n->next;
    qor_cluster *k = qor_new_cluster(QOR_CK_CLUSTER);
    k->name = n->name;
    chain = qp_clusters_join(chain, chain_of(k));
    // Each name string moves into its own cluster; only the name node is freed.
    qor_free_name_node(n);
  }
  return chain;
}

qp_sections *qp_sections_one(qor_section *chain) { return chain_of(chain); }

qp_sections *qp_sections_join(qp_sections *a, qp_sections *b) { return chain_join(a, b); }

qp_sections *qp_sections_add(qp_sections *list, qor_section *chain) { return chain_add(list, chain); }

qp_sections *qp_amode_group(qor_name_node *names, qp_sections *items, void *saved_scope) {
  leave_scope(saved_scope);
  // the cluster joins the groups' lists; a section admits its own group's names
  for (qor_name_node *n = names; n; n = n->next)
    if (!n->next) n->group_end = true;
  bool has_special = false;
  for (qor_section *r = items ? items->head : nullptr; r; r = r->next) {
    interrupt_poll();  // a safe point per statement
    qor_section_names_of(r)->amode_rows = names;
    has_special |= is_special(r);
  }
  // Without any special record in the group, one is added carrying the names, so qp_cluster_end
  // still joins the rows; an empty group becomes that one record.
  if (has_special) return items;
  qor_section *s = special_record();
  qor_section_names_of(s)->amode_rows = names;
  return qp_sections_join(items, qp_sections_one(s));
}

qp_sections *qp_section_items_error() {
  // A '}' lookahead means the body ended: no report, and an empty special record stands in for the
  // items.
  if (qp_lookahead() == '}') return qp_sections_one(special_record());
  qp_report_lookahead(1);
  return qp_sections_one(qor_new_section());
}

qor_section *qp_attr_special(const char *letters) {
  qor_section *r = special_record();
  r->attr = qor_parse_attr_letters(&r->align, 0, section_spelling(letters).c_str(), CLUSTER_LETTERS);
  return r;
}

qor_section *qp_selector_name(char *name) {
  qor_section *r = qor_new_section();
  r->pattern = name;
  return r;
}

qor_section *qp_selector_letters(const char *letters) {
  qor_section *r = qor_new_section();
  std::string text = section_spelling(letters);
  r->attr = qor_parse_attr_letters(&r->align, 0, text.c_str(), SELECTION_LETTERS);
  // The same letters are parsed twice, starting from 0 and from 0xFFFF, both against the selection
  // letter set.
  r->allowed = qor_parse_attr_letters(&r->align, 0xFFFF, text.c_str(), SELECTION_LETTERS);
  return r;
}

qor_section *qp_section_stmt(qor_section *selector, qor_section *attrs) {
  if (!attrs) return selector;
  merge_common(selector, attrs);
  // odd is only ever set here, never cleared.
  if (attrs->odd == 1) selector->odd = 1;
  qor_free_section(attrs);
  return selector;
}

qor_section *qp_copy_stmt(qor_section *selector, qor_section *attrs) {
  if (!selector) {
    selector = qor_new_section();
  } else if (attrs) {
    merge_common(selector, attrs);
    qor_free_section(attrs);
  }
  // The copy bit is added in both cases, after any attributes were merged.
  selector->attr |= QOR_ATTR_COPY;
  return selector;
}

qor_section *qp_fixed_stmt(EXPR *addr) {
  qor_section *r = qor_new_section();
  r->addr = addr->num;
  i3e_expr_free(addr);
  r->attr = QOR_ATTR_FIXED_STMT;
  // attr and flags are assigned, not ORed: the new record has nothing to keep.
  r->flags = QOR_SF_FIXED_STMT;
  return r;
}

qor_section *qp_gap_stmt() {
  qor_section *r = qor_new_section();
  r->attr = QOR_ATTR_GAP_STMT;
  r->flags = QOR_SF_GAP_STMT;
  return r;
}

qor_section *qp_reserved_stmt(qor_section *r) {
  r->attr = QOR_ATTR_RESERVED_STMT;
  set_zero_length(r);
  // Without a pattern from a label attribute the record is special, and also flagged when it has
  // an address.
  if (!r->pattern) {
    r->flags |= QOR_SF_SPECIAL;
    if (qor_number_present(&r->addr)) r->flags |= QOR_SF_RESERVED_ADDR;
  }
  return r;
}

qor_section *qp_stack_stmt(qor_section *r, u16 attr_word) {
  r->attr = attr_word;
  set_zero_length(r);
  return r;
}

qor_section *qp_table_stmt(qor_section *r) {
  if (!r) r = qor_new_section();
  r->attr = QOR_ATTR_TABLE_STMT;
  return r;
}

qor_section *qp_label_stmt(char *name, qor_section *r) {
  r->pattern = name;
  // Unlike set_zero_length, the length is forced to 0 even when one was given, and no flag marks
  // it.
  i3e_num_set_ulong(0, &r->length);
  r->attr = QOR_ATTR_LABEL_STMT;
  r->flags |= QOR_SF_SPECIAL;
  return r;
}

qor_section *qp_assert_stmt(EXPR *condition, char *text) {
  qor_section *r = qor_new_section();
  r->pattern = text;
  r->condition = condition;
  r->attr = QOR_ATTR_ASSERT_STMT;
  r->flags = QOR_SF_ASSERT_STMT;
  return r;
}

void qp_group_stmt(const char *name, qp_group_val *value) {
  STRBUF *key = strbuf_from_text(name);
  if (value->is_page) qor_group_set_page(key, value->value);
  else qor_group_set_addr(key, value->value);
  // Only the key and the expression are freed; the qp_group_val record is not.
  strbuf_destroy(key);
  i3e_expr_free(value->value);
}

qp_group_val *qp_group_value(int is_page, EXPR *value) {
  auto *v = static_cast<qp_group_val *>(qor_alloc(sizeof(qp_group_val)));
  v->is_page = is_page;
  v->value = value;
  return v;
}

void qp_hide_stmt(qor_selection *rule) {
  switch (st.cur_scope.kind) {
    // An amode scope files the rule under the first name of the group's list.
    case QP_SCOPE_AMODE: qor_selection_add(rule, QOR_KEY_AMODE, st.cur_scope.names->name); break;
    case QP_SCOPE_CLUSTER: qor_selection_add(rule, QOR_KEY_CLUSTER, st.cur_scope.name); break;
    case QP_SCOPE_BLOCK: qor_selection_add(rule, QOR_KEY_BLOCK, st.cur_scope.name); break;
    case QP_SCOPE_SPACE: qor_selection_add(rule, QOR_KEY_SPACE, st.cur_scope.name); break;
    default: break;  // outside every scope the rule is dropped
  }
}

qor_criterion *qp_hide_attr(const char *letters) {
  // A null alignment pointer: only the two masks are taken from the letters.
  u16 bits = qor_parse_attr_letters(nullptr, 0, letters, SELECTION_LETTERS);
  u16 mask = qor_parse_attr_letters(nullptr, 0xFFFF, letters, SELECTION_LETTERS);
  return qor_criterion_attr(bits, mask);
}

qor_section *qp_attrs_merge(int kind, qor_section *list, qor_section *attr) {
  if (!list) list = qor_new_section();
  merge_common(list, attr);
  if (kind == QP_MERGE_SECTION && attr->odd == 1) list->odd = 1;
  // Example: a stack list takes page and length, a reserved list takes pattern and length, a
  // section list takes odd; every kind but label takes the group.
  if (kind == QP_MERGE_STACK && qor_number_present(&attr->page)) list->page = attr->page;
  if (kind == QP_MERGE_RESERVED && attr->pattern) list->pattern = attr->pattern;
  if ((kind == QP_MERGE_STACK || kind == QP_MERGE_RESERVED) && qor_number_present(&attr->length))
    list->length = attr->length;
  if (kind != QP_MERGE_LABEL && attr->group) list->group = attr->group;
  qor_free_section(attr);
  return list;
}

qor_section *qp_attr_letters(const char *letters) {
  qor_section *r = qor_new_section();
  std::string text = section_spelling(letters);
  r->or_mask = qor_parse_attr_letters(&r->align, 0, text.c_str(), SECTION_LETTERS);
  r->and_mask = qor_parse_attr_letters(&r->align, 0xFFFF, text.c_str(), SECTION_LETTERS);
  return r;
}

qor_section *qp_attr_align(EXPR *value) {
  qor_section *r = qor_new_section();
  u8 b[8];
  i3e_num_get_bytes(&value->num, b, 8);
  i3e_expr_free(value);
  u64 v = 0;
  // The eight bytes are built into v with the first byte most significant.
  for (u8 byte : b) v = (v << 8) | byte;
  if (v & (v - 1)) {
    qor_message(QOR_E23, qor_cpp_line());
    // A value that is not a power of two is reported and alignment 2 is used, giving exponent 1.
    v = 2;
  }
  u16 exponent = 0;  // 0 for a value of 0 as for 1
  while (v > 1) v >>= 1, exponent++;
  r->align = exponent;
  return r;
}

qor_section *qp_attr_addr(EXPR *value) {
  qor_section *r = qor_new_section();
  r->addr = value->num;
  i3e_expr_free(value);
  return r;
}

qor_section *qp_attr_group(const char *name) {
  qor_section *r = qor_new_section();
  r->group = const_cast<char *>(name);
  return r;
}

qor_section *qp_attr_odd() {
  qor_section *r = qor_new_section();
  r->odd = 1;
  return r;
}

qor_section *qp_attr_length(EXPR *value) {
  qor_section *r = qor_new_section();
  r->length = value->num;
  i3e_expr_free(value);
  return r;
}

qor_section *qp_attr_page(EXPR *value) {
  qor_section *r = qor_new_section();
  r->page = value->num;
  i3e_expr_free(value);
  return r;
}

qor_section *qp_attr_label(char *name) {
  qor_section *r = qor_new_section();
  r->pattern = name;
  return r;
}

EXPR *qp_assert_node(int code, EXPR *left, EXPR *right) {
  EXPR *e = i3e_expr_new();
  e->op.kind = static_cast<u16>(code);
  e->op.a = left;
  e->op.b = right;
  return e;
}

EXPR *qp_assert_var(const char *name) {
  // ".addr" is looked up as "@@addr"; the count is raised because the new node holds the variable.
  MUFOM *var = i3e_var_name_n(std::strcmp(name, ".addr") == 0 ? "@@addr" : name, nullptr);
  var->ref_count++;
  EXPR *e = i3e_expr_new();
  e->op.kind = var->letter_code;
  e->op.index = var->index;
  e->op.var = var;
  return e;
}

void qp_check_group(int kind) {
  // A nonzero mode word allows both group kinds; otherwise each kind has its own message.
  if (qor_model.qor_mode_word) return;
  if (kind == QP_GROUP_OVERLAY) qor_message(QOR_E25, qor_cpp_line());
  else qor_message(QOR_E24, qor_cpp_line());
}

qor_section *qp_group_chain(int kind, EXPR *addr, qp_sections *items) {
  bool overlay = kind == QP_GROUP_OVERLAY;
  qor_section *head = qor_new_section();
  head->flags = overlay ? GROUP_OVERLAY_FLAGS : GROUP_CONTIGUOUS_FLAGS;
  if (addr) {
    head->addr = addr->num;
    i3e_expr_free(addr);
  }
  int depth = 0;  // nesting of inner groups
  for (qor_section *r = items ? items->head : nullptr; r; r = r->next) {
    // Decided before the overlay bit is ORed in; an inner contiguous head that gets that bit
    // equals GROUP_OVERLAY_FLAGS, so it still counts as a head.
    bool inner_head = r->flags == GROUP_OVERLAY_FLAGS || r->flags == GROUP_CONTIGUOUS_FLAGS;
    if (r->flags == GROUP_END_FLAGS) {
      depth--;
      continue;
    }
    // Example: overlay { a, contiguous { b }, c }: a, the inner head and c get OVERLAID at depth
    // 0; b lies at depth 1 and keeps its flags.
    if (overlay && depth == 0) r->flags |= QOR_SF_OVERLAID;
    if (inner_head) depth++;
  }
  qor_section *end = qor_new_section();
  end->flags = GROUP_END_FLAGS;
  qp_sections *chain = qp_sections_join(qp_sections_one(head), items);
  chain = qp_sections_join(chain, qp_sections_one(end));
  // The caller receives the head of head, items, end; the chain record is left behind.
  return chain->head;
}


void qor_parse_sw_reset() { st = {}; }
