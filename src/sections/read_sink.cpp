/*
 * The object reader's sink: one installed table of hand-over operations,
 * read_sink_none until the phases install another.
 */
#include "sections/read_sink.h"

static void no_section_data(uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t) {}
static void no_module_debug() {}
static void no_map_symbol(MUFOM *) {}
static void no_map_load_module(file_rec *) {}
static void no_map_symbols() {}

const read_sink read_sink_none = {
    .section_data = no_section_data,
    .module_debug = no_module_debug,
    .map_symbol = no_map_symbol,
    .map_load_module = no_map_load_module,
    .map_symbols = no_map_symbols,
};

namespace {

struct read_sink_state {
  const read_sink *installed = &read_sink_none;
};

read_sink_state st;

}  // namespace

void read_sink_install(const read_sink *sink) { st.installed = sink; }

const read_sink &read_sink_used() { return *st.installed; }

void read_sink_reset() { st = read_sink_state{}; }
