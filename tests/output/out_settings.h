#pragma once
// The settings an output run starts from, made the way the program makes
// them: option words through the option reader, a format's sub-options
// through its handler, and the item the image layer hands to a writer.

#include <cstdint>
#include <string>

#include "description/qor_xlat.h"
#include "driver/opt.h"
#include "output/fmt.h"
#include "output/image.h"

namespace outset {

// One option word without its "-" (o<name>, e, ...), as the option reader reads it.
inline void option(std::string word) { opt_parse_option(word.data()); }

// The sub-options after "-f<column>", through the format's handler as the
// option reader hands them on; a handler leaves the record size it finds
// unless b gives one.
inline void sub_options(int column, const std::string &text) { out_format_table[column].options(text.c_str()); }

// The address and space index of the next data item, as the image layer sets them.
inline void item_at(uint32_t address, int32_t space = 0) { image_set_item(qor_num_of(address), space); }

}  // namespace outset
