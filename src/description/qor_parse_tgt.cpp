// Actions of the target part. A definition's items write into one template
// record of its kind (made when its items begin); at its end one record per
// name is made from the template: amodes are all kept in name order, spaces
// and buses of a repeated name merge their mappings into the first record,
// chips are appended. `map` and `mem` fill the current mapping item.
#include "description/qor_parse.h"

#include <cstring>

#include "description/cpp.h"
#include "description/qor_parse_act.h"
#include "description/qor_report.h"
#include "ieee695/i3e_exut.h"

namespace {

struct qor_parse_tgt_state {
  qor_amode *tpl_amode = nullptr;
  qor_space *tpl_space = nullptr;
  qor_bus *tpl_bus = nullptr;
  qor_chip *tpl_chip = nullptr;
  qor_mapping *cur_map = nullptr;  // the item of the map or mem statement being read
};

qor_parse_tgt_state st;

// Takes a number node's value and frees the node.
I3E_NUMBER take(EXPR *value) {
  I3E_NUMBER n = value->num;
  i3e_expr_free(value);
  return n;
}

u64 bits_of(const I3E_NUMBER *n) {
  u8 b[8];
  i3e_num_get_bytes(n, b, 8);
  u64 v = 0;
  for (u8 byte : b) v = (v << 8) | byte;
  return v;
}

void free_mapping_list(qor_mapping *m) {
  while (m) {
    qor_mapping *next = m->next;
    qor_free_mapping(m);
    m = next;
  }
}

void free_names(qor_name_node *n) {
  while (n) {
    qor_name_node *next = n->next;
    qor_free_name_node(n);
    n = next;
  }
}

qor_mapping *copy_list(const qor_mapping *list) {
  qor_mapping *head = nullptr, **at = &head;
  for (const qor_mapping *m = list; m; m = m->next) {
    qor_mapping *c = qor_new_mapping();
    *c = *m;
    c->next = nullptr;
    *at = c;
    at = &c->next;
  }
  return head;
}

qor_mapping *merge_lists(qor_mapping *a, qor_mapping *b) {
  qor_mapping *head = nullptr, **at = &head;
  while (a && b) {
    qor_mapping **from = i3e_num_lt(nullptr, &b->src, &a->src) ? &b : &a;
    *at = *from;
    at = &(*from)->next;
    *from = (*from)->next;
  }
  *at = a ? a : b;
  return head;
}

}  // namespace

qor_mapping *qor_copy_mappings(const qor_mapping *list) { return copy_list(list); }
qor_mapping *qor_copy_chip_mappings(const qor_mapping *list) { return copy_list(list); }
qor_mapping *qor_merge_mappings(qor_mapping *a, qor_mapping *b) { return merge_lists(a, b); }
qor_mapping *qor_merge_chip_mappings(qor_mapping *a, qor_mapping *b) { return merge_lists(a, b); }

void qp_amode_begin() { st.tpl_amode = qor_new_amode(); }
void qp_space_begin() { st.tpl_space = qor_new_space(); }
void qp_bus_begin() { st.tpl_bus = qor_new_bus(); }
void qp_chip_begin() { st.tpl_chip = qor_new_chip(); }

void qp_amode_end(qor_name_node *names) {
  for (qor_name_node *n = names; n; n = n->next) {
    qor_amode *m = qor_new_amode();
    *m = *st.tpl_amode;
    m->name = n->name;
    m->next = nullptr;
    m->mappings = qor_copy_mappings(st.tpl_amode->mappings);
    qor_insert_amode(m);
  }
  free_mapping_list(st.tpl_amode->mappings);
  st.tpl_amode->mappings = nullptr;
  qor_free_amode(st.tpl_amode);
  st.tpl_amode = nullptr;
  free_names(names);
}

void qp_space_end(qor_name_node *names) {
  for (qor_name_node *n = names; n; n = n->next) {
    qor_space *s = qor_new_space();
    *s = *st.tpl_space;
    s->name = n->name;
    s->next = nullptr;
    s->mappings = qor_copy_mappings(st.tpl_space->mappings);
    if (qor_space *old = qor_space_named(s->name)) {
      qor_merge_space_mappings(old, s->mappings);
      s->mappings = nullptr;
      qor_free_space(s);
    } else {
      qor_insert_space(s);
    }
  }
  qor_free_space(st.tpl_space);
  st.tpl_space = nullptr;
  free_names(names);
}

void qp_bus_end(qor_name_node *names) {
  for (qor_name_node *n = names; n; n = n->next) {
    qor_bus *b = qor_new_bus();
    *b = *st.tpl_bus;
    b->name = n->name;
    b->next = nullptr;
    b->mappings = qor_copy_mappings(st.tpl_bus->mappings);
    b->chips = qor_copy_chip_mappings(st.tpl_bus->chips);
    if (qor_bus *old = qor_bus_named(b->name)) {
      old->mappings = qor_merge_mappings(b->mappings, old->mappings);
      old->chips = qor_merge_chip_mappings(b->chips, old->chips);
      b->mappings = b->chips = nullptr;
      qor_free_bus(b);
    } else {
      qor_insert_bus(b);
    }
  }
  qor_free_bus(st.tpl_bus);
  st.tpl_bus = nullptr;
  free_names(names);
}

void qp_chip_end(qor_name_node *names) {
  qor_chip *tpl = st.tpl_chip;
  st.tpl_chip = nullptr;
  if (!names) return;
  tpl->name = names->name;
  tpl->next = nullptr;
  qor_append_chip(tpl);
  for (qor_name_node *n = names->next; n; n = n->next) {
    qor_chip *c = qor_new_chip();
    void *client = c->client;  // its own create call-back's value
    *c = *tpl;
    c->client = client;
    c->name = n->name;
    c->next = nullptr;
    qor_append_chip(c);
  }
  free_names(names);
}

void qp_regsfr(char *name) { parser.qor_regsfr_name = name; }

// A unit size the conversions can scale by: a power of two that fits 16
// bits. Any other value is reported at its line and the record keeps the
// unit it has.
static void set_unit_size(u16 *unit, EXPR *value) {
  I3E_NUMBER n = take(value);
  u64 v = bits_of(&n);
  if (v == 0 || (v & (v - 1)) || v > 0xFFFF) {
    qor_message(QOR_E27, qor_cpp_line());
    return;
  }
  *unit = static_cast<u16>(v);
}

void qp_amode_mau(EXPR *value) { set_unit_size(&st.tpl_amode->mau, value); }
void qp_space_mau(EXPR *value) { set_unit_size(&st.tpl_space->mau, value); }
void qp_bus_mau(EXPR *value) { set_unit_size(&st.tpl_bus->width, value); }
void qp_chip_mau(EXPR *value) { set_unit_size(&st.tpl_chip->mau, value); }

void qp_amode_attr(const char *text) {
  for (const char *p = text; *p; p++) {
    if (*p >= '0' && *p <= '9') continue;
    if (*p != 'Y') {
      qor_message(QOR_E2, *p, qor_cpp_line());
      continue;
    }
    // the decimal number after Y (sign and blanks allowed, as "%d" reads it)
    const char *q = p + 1;
    while (*q == ' ' || *q == '\t') q++;
    bool negative = *q == '-';
    if (*q == '-' || *q == '+') q++;
    if (*q < '0' || *q > '9') continue;
    u32 v = 0;
    for (; *q >= '0' && *q <= '9'; q++) v = v * 10 + static_cast<u32>(*q - '0');
    st.tpl_amode->index = static_cast<u16>(negative ? 0 - v : v);
  }
}

void qp_chip_attr(const char *text) {
  for (const char *p = text; *p; p++) {
    switch (*p) {
      case 'W': case 'w': st.tpl_chip->attr |= QOR_ATTR_W; break;
      case 'R': case 'r': st.tpl_chip->attr |= QOR_ATTR_R; break;
      case 'S': case 's': st.tpl_chip->attr |= QOR_ATTR_S; break;
      default:
        if (*p < '0' || *p > '9') qor_message(QOR_E2, *p, qor_cpp_line());
    }
  }
  if ((st.tpl_chip->attr & QOR_ATTR_W) && (st.tpl_chip->attr & QOR_ATTR_R)) {
    qor_message(QOR_E1, "R", "W", qor_cpp_line());
    st.tpl_chip->attr &= static_cast<u16>(~QOR_ATTR_R);
  }
}

// A size beyond the chip's 32-bit field is refused rather than cut to its
// low bits: reported like a negative one (the nearest message there is) and
// stored as zero.
void qp_chip_size(EXPR *value) {
  I3E_NUMBER n = take(value);
  qor_check_negative("chips", "size", &n);
  if (qor_chip_set_size(st.tpl_chip, &n) == 0) return;
  qor_message(QOR_E26, "size", "chips", qor_cpp_line());
  i3e_num_set_ulong(0, &n);
  qor_chip_set_size(st.tpl_chip, &n);
}

void qp_amode_map() { qor_insert_mapping(&st.tpl_amode->mappings, st.cur_map); }
void qp_space_map() { qor_insert_mapping(&st.tpl_space->mappings, st.cur_map); }
void qp_bus_map() { qor_insert_mapping(&st.tpl_bus->mappings, st.cur_map); }

void qp_bus_mem() { qor_append_mapping(&st.tpl_bus->chips, st.cur_map); }

void qp_mapping_begin() { st.cur_map = qor_new_mapping(); }

void qp_map_src(EXPR *value) { st.cur_map->src = take(value); }

void qp_map_size(EXPR *value) {
  st.cur_map->size = take(value);
  qor_check_negative("map", "size", &st.cur_map->size);
}

void qp_map_dst(EXPR *value) {
  if (value) st.cur_map->dst = take(value);
  else i3e_num_set_ulong(0, &st.cur_map->dst);
}

void qp_map_label(char *name) { st.cur_map->name = name; }

void qp_map_align(EXPR *value) {
  st.cur_map->align = take(value);
  st.cur_map->kind = QOR_KIND_AMODE_ALIGN;
}

void qp_map_page(EXPR *value) { st.cur_map->page = take(value); }

void qp_map_target(u32 kind, char *name) {
  st.cur_map->target_name = name;
  if (st.cur_map->kind == QOR_KIND_NONE) st.cur_map->kind = kind;
}

void qp_map_rows(u32 kind, qor_name_node *rows) {
  st.cur_map->target_rows = rows;
  st.cur_map->kind = kind;
}

qor_name_node *qp_row_add(qor_name_node *row, char *name) {
  st.cur_map->flags |= QOR_MAP_PARALLEL;
  return qor_append_parallel(row, qp_names_new(name));
}

EXPR *qp_page_value(EXPR *value) {
  u64 v = bits_of(&value->num);
  if (v & (v - 1)) {
    qor_message(QOR_E6, qor_cpp_line());
    i3e_num_set_ulong(0x1000, &value->num);
  }
  return value;
}

void qor_parse_tgt_reset() { st = {}; }
