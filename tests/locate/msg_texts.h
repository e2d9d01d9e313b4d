#pragma once
// The message texts of captured standard output, for the locating tests.
#include <string>
#include <vector>

namespace placingtest {

// The message texts of captured output, one each: the layout's breaks
// joined, the prefix up to "): " and the padding dropped.
inline std::vector<std::string> texts(const std::string &out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    at = end + 1;
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.rfind("       ", 0) == 0 && !lines.empty()) {  // the rest of a broken line
      lines.back() += " " + line.substr(line.find_first_not_of(' '));
      continue;
    }
    size_t colon = line.find("): ");
    lines.push_back(colon == std::string::npos ? line : line.substr(colon + 3));
  }
  return lines;
}

}  // namespace placingtest
