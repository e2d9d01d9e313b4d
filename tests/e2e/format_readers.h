#pragma once
// The located image of an output file, as the tests' own readers and
// srecord's srec_cat see it: address -> byte, and the start address.
//   IEEE 695 and QUOB 695 through the tests' decoder (output/ieee_decode.h)
//   Motorola S records and Intel hex, each record's checksum checked
//   ELF: the loadable segments' file bytes at their physical addresses

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "output/elf_read.h"
#include "output/ieee_decode.h"
#include "output/outside_reader.h"

namespace formats {

using image_t = std::map<uint64_t, uint8_t>;

// What a reader found: the bytes, the start address, the bytes read in all
// (more than bytes.size() when an address was written twice), or an error.
struct read_back {
  image_t bytes;
  bool has_start = false;
  uint64_t start = 0;
  size_t written = 0;
  std::string error;
};

inline uint64_t hex_value(const std::string &line, size_t at, size_t digits) {
  return std::stoull(line.substr(at, digits), nullptr, 16);
}

// S1, S2 and S3 data records and their S9, S8 and S7 start records.
inline read_back read_srec(const std::string &text) {
  read_back r;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 4 || line[0] != 'S') return r.error = "not an S record: " + line, r;
    int type = line[1] - '0';
    size_t count = hex_value(line, 2, 2);
    if (line.size() != 4 + 2 * count) return r.error = "wrong count: " + line, r;
    unsigned sum = 0;
    for (size_t i = 0; i <= count; i++) sum += static_cast<unsigned>(hex_value(line, 2 + 2 * i, 2));
    if ((sum & 0xFF) != 0xFF) return r.error = "wrong checksum: " + line, r;
    size_t width = type == 1 || type == 9 ? 4 : type == 2 || type == 8 ? 6 : 8;
    if (type == 0 || type == 5) continue;
    uint64_t address = hex_value(line, 4, width);
    if (type >= 7) {
      r.has_start = true, r.start = address;
      continue;
    }
    for (size_t at = 4 + width; at + 2 < line.size(); at += 2, r.written++)
      r.bytes[address++] = static_cast<uint8_t>(hex_value(line, at, 2));
  }
  return r;
}

// Intel hex: data records (00) below the extended linear (04) or segment
// (02) address, the start record (05), the end record (01).
inline read_back read_ihex(const std::string &text) {
  read_back r;
  uint64_t base = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 11 || line[0] != ':') return r.error = "not a record: " + line, r;
    size_t count = hex_value(line, 1, 2);
    if (line.size() != 11 + 2 * count) return r.error = "wrong count: " + line, r;
    unsigned sum = 0;
    for (size_t i = 0; i < count + 5; i++) sum += static_cast<unsigned>(hex_value(line, 1 + 2 * i, 2));
    if ((sum & 0xFF) != 0) return r.error = "wrong checksum: " + line, r;
    uint64_t offset = hex_value(line, 3, 4);
    int type = static_cast<int>(hex_value(line, 7, 2));
    if (type == 0) {
      for (size_t i = 0; i < count; i++, r.written++)
        r.bytes[base + offset + i] = static_cast<uint8_t>(hex_value(line, 9 + 2 * i, 2));
    } else if (type == 4) {
      base = hex_value(line, 9, 4) << 16;
    } else if (type == 2) {
      base = hex_value(line, 9, 4) << 4;
    } else if (type == 5) {
      r.has_start = true, r.start = hex_value(line, 9, 8);
    }
  }
  return r;
}

// The loadable segments' file bytes at their physical addresses; the entry point.
inline read_back read_elf(const std::string &bytes) {
  read_back r;
  elfread::file f = elfread::read(bytes);
  if (!f.ok) return r.error = "not an ELF file", r;
  for (const elfread::segment &s : f.segments)
    if (s.type == 1)
      for (uint32_t i = 0; i < s.filesz; i++, r.written++) r.bytes[s.paddr + i] = static_cast<uint8_t>(bytes[s.offset + i]);
  r.has_start = true, r.start = f.entry;
  return r;
}

// IEEE 695 and QUOB 695 through the tests' decoder.
inline read_back read_ieee(const std::string &bytes) {
  i695::module m = i695::decode(i695::bytes_of(bytes));
  read_back r;
  r.bytes = m.image;
  r.has_start = m.has_start, r.start = m.start;
  r.written = m.written;
  r.error = m.error;
  return r;
}

// The ranges of consecutive bytes of an image, [first, end).
inline std::vector<std::pair<uint64_t, uint64_t>> ranges(const image_t &im) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto &[at, byte] : im) {
    (void)byte;
    if (!out.empty() && out.back().second == at) out.back().second++;
    else out.push_back({at, at + 1});
  }
  return out;
}

// Where two images differ, as lines "0x<address>: <got> for <want>" (a
// byte missing or extra shows as "-"), at most `limit` of them; empty
// when they are equal.
inline std::string image_diff(const image_t &got, const image_t &want, size_t limit = 16) {
  std::string out;
  auto byte = [](const image_t &im, uint64_t at) {
    auto b = im.find(at);
    char text[4] = "-";
    if (b != im.end()) std::snprintf(text, sizeof text, "%02x", b->second);
    return std::string(text);
  };
  image_t all = got;
  all.insert(want.begin(), want.end());
  size_t shown = 0;
  for (const auto &[at, ignored] : all) {
    (void)ignored;
    std::string g = byte(got, at), w = byte(want, at);
    if (g == w) continue;
    if (shown++ == limit) return out + "...\n";
    char line[64];
    std::snprintf(line, sizeof line, "0x%08llx: %s for %s\n", static_cast<unsigned long long>(at), g.c_str(), w.c_str());
    out += line;
  }
  return out;
}

inline image_t decode_ieee(const std::string &path, std::string *error = nullptr) {
  i695::module m = i695::decode(i695::bytes_of(e2e::read_file(path)));
  if (error) *error = m.error;
  return m.image;
}

// The image srecord reads from a file over the given ranges, each read with
// -crop and -offset (a plain -binary fills from address 0).
inline image_t srec_image(const std::string &dir, const std::string &file, const image_t &like,
                          const std::vector<std::string> &format = {}) {
  image_t im;
  for (auto [lo, hi] : ranges(like)) {
    std::vector<std::string> args = {"srec_cat", file};
    args.insert(args.end(), format.begin(), format.end());
    for (const std::string &a : {std::string("-crop"), std::to_string(lo), std::to_string(hi), std::string("-offset"),
                                 "-" + std::to_string(lo), std::string("-o"), std::string("-"), std::string("-binary")})
      args.push_back(a);
    std::string bytes = outside::run(args, dir).out;
    for (size_t i = 0; i < bytes.size(); i++) im[lo + i] = static_cast<uint8_t>(bytes[i]);
  }
  return im;
}

}  // namespace formats
