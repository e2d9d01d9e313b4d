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

// The selected format's debug part of the module.
static void module_debug() { out_format_table[options.out_format_index].module(); }

const read_sink out_sink = {
    .section_data = image_emit_section_data,
    .module_debug = module_debug,
    .map_symbol = map_note_symbol,
    .map_load_module = map_write_load_module,
    .map_symbols = map_write_symbols,
};
