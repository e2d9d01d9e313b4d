/*
 * Output image layer: until it is built, the hand-over of section data does
 * nothing but report the item to a watching test.
 */
#include "output/image.h"

#include "sections/standin.h"

void image_emit_section_data(uint32_t length, uint8_t *bytes, uint32_t in_index,
                             uint32_t out_index, uint32_t flag) {
  standin_report({"image_emit_section_data", length, bytes, in_index, out_index, flag, 0});
}
