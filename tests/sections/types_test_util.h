#pragma once
// Helpers of the debug-type tests: type bodies written by hand, pooling and
// merging as the reader's type blocks do, and a run state of input files
// with their messages captured.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ieee695/i3e_types.h"
#include "run/file_rec.h"
#include "tools/modwriter/mw_bytes.h"

struct MUFOM;
struct type_rec;

namespace typestest {

using record_list = std::vector<std::pair<u16, bytes_t>>;  // input index and body

// A reference as the reader hands it on: the letter, then the index in its
// shortest form.
bytes_t tref(u32 index);
bytes_t nref(u32 index);

// Pools one record; merges a block of records into files.cur_file's types.
void pool(u16 index, const bytes_t &body);
void merge(const record_list &records);
bytes_t body_of(const type_rec *r);
// The body of the merged type with this output index (empty when none).
bytes_t merged(u32 index);
// Occurrences of needle in text.
int count(const std::string &text, const std::string &needle);
// Everything printed since the run state was started.
std::string printed();
// Output indexes of the kind-1 items of the debug tree's root block, in order.
std::vector<u32> attached();

// Eight input files a.out to h.out on files.file_list, in pass 1, the type tables
// fresh, the messages captured; stop takes everything apart again.
class types_env {
 public:
  void start();
  void stop();
  void use(int file);  // files.cur_file := that file
  file_rec *file(int i) { return files_[i]; }
  // A variable of vars.var_table with this type index (attr1).
  MUFOM *define(char letter, u32 index, u16 type);
  // N<index>, whose own index is own.
  void define_name(u32 index, u32 own);
  void clear_vars();
  // An empty debug tree for the test (one left by other tests comes back after).
  void start_debug_tree();

 private:
  file_rec *files_[8] = {};
  bool tree_ = false;
  bool had_tree_ = false;
};

}  // namespace typestest
