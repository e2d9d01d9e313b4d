#pragma once
// Reading back what the message printer wrote: a line longer than the layout
// is broken once, its rest on a line of its own after `indent` blanks (the
// program name's length plus seven: 12 under "qaven", 7 in test builds where
// no name is set); every line is padded to 74 columns.
#include <string>
#include <vector>

namespace msglines {

// The message lines of an output, one each: a broken line joined again, the
// padding dropped.
inline std::vector<std::string> joined(const std::string &out, size_t indent) {
  const std::string rest_mark(indent, ' ');
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    at = end + 1;
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.rfind(rest_mark, 0) == 0 && !lines.empty()) {
      lines.back() += " " + line.substr(indent);
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace msglines
