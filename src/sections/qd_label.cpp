/*
 * Linker-defined labels. An external symbol whose name begins with the
 * linker-label prefix names an address only the locator knows. Pass 1 reads
 * the names to make the special sections they need (stack, heap, copy table,
 * reserved user areas) and to note the copy table and the start point; pass 2
 * gives every label its value once the sections have theirs. A name whose
 * last character is 'i' (and whose second and third are not '_') is a
 * per-process label: its value is a slot of the copy table's per-process
 * area that holds the label's value for each process of the load module.
 */
#include "sections/qd_label.h"

#include <cstring>
#include <string>
#include <vector>

#include "description/qor_group.h"
#include "description/qor_locsec.h"
#include "description/qor_model.h"
#include "description/qor_query.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/qd_bank.h"
#include "sections/qd_copytab.h"
#include "sections/qd_group.h"
#include "sections/qd_sect.h"
#include "sections/read_sink.h"

qd_label_state qd_label;

constexpr u16 LABEL_IN_OUTPUT = 0x20;     // flag word: a linker label of the output


/* ---- Label names ---- */

namespace {

struct label_name {
  std::string text;       // after the prefix, the 'i' of a per-process label cut
  bool per_process;
};

}  // namespace

static bool has_prefix(const char *name) {
  return name && std::strncmp(name, qd_label.label_prefix, std::strlen(qd_label.label_prefix)) == 0;
}

// The label's name after the prefix; a name shorter than the prefix (one the
// target's filter accepted) has an empty label name.
static label_name name_of(const MUFOM *symbol) {
  const char *full = symbol->name ? symbol->name : "";
  size_t skip = std::strlen(qd_label.label_prefix);
  label_name n{std::strlen(full) >= skip ? full + skip : "", false};
  const std::string &t = n.text;
  bool underscore = (t.size() > 1 && t[1] == '_') || (t.size() > 2 && t[2] == '_');
  if (!underscore && !t.empty() && t.back() == 'i') {
    n.per_process = true;
    n.text.pop_back();
  }
  return n;
}

static bool begins(const std::string &text, const char *head) {
  return text.compare(0, std::strlen(head), head) == 0;
}

bool lclabel_is_size(const MUFOM *symbol) { return has_prefix(symbol->name) && begins(name_of(symbol).text, "ul_"); }

static uint16_t label_amode(const MUFOM *symbol) { return static_cast<uint16_t>(symbol->attr2 & 0xF); }

static void drop_value(MUFOM *symbol) {
  i3e_expr_free(symbol->user);
  symbol->user = nullptr;
}

static void set_value(MUFOM *symbol, EXPR *value) {
  i3e_expr_free(symbol->user);
  symbol->user = value;
}

// Every external symbol of the module, in page and slot order.
template <class F>
static void for_each_external(F visit) {
  for (MUFOM_PAGE *page : vars.var_table['X' & 31]) {
    if (!page) continue;
    for (MUFOM *symbol : *page)
      if (symbol) visit(symbol);
  }
}

/* ---- Pass 1 ---- */

namespace {

struct scan_state {
  int *copy_ref;
  int *start_here;
  uint32_t *count;
  int *per_process;
  sect **table;
  int amode1 = -1;  // whether the module has a record of amode 1; -1 not yet asked
  // Notes a special section found or made for a label; true when there is one.
  bool made(const sect *s) {
    if (s && s->amode == 1) amode1 = 1;
    return s != nullptr;
  }
};

}  // namespace

// u_NAME: a reserved area of the description. Without an address of its own
// the area is a user section bound to the statement, and the label loses
// its value. True when the description has the area.
static bool reserved_area_pass1(MUFOM *symbol, const std::string &area, uint16_t amode, scan_state &st) {
  qor_section *statement = qor_locate_section(area.c_str(), amode, SECT_TYPE_USER | SECT_TYPE_F, nullptr);
  if (!statement) return false;
  if (!qor_number_present(qor_section_addr(statement))) {
    sect *s = sect_special_section(SECT_USER, amode, area.c_str());
    s->descr = statement;
    st.made(s);
    drop_value(symbol);
  }
  return true;
}

static bool module_has_amode(uint16_t amode) {
  for (sect *s = sect_module_list(); s; s = s->next)
    if (s->amode == amode) return true;
  return false;
}

static void scan_label(MUFOM *symbol, scan_state &st) {
  label_name n = name_of(symbol);
  *st.per_process = n.per_process;
  const std::string &t = n.text;
  uint16_t amode = label_amode(symbol);
  bool has_section = false;
  if (t == "bs" || t == "es") {
    has_section = st.made(sect_special_section(SECT_STACK, amode, nullptr));
  } else if (t == "bh" || t == "eh") {
    has_section = st.made(sect_special_section(SECT_HEAP, amode, nullptr));
  } else if (begins(t, "u_")) {
    has_section = reserved_area_pass1(symbol, t.substr(2), amode, st);
  } else if (t.size() > 2 && t[0] == 'u' && t[2] == '_') {
    has_section = st.made(sect_special_section(SECT_USER, amode, t.c_str() + 3));
  } else if (t == "cp") {
    *st.copy_ref = 1;
    *st.table = sect_special_section(SECT_TABLE, amode, nullptr);
    st.made(*st.table);
    return;
  } else if (t == "pm") {
    if (run.start_point_file) msg_print(MSG_W110);
    *st.start_here = 1;
    run_set_start_point_file(files.cur_file);
    *st.table = sect_special_section(SECT_TABLE, amode, nullptr);
    st.made(*st.table);
    return;
  } else if (t == "zp") {
    if (st.amode1 < 0) st.amode1 = module_has_amode(1);
    has_section = st.amode1 == 1;
  } else {
    if (bank_index_of_label(t.c_str()) < 0) {
      void *const args[5] = {st.copy_ref, st.start_here, st.count, st.per_process, st.table};
      tgt_linker_section(args, t.c_str());
    }
    return;
  }
  if (n.per_process && has_section) ++*st.count;
}

void sect_make_linker_sections(int *copy_ref, int *start_here, uint32_t *count, int *per_process,
                               sect **table) {
  *copy_ref = *start_here = *per_process = 0;
  *count = 0;
  *table = nullptr;
  scan_state st{copy_ref, start_here, count, per_process, table};
  for_each_external([&](MUFOM *symbol) {
    if (!has_prefix(symbol->name) && !tgt_linker_label(symbol)) return;
    scan_label(symbol, st);
  });
}

/* ---- Pass 2 ---- */

namespace {

struct pass2_state {
  const EXPR *table_address;
  const I3E_NUMBER *entries_address;
  const EXPR *start_value;
  qor_loadmod *loadmod;
  std::vector<uint16_t> reach;  // by amode index: the amode its first mapping leads to, or 0
  bool has_amode0;              // the description has an amode of index 0
  size_t slot_next = 0;         // next free byte of the per-process area
};

}  // namespace

void lclabel_reset_module() {
  qd_label.stack_values = lclabel_area{};
  qd_label.heap_values = lclabel_area{};
  lclabel_clear_lookups();
}

static bool is_number(const EXPR *e) { return e && qor_number_present(&e->num); }

static EXPR *number_expr(const I3E_NUMBER &n) {
  EXPR *e = i3e_expr_new();
  e->num = n;
  return e;
}

static I3E_NUMBER ulong_number(uint32_t v) {
  I3E_NUMBER n;
  i3e_num_set_ulong(v, &n);
  return n;
}

static EXPR *ulong_expr(uint32_t v) { return number_expr(ulong_number(v)); }

// base + add: a number when base is one, else a sum node (a copy for 0);
// none without base.
static EXPR *plus(const EXPR *base, uint32_t add) {
  if (!base || add == 0) return i3e_expr_copy(base);
  I3E_NUMBER n = ulong_number(add);
  if (is_number(base)) {
    I3E_NUMBER sum;
    i3e_num_add(&sum, &base->num, &n);
    return number_expr(sum);
  }
  i3e_exp_push_copy(base);
  i3e_exp_push(number_expr(n));
  i3e_exp_push_operator(I3E_OP_ADD);
  return i3e_exp_pop();
}

static const EXPR *l_value(const sect *s) {
  MUFOM *l = s->index > 0 ? mufom_var_find('L', static_cast<uint32_t>(s->index)) : nullptr;
  return l ? l->user : nullptr;
}

static void unresolved(MUFOM *symbol) { msg_unresolved_external(symbol->name ? symbol->name : ""); }

// The stack (kind SECT_STACK) or the heap of the module, with its begin and
// end: a stack of negative size (as a signed 32-bit value) begins at its top.
static const lclabel_area &area_of_module(uint32_t kind, qor_loadmod *l) {
  lclabel_area &a = kind == SECT_STACK ? qd_label.stack_values : qd_label.heap_values;
  if (a.known) return a;
  a.known = true;
  a.section = sect_lookup(static_cast<int32_t>(kind), 0, nullptr, 1, l);
  if (!a.section) return a;
  const I3E_NUMBER &start = a.section->addr[0];
  I3E_NUMBER size;
  if (kind == SECT_STACK) {
    i3e_num_set_long(static_cast<int32_t>(a.section->size), &size);
  } else {
    i3e_num_set_ulong(a.section->size, &size);
  }
  if (kind == SECT_STACK && static_cast<int32_t>(a.section->size) < 0) {
    i3e_num_sub(&a.begin, &start, &size);
    i3e_num_add(&a.end, &a.begin, &size);
  } else {
    a.begin = start;
    i3e_num_add(&a.end, &start, &size);
  }
  return a;
}

/* Attributes */

// By amode index, the amode that its first mapping leads to (0 when that
// mapping goes to no amode); as long as the highest index plus one.
static std::vector<uint16_t> reach_table() {
  uint16_t highest = 0;
  bool any = false;
  for (qor_amode *m = qor_first_amode(); m; m = qor_next_amode(m)) {
    any = true;
    if (qor_amode_index(m) > highest) highest = qor_amode_index(m);
  }
  std::vector<uint16_t> reach(any ? highest + 1u : 0u, 0);
  std::vector<bool> seen(reach.size(), false);
  for (qor_amode *m = qor_first_amode(); m; m = qor_next_amode(m)) {
    uint16_t i = qor_amode_index(m);
    if (seen[i]) continue;  // the first amode of an index counts
    seen[i] = true;
    qor_amode *to = qor_mapping_amode(qor_amode_mappings(m));
    reach[i] = to ? qor_amode_index(to) : 0;
  }
  return reach;
}

// Whether the section's amode leads to the label's through the reach table.
static bool reaches(uint16_t from, uint16_t to, const std::vector<uint16_t> &reach) {
  if (from == to) return true;
  if (from >= reach.size()) return to == 0;
  uint16_t at = from;
  for (size_t step = 0; step + 1 < reach.size(); step++) {
    at = reach[at];
    if (at == to) return true;
    if (at == 0 || at >= reach.size()) return false;
  }
  return false;
}

// The label takes the section's amode and MAU where its own amode is open
// or reached from the section's, and the section's MAU where it has none.
static void set_attributes(MUFOM *label, const sect *s, const pass2_state &p) {
  uint16_t amode = s->amode ? s->amode : sect_cluster_amode(s->descr ? qor_section_cluster(s->descr) : nullptr);
  uint32_t own = label_amode(label);
  uint32_t taken = (amode & 0xFu) | (static_cast<uint32_t>(s->mau) << 4);
  if (own == 0 && !p.has_amode0)
    label->attr2 = taken;
  else if (own != amode && reaches(amode, static_cast<uint16_t>(own), p.reach))
    label->attr2 = taken;
  if ((label->attr2 >> 4) == 0) label->attr2 |= static_cast<uint32_t>(s->mau) << 4;
}

/* Per-process slots */

// Writes the low `width` bytes of n, most significant first; bytes beyond the
// number's length are 0.
static void put_number(uint8_t *to, size_t width, const I3E_NUMBER &n) {
  size_t own = n.kind == I3E_NUM_SHORT ? 1 : n.kind - I3E_NUM_KIND;
  for (size_t i = 0; i < width; i++) {
    size_t from_end = width - i;
    to[i] = from_end <= own && from_end <= 8 ? n.value[8 - from_end] : 0;
  }
}

// One slot per process at the next free place of the per-process area: the
// label's value moved by the section's offset from process 0. The label then
// names its first slot.
static void write_slots(MUFOM *label, const sect *s, pass2_state &p) {
  if (!p.table_address || !is_number(label->user)) return;
  uint32_t processes = qor_loadmod_pid_count(p.loadmod);
  if (processes == 0) processes = 1;
  size_t first = p.slot_next;
  for (uint32_t k = 0; k < processes; k++) {
    I3E_NUMBER value, offset;
    i3e_num_sub(&offset, &s->addr[k], &s->addr[0]);
    i3e_num_add(&value, &label->user->num, &offset);
    if (qd_copytab.copytab_buffer && p.slot_next + run.maus_per_address <= qd_copytab.copytab_buffer_size)
      put_number(qd_copytab.copytab_buffer + p.slot_next, run.maus_per_address, value);
    p.slot_next += run.maus_per_address;
  }
  set_value(label, plus(p.table_address, static_cast<uint32_t>(first)));
}

/* Values by kind */

static void stack_or_heap_label(MUFOM *symbol, const label_name &n, pass2_state &p) {
  uint32_t kind = n.text[1] == 's' ? SECT_STACK : SECT_HEAP;
  const lclabel_area &a = area_of_module(kind, p.loadmod);
  if (!a.section) {
    drop_value(symbol);
    unresolved(symbol);
    return;
  }
  set_value(symbol, number_expr(n.text[0] == 'b' ? a.begin : a.end));
  set_attributes(symbol, a.section, p);
  if (n.per_process) write_slots(symbol, a.section, p);
}

// cb_SECT, ce_SECT: the begin or end of SECT's ROM copy.
static void rom_copy_label(MUFOM *symbol, const std::string &t, pass2_state &p) {
  sect *s = sect_lookup(-1, SECT_IS_ROM_COPY, t.c_str() + 3, 0, p.loadmod);
  if (!s || !s->rom_copy) {
    drop_value(symbol);
    unresolved(symbol);
    return;
  }
  const sect *copy = s->rom_copy;
  set_attributes(symbol, copy, p);
  I3E_NUMBER value = copy->addr[0], size = ulong_number(t[1] == 'e' ? copy->size : 0);
  i3e_num_add(&value, &value, &size);
  set_value(symbol, number_expr(value));
}

// b_SECT, e_SECT: the begin or end of SECT from its L value; false when
// there is no SECT.
static bool section_label(MUFOM *symbol, const std::string &t, pass2_state &p) {
  sect *s = sect_lookup(-1, SECT_IS_ROM_COPY, t.c_str() + 2, 0, p.loadmod);
  if (!s) {
    unresolved(symbol);
    return false;
  }
  set_attributes(symbol, s, p);
  set_value(symbol, plus(l_value(s), t[0] == 'e' ? s->size : 0));
  return true;
}

// ub_NAME, ue_NAME, ul_NAME: begin, end and length of the user section
// NAME; false when there is none.
static bool user_section_label(MUFOM *symbol, const std::string &t, pass2_state &p) {
  sect *s = sect_lookup(SECT_USER, 0, t.c_str() + 3, 1, p.loadmod);
  if (!s) {
    unresolved(symbol);
    return false;
  }
  set_attributes(symbol, s, p);
  if (t[1] == 'l')
    set_value(symbol, ulong_expr(s->size));
  else
    set_value(symbol, plus(l_value(s), t[1] == 'e' ? s->size : 0));
  return true;
}

// u_NAME: the address the description gives the reserved area, else the L
// value of the user section NAME.
static void reserved_area_label(MUFOM *symbol, const std::string &t, pass2_state &p) {
  const char *area = t.c_str() + 2;
  qor_section *statement = qor_locate_section(area, label_amode(symbol), SECT_TYPE_USER | SECT_TYPE_F, nullptr);
  const I3E_NUMBER *at = statement ? qor_section_addr(statement) : nullptr;
  if (at && qor_number_present(at)) {
    set_value(symbol, number_expr(*at));
    return;
  }
  sect *s = sect_lookup(SECT_USER, 0, area, 1, p.loadmod);
  if (!s) {
    drop_value(symbol);
    unresolved(symbol);
    return;
  }
  set_attributes(symbol, s, p);
  set_value(symbol, i3e_expr_copy(l_value(s)));
}

static uint32_t low32_of(EXPR *e) {
  uint32_t v = is_number(e) ? i3e_num_get_ulong(&e->num) : 0;
  i3e_expr_free(e);
  return v;
}

// gb_GROUP: the located page of the page group, else the description's
// address of the section group, else its page times the page size of the
// label's amode, else 0.
static void group_label(MUFOM *symbol, const std::string &t) {
  const char *group = t.c_str() + 3;
  uint32_t base = 0;
  if (pagegrp_page_size(group) != 0) {
    base = static_cast<uint32_t>(group_total_size(group));
  } else if (EXPR *addr = qor_group_addr(group)) {
    base = low32_of(addr);
  } else if (EXPR *page = qor_group_page(group)) {
    uint64_t size = 0;
    if (qor_amode *m = qor_amode_by_index(label_amode(symbol))) {
      I3E_NUMBER page_size{};
      if (qor_mapping *first = qor_amode_mappings(m)) size = i3e_num_get_ulong(qor_mapping_page_size(&page_size, first));
    }
    base = static_cast<uint32_t>(low32_of(page) * size);
  }
  set_value(symbol, ulong_expr(base));
}

// The label's value; false for a label that stays out of the map.
static bool define_label(MUFOM *symbol, pass2_state &p) {
  label_name n = name_of(symbol);
  const std::string &t = n.text;
  if (t == "bs" || t == "es" || t == "bh" || t == "eh") {
    stack_or_heap_label(symbol, n, p);
  } else if (t == "zp" || (t == "gp" && !n.per_process)) {
    // no value and no report
  } else if (t == "cp") {
    set_value(symbol, p.entries_address ? number_expr(*p.entries_address) : nullptr);
    if (sect *table = sect_lookup(SECT_TABLE, 0, sect_table_name, 1, p.loadmod)) set_attributes(symbol, table, p);
  } else if (t == "pm") {
    set_value(symbol, i3e_expr_copy(p.start_value));
  } else if (begins(t, "cb_") || begins(t, "ce_")) {
    rom_copy_label(symbol, t, p);
  } else if (begins(t, "gb_")) {
    group_label(symbol, t);
  } else if (begins(t, "b_") || begins(t, "e_")) {
    return section_label(symbol, t, p);
  } else if (begins(t, "ub_") || begins(t, "ue_") || begins(t, "ul_")) {
    return user_section_label(symbol, t, p);
  } else if (begins(t, "u_")) {
    reserved_area_label(symbol, t, p);
  } else if (bank_index_of_label(t.c_str()) < 0 && !symbol->user) {
    unresolved(symbol);
  }
  return true;
}

// A symbol without the prefix: the target's label when its filter takes it,
// else an external that must have a value.
static void other_symbol(MUFOM *symbol, const pass2_state &p) {
  if (tgt_linker_label(symbol)) {
    const void *args[3] = {p.table_address, p.entries_address, p.start_value};
    tgt_linker_label_value(symbol, const_cast<void **>(args));
    return;
  }
  symbol->attr_flags &= static_cast<u16>(~MUFOM_WEAK);
  if (!symbol->user) unresolved(symbol);
}

void lclabel_define_all(const EXPR *table_address, const I3E_NUMBER *entries_address,
                        const EXPR *start_value) {
  pass2_state p{table_address, entries_address, start_value, files.cur_file ? files.cur_file->loadmod : nullptr,
                reach_table(), qor_amode_by_index(0) != nullptr};
  for_each_external([&](MUFOM *symbol) {
    bool to_map = true;
    if (has_prefix(symbol->name)) {
      symbol->attr_flags |= LABEL_IN_OUTPUT;
      to_map = define_label(symbol, p);
    } else {
      other_symbol(symbol, p);
    }
    if (options.map_enabled && to_map) read_sink_used().map_symbol(symbol);
  });
}

void qd_label_set_prefix(const char *prefix) { qd_label.label_prefix = prefix; }

void qd_label_reset() { qd_label = qd_label_state{}; }
