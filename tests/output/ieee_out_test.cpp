// IEEE 695 output, driven as pass 1 and pass 2 drive it: begin, data items
// at the addresses the image layer sets, end; the file read back by the
// tests' own decoder and compared with bytes worked out by hand.
//   ieee-1.*: the data part's records (shared LD, gap, new section, buffer splits)
//   ieee-2.*: one small module byte for byte
//   ieee-3.*: the output window and block sizes
//   ieee-4.*: the temporary file of the data part failing
#include "output/ieee_out.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "e2e/harness.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"
#include "output/abs_run.h"
#include "output/fmt.h"
#include "output/fmt_writers.h"
#include "output/ieee_decode.h"
#include "output/image.h"
#include "output/out_settings.h"
#include "run/run_exit.h"
#include "run/run_state.h"

namespace {

using absrun::abs_run;
using absrun::hex;
using absrun::item;
using absrun::pattern;
constexpr int IEEE = 1;

std::string hex_of(const std::string &bytes) { return hex(i695::bytes_of(bytes), 0, bytes.size()); }

struct data_case {
  const char *name;
  int32_t record_size;
  std::vector<item> items;
  std::string data_part;  // hex, worked out by hand
};

class IeeeData : public ::testing::TestWithParam<data_case> {};

TEST_P(IeeeData, RecordsAsWorkedOut) {
  const data_case &c = GetParam();
  abs_run run(IEEE, c.record_size);
  std::vector<uint8_t> file = run.write(c.items);
  i695::module m = i695::decode(file);
  ASSERT_EQ(m.error, "");
  ASSERT_NE(m.part[5], 0u);
  EXPECT_EQ(m.part[6], 0u);  // no start address: an empty part
  EXPECT_EQ(hex(file, m.part[5], m.part[7]), c.data_part);
  std::map<uint64_t, uint8_t> image;
  for (const item &it : c.items)
    for (size_t i = 0; i < it.bytes.size(); i++) image[it.address + i] = static_cast<uint8_t>(it.bytes[i]);
  EXPECT_EQ(m.image, image);
}

std::string ld_of(size_t n, int from) { return "ED " + hex_of(std::string(1, static_cast<char>(n))) + " " + hex_of(pattern(n, from)); }

const std::string ten_then_300 = "E5 01 E2 D0 01 00 " + ld_of(10, 0) + " " + ld_of(124, 10) + " " +
                                 ld_of(124, 134) + " " + ld_of(52, 258);

INSTANTIATE_TEST_SUITE_P(
    ieee1, IeeeData,
    ::testing::Values(
        data_case{"consecutive_items_share_ld", 124,
                  {{1, 0x1000, "\x01\x02\x03"}, {1, 0x1003, "\x04\x05"}},
                  "E5 01 E2 D0 01 82 10 00 ED 05 01 02 03 04 05"},
        data_case{"gap_gives_as_p", 124,
                  {{1, 0x1000, "\x01\x02"}, {1, 0x1010, "\x03"}},
                  "E5 01 E2 D0 01 82 10 00 ED 02 01 02 E2 D0 01 82 10 10 ED 01 03"},
        data_case{"new_section_gives_sb_and_as_p", 124,
                  {{1, 0x10, "\xAA"}, {2, 0x20, "\xBB"}, {1, 0x11, "\xCC"}},
                  "E5 01 E2 D0 01 10 ED 01 AA E5 02 E2 D0 02 20 ED 01 BB "
                  "E5 01 E2 D0 01 11 ED 01 CC"},
        data_case{"ten_then_300_bytes", 124, {{1, 0, pattern(10)}, {1, 10, pattern(300, 10)}}, ten_then_300},
        data_case{"a_full_buffer_waits_for_the_next_item", 4,
                  {{1, 0, "abcd"}, {1, 4, "e"}},
                  "E5 01 E2 D0 01 00 ED 04 61 62 63 64 ED 01 65"},
        data_case{"item_longer_than_two_records_on_an_empty_buffer", 4,
                  {{1, 0, "abcdefghij"}},
                  "E5 01 E2 D0 01 00 ED 04 61 62 63 64 ED 04 65 66 67 68 ED 02 69 6A"}),
    [](const auto &info) { return std::string(info.param.name); });

// Header, AD extension, environment with the fixed date, empty sections,
// externals and debug parts, one data item, the start address, ME.
TEST(IeeeWholeModule, SmallModuleByteForByte) {
  abs_run run(IEEE);
  run.set_start(0x80000000u);
  std::vector<uint8_t> file = run.write({{1, 0x1000, "\x11\x22"}});
  std::string expected =
      "E0 07 54 52 49 43 4F 52 45 05 74 2E 61 62 73 EC 08 04 CC "
      "E2 D7 00 84 00 00 00 53 E2 D7 01 84 00 00 00 63 E2 D7 02 84 00 00 00 00 "
      "E2 D7 03 84 00 00 00 00 E2 D7 04 84 00 00 00 00 E2 D7 05 84 00 00 00 73 "
      "E2 D7 06 84 00 00 00 7F E2 D7 07 84 00 00 00 88 "
      // part 0: NN N32 "", AT N32 0 37 1 1, AT N32 0 38 1
      "F0 20 00 F1 CE 20 00 25 01 01 F1 CE 20 00 26 01 "
      // part 1: NN N33 "", AT N33 0 50 1952 9 15 10 15 0
      "F0 21 00 F1 CE 21 00 32 82 07 A0 09 0F 0A 0F 00 "
      // part 5: SB 1, AS P1 0x1000, LD 2
      "E5 01 E2 D0 01 82 10 00 ED 02 11 22 "
      // part 6: AS G (0x80000000); part 7: ME
      "E2 C7 BE 84 80 00 00 00 BF E1";
  EXPECT_EQ(hex(file, 0, file.size()), expected);
  i695::module m = i695::decode(file);
  EXPECT_EQ(m.error, "");
  EXPECT_TRUE(m.has_start);
  EXPECT_EQ(m.start, 0x80000000u);
}

// The temporary file is made in TMPDIR with prefix "CD", and the end of
// the run, which removes it as the exit routine does, leaves nothing behind.
TEST(IeeeWholeModule, DataPartGoesThroughATemporaryFile) {
  abs_run writer(IEEE);
  fmt_ieee_begin();
  ASSERT_NE(run.out_temp_stream, nullptr);
  ASSERT_NE(run.out_temp_name, nullptr);
  std::string name = run.out_temp_name;
  EXPECT_EQ(name.rfind(writer.dir.path + "/CD", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".tld");
  writer.put({1, 0, "xyz"});
  fmt_ieee_end();
  run_reset();
  EXPECT_FALSE(e2e::file_exists(name));
}

}  // namespace

namespace {

// In the child: a run whose data part outgrows the file-size limit, which
// only the temporary file reaches; the run ends in the exit routine.
void run_over_a_size_limit(const std::string &dir, bool remove) {
  run_exit_set_streams(stderr, run_exit.listing_stream);
  run_exit_set_prog_name("qaven");
  if (remove) outset::option("e");
  abs_run run(IEEE, 124, dir, dir + "/t.abs");
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  fmt_ieee_begin();
  run.put({1, 0, pattern(8000)});
  fmt_ieee_end();
  std::exit(0);
}

TEST(IeeeTemporaryFileFaults, ATemporaryFileThatCannotBeWrittenIsF421) {
  e2e::scratch_dir temp;
  EXPECT_EXIT(run_over_a_size_limit(temp.path, false), ::testing::ExitedWithCode(2),
              "F421 \\(0\\): Error writing file " + temp.path + "/CD[^ ]*\\.tld");
  EXPECT_EQ(e2e::files_in(temp.path), std::vector<std::string>{"t.abs"});  // the exit routine removed the other
}

TEST(IeeeTemporaryFileFaults, WithRemovalNoPartialOutputIsLeft) {
  e2e::scratch_dir temp;
  EXPECT_EXIT(run_over_a_size_limit(temp.path, true), ::testing::ExitedWithCode(2), "F421");
  EXPECT_EQ(e2e::files_in(temp.path), std::vector<std::string>{});
}

void run_without_a_temporary_folder(const std::string &missing) {
  run_exit_set_streams(stderr, run_exit.listing_stream);
  run_exit_set_prog_name("qaven");
  abs_run run(IEEE, 124, missing.substr(0, missing.rfind('/')));
  setenv("TMPDIR", missing.c_str(), 1);
  fmt_ieee_begin();
  std::exit(0);
}

TEST(IeeeTemporaryFileFaults, ATemporaryFolderThatDoesNotExistIsF400) {
  e2e::scratch_dir temp;
  EXPECT_EXIT(run_without_a_temporary_folder(temp.path + "/none"), ::testing::ExitedWithCode(2),
              "F400 \\(0\\): Cannot create file " + temp.path + "/none/CD");
}

}  // namespace

namespace {

// Two blocks through the window, the first longer than the window so that
// its start has gone to the file before its size is known, the second
// patched in memory; the window opens 2 bytes into the file.
TEST(IeeeBlockSizes, BlockSizesArePatchedInTheWindowAndInTheFile) {
  e2e::scratch_dir dir;
  std::string path = dir.at("w.abs");
  FILE *f = fopen(path.c_str(), "wb");
  fputs("xy", f);
  ieee_buf_open(f);
  long first = i3e_tell(f);
  EXPECT_EQ(first, 2);
  i3e_emit_command(I3E_TOK_BB1, f);
  ieee_emit_size_placeholder(f);
  for (int i = 0; i < 40000; i++) i3e_all1.i3e_emit_hook(0x11, f);
  i3e_emit_command(I3E_TOK_BE, f);
  ieee_patch_block_size(first, f);
  long second = i3e_tell(f);
  EXPECT_EQ(second, 2 + 40008);
  i3e_emit_command(I3E_TOK_BB3, f);
  ieee_emit_size_placeholder(f);
  for (int i = 0; i < 10; i++) i3e_all1.i3e_emit_hook(0x22, f);
  i3e_emit_command(I3E_TOK_BE, f);
  ieee_patch_block_size(second, f);
  ieee_buf_close(f);
  EXPECT_EQ(i3e_all1.i3e_emit_hook, i3e_default_putc);
  EXPECT_EQ(ftell(f), 2 + 40008 + 18);
  fclose(f);
  std::vector<uint8_t> file = i695::bytes_of(e2e::read_file(path));
  ASSERT_EQ(file.size(), 2u + 40008 + 18);
  EXPECT_EQ(hex(file, 0, 9), "78 79 F8 01 84 00 00 9C 48");
  EXPECT_EQ(hex(file, 40009, 40010), "F9");
  EXPECT_EQ(hex(file, 40010, 40017), "F8 03 84 00 00 00 12");
  EXPECT_EQ(hex(file, file.size() - 2, file.size()), "22 F9");
  size_t elevens = 0;
  for (size_t i = 9; i < 40009; i++) elevens += file[i] == 0x11;
  EXPECT_EQ(elevens, 40000u);
}

}  // namespace
