#pragma once
// Matches the message line of E247, an incomplete type: prefix (a regular
// expression for what stands before the text) and the type index as printed.

#include <regex>
#include <string>

inline std::regex incomplete_type(const std::string &prefix, const std::string &index) {
  return std::regex(prefix + "Incomplete type \\w+, type index = " + index + "\\b");
}
