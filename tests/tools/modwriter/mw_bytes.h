#pragma once
// Expected bytes written by hand: hex pairs and name characters joined.

#include <cstdio>
#include <string>
#include <vector>

#include "ieee695/i3e_types.h"

using bytes_t = std::vector<u8>;

// "E0 07 5A": blanks between the pairs are optional.
inline bytes_t hx(const std::string &text) {
  bytes_t b;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) b.push_back(static_cast<u8>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return b;
}

// The characters of a name as they follow its length.
inline bytes_t tx(const std::string &text) { return bytes_t(text.begin(), text.end()); }

inline bytes_t operator+(bytes_t a, const bytes_t &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// For failure messages: the bytes as hex pairs.
inline std::string hex_of(const bytes_t &b) {
  std::string s;
  char pair[4];
  for (u8 c : b) {
    snprintf(pair, sizeof pair, "%02X ", c);
    s += pair;
  }
  return s;
}

// The eight AS W records of a header, with the part offsets given.
inline bytes_t part_pointers(const std::vector<u32> &offsets) {
  bytes_t b;
  for (size_t i = 0; i < offsets.size(); i++) {
    u32 v = offsets[i];
    b = b + bytes_t{0xE2, 0xD7, static_cast<u8>(i), 0x84, static_cast<u8>(v >> 24), static_cast<u8>(v >> 16),
                    static_cast<u8>(v >> 8), static_cast<u8>(v)};
  }
  return b;
}
