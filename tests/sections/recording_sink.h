#pragma once
// A sink for the object reader that records every hand-over in order, for
// the tests to read back. It is installed while a recording_sink lives.

#include <cstdint>
#include <string>
#include <vector>

#include "sections/read_sink.h"

namespace sinktest {

struct handed {
  std::string point;            // the slot: section_data, module_debug, map_symbol, ...
  std::vector<uint8_t> bytes;   // section_data: the item
  uint32_t in_index = 0, out_index = 0, flag = 0;
  uint32_t position = 0;        // section_data: the output section's P then; 0xFFFFFFFF without a number
  uint32_t data_position = 0;   // section_data: where the messages' position hook says the data is; 0xFFFFFFFF for none
  const MUFOM *symbol = nullptr;  // map_symbol
  const file_rec *file = nullptr; // map_load_module
};

class recording_sink {
 public:
  recording_sink();
  ~recording_sink();
  recording_sink(const recording_sink &) = delete;
  recording_sink &operator=(const recording_sink &) = delete;
  std::vector<handed> items() const;        // the section_data calls
  std::vector<std::string> points() const;  // the slots of the other calls
  std::vector<handed> calls;
};

}  // namespace sinktest
