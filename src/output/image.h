#pragma once
// Output image layer: the hand-over of section data from pass 2.

#include <cstdint>

// One item of section data: length bytes of the input section in_index for
// output section out_index; flag 1 for LD data, 0 for relocated values and
// copy-table data.
void image_emit_section_data(uint32_t length, uint8_t *bytes, uint32_t in_index,
                             uint32_t out_index, uint32_t flag);
