/*
 * The output subsystem's sink for the object reader, which the phases
 * install for pass 2.
 */
#include "output/out_sink.h"

#include "output/fmt.h"
#include "output/image.h"
#include "output/map.h"
#include "output/map_sym.h"
#include "run/options.h"

static const out_format &selected() { return out_format_table[options.out_format_index]; }

// Section data through the image layer to the selected format.
static void section_data(uint32_t length, uint8_t *bytes, uint32_t in_index, uint32_t out_index,
                         uint32_t flag) {
  image_emit_section_data(length, bytes, in_index, out_index, flag, selected());
}

// The selected format's debug part of the module.
static void module_debug() { selected().module(); }

const read_sink out_sink = {
    .section_data = section_data,
    .module_debug = module_debug,
    .map_symbol = map_note_symbol,
    .map_load_module = map_write_load_module,
    .map_symbols = map_write_symbols,
};
