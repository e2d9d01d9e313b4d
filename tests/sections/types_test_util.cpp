/*
 * Provides the fixture and byte helpers shared by the debug-type tests: encoded references,
 * pooling of type records followed by a merge, reading back merged bodies, and the text the run
 * printed. types_env::start resets the run state, sends messages into a temporary file and
 * registers eight object files before types_init, leaving the first one current. stop resets
 * everything again and forgets the stream. Pooling and merging act on whichever file use selected,
 * and variables from define or define_name stay in the variable table until clear_vars or stop.
 * printed and attached read back what a test produced, from the captured stream and from the debug
 * tree.
 */
#include "sections/types_test_util.h"

#include <gtest/gtest.h>

#include "driver/run_reset.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_dbgs.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/qd_types.h"
#include "support/alloc.h"

namespace typestest {

// Message stream set up by start; it stays null outside a started environment, so printed then
// returns an empty string.
static FILE *capture = nullptr;
static const char *const file_names[8] = {"a.out", "b.out", "c.out", "d.out",
                                          "e.out", "f.out", "g.out", "h.out"};

// Index 300 (0x12C) needs two bytes, so it comes out as the letter, 0x82, 0x01, 0x2C; indexes
// below 0x80, zero included, take one byte after the letter.
static bytes_t reference(u8 letter, u32 index) {
  bytes_t b{letter};
  if (index < 0x80) {
    b.push_back(static_cast<u8>(index));
    return b;
  }
  // The loop gives n, the count of significant bytes in index; index is at least 0x80 here, so n
  // is between 1 and 4.
  int n = 0;
  for (u32 rest = index; rest; rest >>= 8) n++;
  b.push_back(static_cast<u8>(0x80 + n));
  for (int i = n - 1; i >= 0; i--) b.push_back(static_cast<u8>(index >> (8 * i)));
  return b;
}

bytes_t tref(u32 index) { return reference(0xD4, index); }
bytes_t nref(u32 index) { return reference(0xCE, index); }

// A fresh pool block is started for each record, and the record is closed under its input index
// only after its whole body has been appended.
void pool(u16 index, const bytes_t &body) {
  typepool_new_block();
  for (u8 byte : body) typepool_append(byte);
  typepool_finish_record(index);
}

void merge(const record_list &records) {
  for (const auto &[index, body] : records) pool(index, body);
  typepool_merge_all();
}

bytes_t body_of(const type_rec *r) {
  if (!r) return {};
  return bytes_t(type_body(r), type_body(r) + r->length);
}

bytes_t merged(u32 index) { return body_of(type_table_at(index)); }

// The search resumes one past each hit, so overlapping hits count: "aa" occurs twice in "aaa".
int count(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// Flushing before the rewind makes pending writes readable, and everything from the start of the
// stream is returned.
std::string printed() {
  std::string text;
  if (!capture) return text;
  fflush(capture);
  rewind(capture);
  for (int c; (c = fgetc(capture)) != EOF;) text += static_cast<char>(c);
  return text;
}

// Only blocks whose kind is 1 contribute; each of their cells is taken to hold a type record, and
// its output index is collected.
std::vector<u32> attached() {
  std::vector<u32> out;
  for (const I3E_DBG_BLOCK *g = i3e_dbg_root()->first.block; g; g = g->next) {
    if (i3e_dbg_kind(g) != 1) continue;
    for (const I3E_DBG_CELL *c = g->first.cell; c; c = c->next)
      out.push_back(static_cast<const type_rec *>(c->value.type)->index);
  }
  return out;
}

// The reset comes first so the eight files and the type tables start from an empty run state.
void types_env::start() {
  run_reset();  // what other tests of the program left
  i3e_mufom_init(sizeof(qd_var), i3e_default_exit, 1, nullptr, nullptr);
  capture = tmpfile();
  // A failed ASSERT returns from start at once, so no files are registered without a capture
  // stream.
  ASSERT_NE(capture, nullptr);
  run_exit_set_streams(capture, stdout);
  run_exit_set_prog_name("qaven");
  // The files are appended in order, so index i of files_ and of file_names name the same file.
  for (int i = 0; i < 8; i++) {
    files_[i] = file_rec_new();
    files_[i]->name = alloc_text(file_names[i]);
    files_[i]->kind = FILE_KIND_OBJECT;
    file_rec_append(files_[i]);
  }
  // The type tables are set up only after every file is on the list; a.out is then made current.
  types_init();
  file_rec_set_current(files_[0]);
}

// The reset frees the files with their maps, the types, the debug tree and
// the capture stream.
void types_env::stop() {
  // Variables are cleared before the reset, while the run state they belong to still exists.
  clear_vars();
  run_reset();
  // A debug tree is re-created only when start_debug_tree found one already there.
  if (tree_ && had_tree_) i3e_dbg_init(0, i3e_default_exit, 1, nullptr);
  tree_ = false;
  capture = nullptr;
}

void types_env::use(int file) { file_rec_set_current(files_[file]); }

// The type index is stored in attr1 as a signed 16-bit value; the definition is expected to return
// 0.
MUFOM *types_env::define(char letter, u32 index, u16 type) {
  MUFOM *var = i3e_mufom_new();
  var->attr1 = static_cast<i16>(type);
  EXPECT_EQ(mufom_var_define(letter, index, var), 0);
  return var;
}

void types_env::define_name(u32 index, u32 own) {
  MUFOM *var = i3e_mufom_new();
  var->index = own;
  EXPECT_EQ(mufom_var_define('N', index, var), 0);
}

void types_env::clear_vars() { mufom_vars_clear(); }

// An existing tree is freed first, and had_tree_ records that so stop can create one again.
void types_env::start_debug_tree() {
  had_tree_ = i3e_dbg_root() != nullptr;
  if (had_tree_) i3e_dbg_free_all();
  i3e_dbg_init(0, i3e_default_exit, 1, nullptr);
  tree_ = true;
}

}  // namespace typestest
