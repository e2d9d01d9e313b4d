#pragma once
// Building debug-block trees for the tests of the DWARF sections: numbers,
// value lists, line entries and function blocks, made through the object
// library's own tree operations.

#include <cstdint>
#include <initializer_list>

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"

namespace dbgtree {

inline EXPR *num(uint32_t v) {
  i3e_exp_push_ulong(v);
  return i3e_exp_pop();
}

// A left-deep list of the expressions, as the reader's value lists are.
inline EXPR *list(std::initializer_list<EXPR *> items) {
  EXPR *l = nullptr;
  for (EXPR *e : items) {
    if (!l) {
      l = e;
      continue;
    }
    i3e_exp_push(l);
    i3e_exp_push(e);
    i3e_exp_push_operator(EXPR_NOP);
    l = i3e_exp_pop();
  }
  return l;
}

inline EXPR *type_ref(uint32_t index) {
  i3e_exp_push_var('T', index);
  return i3e_exp_pop();
}

// A line entry of the current line-number block.
inline void add_line(uint32_t line, uint32_t address) {
  I3E_NUMBER n;
  i3e_num_set_ulong(address, &n);
  i3e_dbg_add_k4(&n, line);
}

// A function block: low pc is the fourth entry of its list, the last one
// (given at its end) the address of its last byte.
inline void open_function(const char *name, uint16_t mode, uint32_t low, uint32_t function_type = 0) {
  i3e_dbg_open_block(name, mode,
                     list({num(0), num(16), function_type ? type_ref(function_type) : num(0), num(low)}));
}

}  // namespace dbgtree
