#pragma once
// The output subsystem's sink for the object reader: section data to the
// image layer, a module's debug part to the selected format, and the rows
// of the map per load module.

#include "sections/read_sink.h"

extern const read_sink out_sink;
