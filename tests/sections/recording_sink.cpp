/*
 * Records every hand-over the object reader makes through the read sink into the live
 * recording_sink's calls vector, in the order the calls arrive. The constructor stores the object
 * in a file-level pointer and installs the sink table, and the destructor installs read_sink_none
 * before clearing that pointer. Callbacks therefore reach only the most recently constructed
 * recorder, and must come while one lives. items() and points() then split the log into the
 * section_data records and the names of the other slots.
 */
#include "recording_sink.h"

#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/vars.h"
#include "sections/mufom_act.h"

namespace sinktest {

// The recorder the callbacks write into. A second recording_sink takes it over, and whichever is
// destroyed first sets it back to null.
static recording_sink *recording = nullptr;

// Reads the number held by the variable that the output index names in the mufom pages. Returns
// 0xFFFFFFFF when out_index is 0, when no variable is found, when it has no user expression, or
// when that expression is not a number.
static uint32_t position_of(uint32_t out_index) {
  MUFOM *p = out_index ? i3e_var_lookup(i3e_low.mufom_pages, 0xC0 + ('P' & 31), out_index) : nullptr;
  if (!p || !p->user || !i3e_num_is_number(i3e_expr_kind(p->user))) return 0xFFFFFFFFu;
  return i3e_num_get_ulong(&p->user->num);
}

// Appends an empty record and returns a reference to it. The reference lasts only until the next
// push_back may reallocate, so each callback fills its record before any other note.
static handed &note(const char *point) {
  recording->calls.push_back(handed{});
  recording->calls.back().point = point;
  return recording->calls.back();
}

// Copies the bytes, so the reader's buffer need not outlive the call. data_position falls back to
// 0xFFFFFFFF when the position hook reports no position.
static void section_data(uint32_t length, uint8_t *bytes, uint32_t in_index, uint32_t out_index, uint32_t flag) {
  handed &h = note("section_data");
  h.bytes.assign(bytes, bytes + length);
  h.in_index = in_index;
  h.out_index = out_index;
  h.flag = flag;
  h.position = position_of(out_index);
  I3E_NUMBER at;
  h.data_position = mufom_data_position(&at) ? i3e_num_get_ulong(&at) : 0xFFFFFFFFu;
}
static void module_debug() { note("module_debug"); }
static void map_symbol(MUFOM *sym) { note("map_symbol").symbol = sym; }
static void map_load_module(file_rec *file) { note("map_load_module").file = file; }
static void map_symbols() { note("map_symbols"); }

// Slots not named in the designated initialisers are left null.
static const read_sink sink = {
    .section_data = section_data,
    .module_debug = module_debug,
    .map_symbol = map_symbol,
    .map_load_module = map_load_module,
    .map_symbols = map_symbols,
};

recording_sink::recording_sink() {
  recording = this;
  read_sink_install(&sink);
}

recording_sink::~recording_sink() {
  read_sink_install(&read_sink_none);
  recording = nullptr;
}

// Keeps the relative order of the section_data calls.
std::vector<handed> recording_sink::items() const {
  std::vector<handed> out;
  for (const handed &h : calls)
    if (h.point == "section_data") out.push_back(h);
  return out;
}

// The other slots' names, in call order, with section_data left out.
std::vector<std::string> recording_sink::points() const {
  std::vector<std::string> out;
  for (const handed &h : calls)
    if (h.point != "section_data") out.push_back(h.point);
  return out;
}

}  // namespace sinktest
