// The other output formats of a whole locate through the binary: Motorola S
// records (-f2), Intel hex (-f3) and ELF (-f4) hold the same located image
// and start address as the IEEE 695 file of the same run, read back by
// readers of the tests' own.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "e2e/whole_run.h"
#include "output/elf_read.h"

namespace {

using image = std::map<uint64_t, uint8_t>;

struct read_back {
  image bytes;
  bool has_start = false;
  uint64_t start = 0;
  std::string error;
};

uint64_t hex_value(const std::string &line, size_t at, size_t digits) {
  return std::stoull(line.substr(at, digits), nullptr, 16);
}

// S1, S2 and S3 data records and their S9, S8 and S7 start records; every
// record's checksum is checked.
read_back srec_image(const std::string &text) {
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
    for (size_t at = 4 + width; at + 2 < line.size(); at += 2) r.bytes[address++] = static_cast<uint8_t>(hex_value(line, at, 2));
  }
  return r;
}

// Intel hex: data records (00) below the extended linear (04) or segment
// (02) address, the start record (05), the end record (01).
read_back ihex_image(const std::string &text) {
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
      for (size_t i = 0; i < count; i++) r.bytes[base + offset + i] = static_cast<uint8_t>(hex_value(line, 9 + 2 * i, 2));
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
read_back elf_image(const std::string &bytes) {
  read_back r;
  elfread::file f = elfread::read(bytes);
  if (!f.ok) return r.error = "not an ELF file", r;
  for (const elfread::segment &s : f.segments)
    if (s.type == 1)
      for (uint32_t i = 0; i < s.filesz; i++) r.bytes[s.paddr + i] = static_cast<uint8_t>(bytes[s.offset + i]);
  r.has_start = true, r.start = f.entry;
  return r;
}

struct format_case {
  const char *option;
  const char *file;
  read_back (*reader)(const std::string &);
};

TEST(whole_formats, same_image_as_ieee695) {
  e2e::located_run ieee({"-d", "t.dsc", "m.out"});
  ASSERT_EQ(ieee.out.error, "");
  ASSERT_FALSE(ieee.out.image.empty());
  const format_case cases[] = {
      {"-f2", "a.sre", srec_image},
      {"-f3s", "a.hex", ihex_image},
      {"-f4", "a.elf", elf_image},
  };
  for (const format_case &c : cases) {
    SCOPED_TRACE(c.option);
    e2e::located_run r({c.option, "-d", "t.dsc", "m.out"}, c.file);
    EXPECT_EQ(r.messages, e2e::strings{});
    EXPECT_EQ(r.result.exit_code, 0);
    read_back got = c.reader(e2e::read_file(r.dir.at(c.file)));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.bytes, ieee.out.image);
    EXPECT_TRUE(got.has_start);
    EXPECT_EQ(got.start, ieee.out.start);
  }
}

}  // namespace
