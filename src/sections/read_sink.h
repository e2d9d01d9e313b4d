#pragma once
// The object reader's sink: where pass 2 hands on what it reads (section
// data, a module's debug information, the map's rows). The phases install
// the output subsystem's sink; until then the reader hands everything to
// read_sink_none.

#include <cstdint>

struct MUFOM;
struct file_rec;

struct read_sink {
  // One item of section data: length bytes of the input section in_index
  // for output section out_index; flag 1 for LD data, 0 for relocated
  // values, copy-table data and zeros of blank sections.
  void (*section_data)(uint32_t length, uint8_t *bytes, uint32_t in_index, uint32_t out_index,
                       uint32_t flag);
  // The end of the debug part of a module that passes its debug information.
  void (*module_debug)();
  // With -M: a symbol of the module once it is valued (a public symbol, or
  // an external given its value).
  void (*map_symbol)(MUFOM *sym);
  // With -M and a map file: the map per load module of the file, at the end
  // of its module's external part.
  void (*map_load_module)(file_rec *file);
  // With -M: the module's symbol lists, after its symbols are valued.
  void (*map_symbols)();
};

// A named no-op in every slot.
extern const read_sink read_sink_none;

// The sink the reader hands on to from now on (not null).
void read_sink_install(const read_sink *sink);
// The sink installed.
const read_sink &read_sink_used();
// read_sink_none installed again, as at start-up.
void read_sink_reset();
