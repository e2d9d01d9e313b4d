// The other output formats of a whole locate through the binary: Motorola S
// records (-f2), Intel hex (-f3) and ELF (-f4) hold the same located image
// and start address as the IEEE 695 file of the same run, read back by
// readers of the tests' own.
#include <gtest/gtest.h>

#include <string>

#include "e2e/format_readers.h"
#include "e2e/whole_run.h"

namespace {

struct format_case {
  const char *option;
  const char *file;
  formats::read_back (*reader)(const std::string &);
};

TEST(whole_formats, same_image_as_ieee695) {
  e2e::located_run ieee({"-d", "t.dsc", "m.out"});
  ASSERT_EQ(ieee.out.error, "");
  ASSERT_FALSE(ieee.out.image.empty());
  const format_case cases[] = {
      {"-f2", "a.sre", formats::read_srec},
      {"-f3s", "a.hex", formats::read_ihex},
      {"-f4", "a.elf", formats::read_elf},
  };
  for (const format_case &c : cases) {
    SCOPED_TRACE(c.option);
    e2e::located_run r({c.option, "-d", "t.dsc", "m.out"}, c.file);
    EXPECT_EQ(r.messages, e2e::strings{});
    EXPECT_EQ(r.result.exit_code, 0);
    formats::read_back got = c.reader(e2e::read_file(r.dir.at(c.file)));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.bytes, ieee.out.image);
    EXPECT_TRUE(got.has_start);
    EXPECT_EQ(got.start, ieee.out.start);
  }
}

}  // namespace
