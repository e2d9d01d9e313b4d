/*
 * Object record actions of the header, environment, section and external
 * parts, and the names, attributes and assignments wherever they stand. The
 * first module fixes the processor name and the unit sizes; every module
 * enters its variables into vars.var_table, and in pass 2 its debug part feeds the
 * debug tree of the input files that pass their debug information on.
 */
#include "sections/mufom_act.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/extname.h"
#include "sections/objlex.h"
#include "sections/objval.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "support/alloc.h"
#include "support/path.h"

constexpr u16 CODE_H = 0xC8, CODE_I = 0xC9, CODE_L = 0xCC, CODE_N = 0xCE, CODE_P = 0xD0,
              CODE_Q = 0xD1, CODE_R = 0xD2, CODE_S = 0xD3, CODE_X = 0xD8;
constexpr i32 CO_VERSION_LEVEL = 37;
constexpr i32 VERSION_1_0 = 100;       // attribute lists give the flags first
constexpr u16 ATTR_ALLOCATED = 0x8000; // an external given room by WX

int object_part = OBJ_PART_NONE;
int type_scope = OBJ_SCOPE_NONE;
i32 object_format_version = 0;
u32 cur_sect_index = 0;
int section_write_flag = 0;
I3E_NUMBER data_copy_offset = {};

static std::string target_proc_copy;     // the processor name once a module replaced it
static bool processor_e241_given = false;
static bool line_item_made = false;      // the debug tree has a current line-information item

bool mufom_debug_wanted() { return files.cur_file && (files.cur_file->flags & FILE_PASS_DEBUG); }

void mufom_act_begin_module() {
  cur_sect_index = 0;
  section_write_flag = 0;
  data_copy_offset = I3E_NUMBER{};
}

void mufom_act_reset_run() {
  target_proc_copy.clear();
  run.target_proc = "TRI";
  processor_e241_given = false;
  line_item_made = false;
  object_format_version = 0;
  object_part = OBJ_PART_NONE;
  type_scope = OBJ_SCOPE_NONE;
  mufom_act_begin_module();
}

/* ---- Small helpers ---- */

static bool is_number(const EXPR *e) { return e && i3e_num_is_number(i3e_expr_kind(e)) && e->num.kind != I3E_NUM_KIND; }

// The low 32 bits of a number node, 0 for anything else.
static u32 low32(const EXPR *e) { return is_number(e) ? i3e_num_get_ulong(&e->num) : 0; }

// The full unsigned value of a number node, 0 for anything else.
static u64 value64(const EXPR *e) {
  if (!is_number(e)) return 0;
  if (e->num.kind == I3E_NUM_SHORT) return e->num.value[7];
  u64 v = 0;
  for (int i = 8 - (e->num.kind - I3E_NUM_KIND); i < 8; i++) v = v << 8 | e->num.value[i];
  return v;
}

static char letter_char(u16 code) { return static_cast<char>('A' + (code & 31) - 1); }

static EXPR *number_node(const I3E_NUMBER &n) {
  EXPR *e = i3e_expr_new();
  e->num = n;
  return e;
}

static EXPR *ulong_node(u32 v) {
  I3E_NUMBER n;
  i3e_num_set_ulong(v, &n);
  return number_node(n);
}

static void set_value(MUFOM *var, EXPR *value) {
  i3e_expr_free(var->user);
  var->user = value;
}

static void non_existing(u16 code, u32 index) {
  msg_print(MSG_E203, letter_char(code), index);
}

// The variable a reference node names in vars.var_table, or none after E203.
static MUFOM *existing(const EXPR *ref) {
  MUFOM *var = mufom_var_find(i3e_expr_kind(ref), ref->op.index);
  if (!var) non_existing(i3e_expr_kind(ref), ref->op.index);
  return var;
}

static int floor_log2(u64 v) {
  int n = 0;
  while (v > 1) v >>= 1, n++;
  return n;
}

static bool is_power_of_two_up_to(u64 v, u64 top) { return v >= 1 && v <= top && (v & (v - 1)) == 0; }

/* ---- Header and environment ---- */

static bool processor_accepted(const char *module) {
  int accepted = 0;
  if (tgt_check_processor(run.target_proc, module, &accepted)) return accepted != 0;
  return std::strncmp(module, run.target_proc, std::strlen(run.target_proc)) == 0;
}

void mufom_act_module_begin(char *processor, char *module) {
  if (run.pass_number == 1) {
    const char *p = processor ? processor : "";
    if (!run.target_proc || !*run.target_proc) {
      target_proc_copy = p;
      run.target_proc = target_proc_copy.c_str();
    } else {
      if (!processor_accepted(p)) {
        std::free(processor);
        std::free(module);
        msg_print(MSG_F415, run.target_proc, ".out");
      }
      if (std::strcmp(p, run.target_proc) != 0) {  // later modules must begin with the longer name
        target_proc_copy = p;
        run.target_proc = target_proc_copy.c_str();
      }
    }
    const char *base = path_basename(module ? module : "");
    if (files.cur_file && files.cur_file->kind == FILE_KIND_OBJECT &&
        std::strcmp(base, path_basename(files.cur_file->name ? files.cur_file->name : "")) != 0)
      msg_print(MSG_W108, base);
  }
  std::free(processor);
  std::free(module);
}

void mufom_act_address_desc(EXPR *bits, EXPR *maus, int byte_order) {
  u64 b = value64(bits), m = value64(maus);
  i3e_expr_free(bits);
  i3e_expr_free(maus);
  if (run.pass_number != 1) return;
  if (!is_power_of_two_up_to(b, 64) || m < 1 || m > 8) objlex_fatal_at(MSG_F412);
  if (run.mau_bits == 0) {
    run.mau_bits = static_cast<u16>(b);
    run.maus_per_address = static_cast<u16>(m);
    run.object_byte_order = byte_order;
  } else if ((b != run.mau_bits || m != run.maus_per_address) && !processor_e241_given) {
    processor_e241_given = true;  // the byte order is not compared
    msg_print(MSG_E241);
  }
}

// A printf "%d" in front of text: 1 and the value when digits were read.
static bool scan_int(const char **text, i32 *value) {
  char *end;
  errno = 0;
  long long v = std::strtoll(*text, &end, 10);
  if (end == *text) return false;
  *value = static_cast<i32>(v);
  *text = end;
  return true;
}

// A word of letters, "=", ":" and blanks, then major.minor.
static bool scan_version(const char *text, i32 *major, i32 *minor) {
  size_t word = std::strspn(text, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ=: ");
  if (word == 0) return false;
  const char *p = text + word;
  if (!scan_int(&p, major) || *p != '.') return false;
  p++;
  return scan_int(&p, minor);
}

void mufom_act_format_version(EXPR *level, char *text) {
  i32 major, minor;
  if (run.pass_number == 1 && value64(level) == CO_VERSION_LEVEL && text && scan_version(text, &major, &minor))
    object_format_version = major * 100 + minor;
  i3e_expr_free(level);
  std::free(text);
}

/* ---- Sections ---- */

[[noreturn]] static void illegal_section_index() {
  msg_print(MSG_F405);
}

void mufom_act_section_type(u32 index, const char *letters, char *name) {
  if (index > 0x7FFF) {
    std::free(name);
    illegal_section_index();
  }
  // In flight while the section is made or found again, so that a fatal
  // message there gives it back with the parser's other values.
  objval_text(name);
  sect_find_or_create(name, index, letters);
  std::free(objval_take_text(name));
}

// The section of an FB or SA record: F405 when the module has none.
static sect *section_for_values(u32 index) {
  bool passed_copy;
  sect *s = sect_of_index(index, &passed_copy);
  if (!s) illegal_section_index();
  return s;
}

void mufom_act_section_value(u32 index, EXPR *value) {
  u64 bits = value64(value);
  bool number = is_number(value);
  i3e_expr_free(value);
  if (run.pass_number != 1) return;
  sect *s = section_for_values(index);
  if (!number || !is_power_of_two_up_to(bits, 64)) objlex_fatal_at(MSG_F412);
  s->mau = static_cast<u16>(bits);
  if (s->rom_copy) s->rom_copy->mau = s->mau;
}

void mufom_act_section_values(u32 index, EXPR *list) {
  EXPR *alignment = expr_reduce_in_place(&list);
  EXPR *page = expr_reduce_in_place(&list);  // its value has no use here
  EXPR *odd = expr_reduce_in_place(&list);
  u64 a = value64(alignment);
  bool odd_flag = low32(odd) != 0 || value64(odd) != 0;
  i3e_expr_free(alignment);
  i3e_expr_free(page);
  i3e_expr_free(odd);
  i3e_expr_free(list);
  if (run.pass_number != 1) return;
  sect *s = section_for_values(index);
  u16 exponent = static_cast<u16>(a <= 1 ? 0 : floor_log2(a));
  if (exponent > s->align) s->align = exponent;
  if (odd_flag) s->odd = 1;
  if (s->rom_copy) s->rom_copy->align = s->align;
}

/* ---- Names ---- */

void mufom_act_name(u32 index, char *name) {
  bool types = (run.pass_number == 1 && type_scope == OBJ_SCOPE_BB2) ||
               (run.pass_number == 2 && type_scope != OBJ_SCOPE_NONE);
  if (types) {
    mufom_var_define('N', index, extname_lookup_or_add(name ? name : ""));
    std::free(name);
  } else if (run.pass_number == 2 && object_part == OBJ_PART_DEBUG && name && mufom_debug_wanted()) {
    MUFOM *var = i3e_mufom_new();
    var->name = name;  // the name stays with the record
    i3e_var_make_n(var);
    mufom_var_define('N', index, var);
    i3e_dbg_add_k3(var);
    line_item_made = true;
  } else {
    std::free(name);  // no effect in the environment and external parts
  }
}

// In pass 2, with debug information passed on: the variable gets a fresh N
// identity and joins the current debug block.
static void into_debug_block(MUFOM *var) {
  if (run.pass_number != 2 || !mufom_debug_wanted()) return;
  i3e_var_make_n(var);
  i3e_dbg_add_k3(var);
  line_item_made = true;
}

static const char *start_label() {
  MUFOM *start = files.cur_file ? files.cur_file->start_var : nullptr;
  return start && start->name ? start->name : "";
}

static bool single_input_file() { return files.file_list && !files.file_list->next; }

// A record of this module alone for a public name.
static MUFOM *local_public(char *name) {
  MUFOM *var = i3e_mufom_new();
  var->name = name;
  return var;
}

static void define_public(u32 index, MUFOM *var, bool local) {
  qd_var_of(var)->file = files.cur_file;
  if (mufom_var_define('I', index, var) != 0 && local) {  // the index is taken: the record goes
    std::free(var->name);
    var->name = nullptr;
    i3e_mufom_free(var);
  }
}

void mufom_act_public(u32 index, char *name) {
  const char *text = name ? name : "";
  if (std::strcmp(text, start_label()) != 0) {
    bool global = options.gen_external_part && run.object_count == 1 && files.cur_file && files.cur_file->loadmod &&
                  sect_process_count(files.cur_file) == 1;
    if (global) {
      MUFOM *var = i3e_var_name_i(text, nullptr);
      std::free(name);
      define_public(index, var, false);
      return;
    }
    MUFOM *var = local_public(name ? name : alloc_text(""));
    define_public(index, var, true);
    if (mufom_var_find('I', index) == var) into_debug_block(var);
    return;
  }
  bool global = (run.start_point_file && run.start_point_file == files.cur_file) || single_input_file();
  MUFOM *var = global ? i3e_var_name_i(text, nullptr) : local_public(name ? name : alloc_text(""));
  if (global) std::free(name);
  define_public(index, var, !global);
  if (run.pass_number == 2 && files.cur_file && files.cur_file->start_var)
    set_value(files.cur_file->start_var, mufom_expr_node(CODE_I, index));
}

void mufom_act_external(u32 index, char *name) {
  MUFOM *var = mufom_var_get('X', index, nullptr);
  std::free(var->name);
  var->name = name;
  into_debug_block(var);
}

/* ---- Attributes ---- */

static void attribute_in_externals(MUFOM *var, EXPR *type, EXPR **list) {
  EXPR *first = expr_reduce_in_place(list);
  EXPR *second = expr_reduce_in_place(list);
  if (object_format_version == VERSION_1_0) {
    var->attr_flags = static_cast<u16>(low32(first));
    var->attr2 = low32(second);
  } else {
    var->attr2 = low32(first);
    var->attr_flags = static_cast<u16>(low32(second));
  }
  i3e_expr_free(first);
  i3e_expr_free(second);
  if (mufom_debug_wanted()) var->attr1 = static_cast<i16>(low32(type));
}

static void attribute_in_debug(u16 code, const EXPR *ref, EXPR *type, EXPR **list) {
  if (code == CODE_Q) {
    EXPR *first = expr_reduce_in_place(list);
    i3e_dbg_set_pending(static_cast<u16>(low32(first)));
    i3e_expr_free(first);
    return;
  }
  MUFOM *var = existing(ref);
  if (!var) return;
  u32 t = low32(type) & 0xFFFF;
  if (t >= 256) t = types_map_index(static_cast<u16>(t));
  var->attr1 = static_cast<i16>(t);
  EXPR *first = expr_reduce_in_place(list);
  if (object_format_version == VERSION_1_0) {
    var->attr_flags = static_cast<u16>(low32(first));
    var->attr2 = static_cast<u32>(static_cast<i32>(low32(first)) >> 16);
  } else {
    EXPR *second = expr_reduce_in_place(list);
    var->attr2 = low32(first);
    var->attr_flags = static_cast<u16>(low32(second));
    i3e_expr_free(second);
    if (line_item_made) i3e_dbg_put_lineinfo(var, i3e_expr_copy(*list));
  }
  i3e_expr_free(first);
}

void mufom_act_attribute(EXPR *var, EXPR *type, EXPR *list) {
  u16 code = i3e_expr_kind(var);
  if (object_part == OBJ_PART_EXTERNALS) {
    if (MUFOM *v = existing(var)) attribute_in_externals(v, type, &list);
  } else if (object_part == OBJ_PART_DEBUG && run.pass_number == 2 && type_scope == OBJ_SCOPE_NONE &&
             mufom_debug_wanted()) {
    attribute_in_debug(code, var, type, &list);
  }
  i3e_expr_free(var);
  i3e_expr_free(type);
  i3e_expr_free(list);
}

/* ---- Assignments ---- */

static void assign_in_debug(u16 code, u32 index, EXPR *value) {
  if (code == CODE_N) {
    if (type_scope != OBJ_SCOPE_NONE) {
      i3e_expr_free(value);
      return;
    }
    MUFOM *var = mufom_var_find('N', index);
    if (!var) {
      non_existing(code, index);
      i3e_expr_free(value);
      return;
    }
    mufom_fold(value, nullptr);
    if (line_item_made) i3e_dbg_set_lineinfo_tail(value);
    if (var->user) {
      i3e_expr_free(value);
      return;
    }
    if (!is_number(value)) {
      i3e_expr_free(value);
      objlex_fatal_at(MSG_F406);
    }
    var->user = value;
    return;
  }
  if (code == CODE_H || code == CODE_Q) {
    mufom_fold(value, nullptr);
    if (!is_number(value)) {
      i3e_expr_free(value);
      objlex_fatal_at(MSG_F406);
    }
    if (code == CODE_H)
      i3e_dbg_add_k4(&value->num, index);
    else
      i3e_dbg_add_k5(&value->num, index);
    i3e_expr_free(value);
    return;
  }
  i3e_expr_free(value);
}

void mufom_act_assign(EXPR *var, EXPR *value) {
  u16 code = i3e_expr_kind(var);
  u32 index = var->op.index;
  i3e_expr_free(var);
  if (object_part == OBJ_PART_EXTERNALS && code == CODE_I) {
    MUFOM *symbol = mufom_var_find('I', index);
    if (!symbol) {
      non_existing(code, index);
      i3e_expr_free(value);
      return;
    }
    set_value(symbol, value);
    mufom_fold(value, nullptr);
    return;
  }
  if (object_part == OBJ_PART_DEBUG && run.pass_number == 2 && mufom_debug_wanted()) {
    assign_in_debug(code, index, value);
    return;
  }
  i3e_expr_free(value);
}

// "with index: %lx" for a nameless absolute section.
static void unknown_absolute_address(u32 index) {
  char text[40];
  std::snprintf(text, sizeof text, "with index: %lx", static_cast<unsigned long>(index));
  msg_print(MSG_E265, text);
}

static void section_value_in_sections(u16 code, u32 index, EXPR *value) {
  MUFOM *var = mufom_var_get(code, index, nullptr);
  if (var->user) msg_print(MSG_E221, letter_char(code), index);
  if (code == CODE_L && !is_number(value)) {
    unknown_absolute_address(index);
    i3e_expr_free(value);
    value = ulong_node(0);
  }
  set_value(var, value);
}

// P of the current section moves its output section's P by as much.
static void move_output_position(const EXPR *old_value, const EXPR *new_value, u32 index) {
  if (index != cur_sect_index || !is_number(old_value) || !is_number(new_value)) return;
  int16_t out = sect_index_map_get(index);
  MUFOM *p = out > 0 ? i3e_var_lookup(i3e_low.mufom_pages, CODE_P, static_cast<u32>(out)) : nullptr;
  if (!p || !is_number(p->user)) return;
  I3E_NUMBER step;
  i3e_num_sub(&step, &new_value->num, &old_value->num);
  i3e_num_add(&p->user->num, &p->user->num, &step);
}

void mufom_act_section_address(EXPR *var, EXPR *value) {
  u16 code = i3e_expr_kind(var);
  u32 index = var->op.index;
  i3e_expr_free(var);
  if (object_part == OBJ_PART_SECTIONS) {
    section_value_in_sections(code, index, value);
    return;
  }
  bool later_part = object_part == OBJ_PART_DEBUG || (object_part == OBJ_PART_DATA && run.pass_number == 2);
  if (!later_part || (code != CODE_P && code != CODE_R)) {
    i3e_expr_free(value);
    return;
  }
  mufom_fold(value, nullptr);
  MUFOM *v = mufom_var_get(code, index, nullptr);
  if (code == CODE_P) move_output_position(v->user, value, index);
  set_value(v, value);
}

void mufom_act_part_pointer(EXPR *var, EXPR *value) {
  i3e_expr_free(var);
  i3e_expr_free(value);
}

/* ---- Common allocation ---- */

static EXPR *sum_node(EXPR *a, EXPR *b) {
  EXPR *e = i3e_expr_new();
  e->op.kind = 0xA5;
  e->op.a = a;
  e->op.b = b;
  return e;
}

void mufom_act_common(u32 index, EXPR *size) {
  u64 s = value64(size);
  i3e_expr_free(size);
  MUFOM *x = mufom_var_find('X', index);
  if (!x) {
    non_existing(CODE_X, index);
    return;
  }
  u32 k = x->attr2 & 0xFFFF;
  MUFOM *sk = mufom_var_find('S', k);
  if (!sk) {
    non_existing(CODE_S, k);
    return;
  }
  u64 a = s < run.maus_per_address ? s : run.maus_per_address;
  u64 p = 1;
  while (p < a) p <<= 1;
  u64 current = value64(sk->user);
  u64 offset = (current + p - 1) / p * p;
  I3E_NUMBER n;
  i3e_num_set_ulong(static_cast<u32>(offset), &n);
  set_value(x, sum_node(mufom_expr_node(CODE_L, k), number_node(n)));
  i3e_num_set_ulong(static_cast<u32>(offset + s), &n);
  set_value(sk, number_node(n));
  x->attr_flags |= ATTR_ALLOCATED;
}

EXPR *mufom_expr_node(u16 letter_code, u32 index) {
  EXPR *e = i3e_expr_new();
  e->op.kind = letter_code;
  e->op.index = index;
  return e;
}
