#pragma once
// The message texts of captured standard output, for the locating tests.
#include <string>
#include <vector>

#include "driver/msg_lines.h"

namespace placingtest {

// The message texts of captured output, one each: the layout's breaks
// joined (no program name is set: the rest stands after 7 blanks), the
// prefix up to "): " and the padding dropped.
inline std::vector<std::string> texts(const std::string &out) {
  std::vector<std::string> lines = msglines::joined(out, 7);
  for (std::string &line : lines) {
    size_t colon = line.find("): ");
    if (colon != std::string::npos) line = line.substr(colon + 3);
  }
  return lines;
}

}  // namespace placingtest
