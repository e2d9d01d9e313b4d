/*
 * The debug blocks the object reader opened. The count tells how many of
 * the tree's open blocks are the reader's, innermost first; the tree's own
 * base blocks are never closed by the reader. Only the module whose debug
 * information is written gets a block named after its file: pass 1 opens it
 * at the start of the debug part and keeps it open across the passes, so
 * that it stands first in the tree and the module's pass 2 adds its units
 * to it.
 */
#include "sections/read_blocks.h"

#include <cstdlib>

#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "sections/objlex.h"

namespace {

struct read_blocks_state {
  int open = 0;                    // blocks the reader opened and has not closed
  bool module_open = false;        // a module's block is open
  EXPR *module_closing = nullptr;  // the value it is closed with
  bool file_block_kept = false;    // pass 1 left the file's block open for pass 2
};

read_blocks_state st;

}  // namespace

void read_blocks_begin_parse() {
  st.open = 0;
  st.module_open = false;
  st.module_closing = nullptr;
}

void read_blocks_end_parse() {
  i3e_expr_free(st.module_closing);
  st.module_closing = nullptr;
}

void read_blocks_open(char *name, u16 mode, EXPR *list) {
  if (st.open + 1 >= DBG_MAX_NESTING) {  // the tree nests no deeper
    std::free(name);
    i3e_expr_free(list);
    objlex_error();
  }
  i3e_dbg_open_block(name, mode, list);
  std::free(name);
  st.open++;
}

void read_blocks_close(EXPR *list) {
  if (st.open == 0) {
    i3e_expr_free(list);
    return;
  }
  i3e_dbg_close_block(list);
  st.open--;
}

void read_blocks_open_module(char *name) {
  if (st.module_open) {
    std::free(name);
    return;
  }
  read_blocks_open(name, DB_GLOB, nullptr);
  st.module_open = true;
}

void read_blocks_module_closes_with(EXPR *list) {
  i3e_expr_free(st.module_closing);
  st.module_closing = list;
}

void read_blocks_close_module() {
  if (!st.module_open) return;
  read_blocks_close(st.module_closing);
  st.module_closing = nullptr;
  st.module_open = false;
}

void read_blocks_end_module() {
  if (st.module_open)
    read_blocks_close_module();
  else
    read_blocks_close(nullptr);
  while (st.open > 0) read_blocks_close(nullptr);  // the file's block and what a module left open
}

void read_blocks_keep_file_block() {
  while (st.open > 1) read_blocks_close(nullptr);
  if (st.open == 1) st.file_block_kept = true;
  st.open = 0;
}

void read_blocks_take_file_block() {
  if (!st.file_block_kept) return;
  st.open = 1;
  st.file_block_kept = false;
}

void read_blocks_reset() {
  i3e_expr_free(st.module_closing);
  st = read_blocks_state{};
}
