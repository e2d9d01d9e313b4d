// Motorola S-record output.
//   srec-1.*: unsorted and sorted runs: header, data records, terminator with the start address
//   srec-2.*: address width: S<n>, derived from the space's top, W146 once
//   srec-3.*: record sizes: whole MAUs, the count field's limit with W100
//   srec-4.*: chip files: no header, their own terminator at 0; write failures

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "output/srec.h"
#include "textrec_util.h"

namespace {

using namespace textrec_test;

// Index of the S-record writer in out_format_table.
constexpr int SREC = 2;
// Every main file starts with this S0 line; chip files have none.
const std::string header = "S0120000547269436F7265206C6F6361746F7221\n";

class SrecTest : public TextWriter {
 protected:
  void SetUp() override {
    // The name is set before the base SetUp runs; the tests read their output back under this
    // name.
    out_file = "out.sre";
    TextWriter::SetUp();
  }
};

// Data is written in arrival order. The 36 bytes at 0x2000 give a full 32-byte S1 record (count
// 0x23 = 2 address + 32 data + 1 checksum) and a 4-byte rest at 0x2020. Checksum example for
// r1000: 07+10+00+01+02+03+04 = 0x21, whose complement's low byte is 0xDE.
TEST_F(SrecTest, UnsortedAndSortedRuns) {
  OUTSIDE_NEED("srec_info", "srecord");
  set_start(0x1234);
  begin(SREC);
  data(SREC, 0x2000, ramp(0, 36));
  data(SREC, 0x1000, {1, 2, 3, 4});
  std::string text = end(SREC);
  const std::string r2000 = "S1232000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FCC\n";
  const std::string r2020 = "S10720202021222332\n", r1000 = "S107100001020304DE\n";
  EXPECT_EQ(text, header + r2000 + r2020 + r1000 + "S9031234B6\n")
      << "srec-1.1 records of 32 bytes in arrival order; the terminator holds the start address";
  outside::result r = info("out.sre");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(write_image("out.sre", 0x2000, 0x2024), std::string(reinterpret_cast<const char *>(ramp(0, 36).data()), 36))
      << "srec-1.2";

  // Sub-option a sorts the records; as sub_options notes, the record size is left as it was.
  outset::sub_options(SREC, "a");
  // Clearing the start record makes the terminator hold address 0.
  run_set_start_record(nullptr);
  begin(SREC);
  data(SREC, 0x2000, ramp(0, 36));
  data(SREC, 0x1000, {1, 2, 3, 4});
  text = end(SREC);
  EXPECT_EQ(text, header + r1000 + r2000 + r2020 + "S9030000FC\n")
      << "srec-1.3 sorted after the header; touching records stay separate lines";
  r = info("out.sre");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "srec-1.3 a sorted file is in ascending order";
}

// Records with equal start addresses are all kept, in arrival order (AA before BB), so the sort
// does not merge or reorder them.
TEST_F(SrecTest, EqualStartsAreAllKept) {
  outset::sub_options(SREC, "a");
  begin(SREC);
  data(SREC, 0x30, {0xAA});
  data(SREC, 0x10, {0x01});
  data(SREC, 0x30, {0xBB});
  EXPECT_EQ(end(SREC), header + "S104001001EA\n" + "S1040030AA21\n" + "S1040030BB10\n" + "S9030000FC\n")
      << "srec-1.4 in arrival order";
}

TEST_F(SrecTest, AddressWidths) {
  // S2 sets 3 address bytes, giving S2 data records and an S8 terminator; S4 below falls back to 4
  // bytes, giving S3 and S7.
  outset::sub_options(SREC, "S2");   // 3 address bytes
  begin(SREC);
  data(SREC, 0x123456, {1, 2});
  EXPECT_EQ(end(SREC), header + "S20612345601025A\nS804000000FB\n") << "srec-2.1 S2 data and S8";
  outset::sub_options(SREC, "S4");
  set_start(0x80000000);
  begin(SREC);
  data(SREC, 0x80000000, {0xAA});
  EXPECT_EQ(end(SREC), header + "S30680000000AACF\nS705800000007A\n") << "srec-2.2 any other width: S3 and S7";

  outset::sub_options(SREC, "S1");
  // Clears the start set above, so this run's terminator holds 0.
  run_set_start_record(nullptr);
  begin(SREC);
  // Both addresses are cut to 2345 in two bytes. W146 is printed only for the first.
  data(SREC, 0x12345, {0x55});
  data(SREC, 0x22345, {0x55});
  EXPECT_EQ(end(SREC), header + "S1042345553E\nS1042345553E\nS9030000FC\n") << "srec-2.3 the address is cut";
  EXPECT_EQ(squeezed(printed()),
            "qaven W146 (3): Address width in output format (2 bytes) is too small for address 12345(hex). "
            "Only first occurrence reported. ")
      << "srec-2.3 once";
}

TEST_F(SrecTest, WidthFromTheSpaceTop) {
  struct top_case {
    const char *size, *half;
    const char *want;
  };
  const top_case cases[] = {{"0x10000", "0x8000", "S104FFFF01FC\nS9030000FC\n"},
                            {"0x1000000", "0x800000", "S205FFFFFF01FC\nS804000000FB\n"},
                            {"0x100000000", "0x80000000", "S306FFFFFFFF01FC\nS70500000000FA\n"}};
  // The space's size sets the width when no S<n> is given: 0x10000 gives 2 address bytes (S1/S9),
  // 0x1000000 gives 3 (S2/S8) and 0x100000000 gives 4 (S3/S7). 0xFFFFFFFF is cut to that width.
  for (const top_case &c : cases) {
    modeltest::load_run r = load(std::string(R"(
cpu { space s { mau 8; map src = 0 size = )") + c.size + R"( dst = 0 bus = b; } }
memory { chips c1, c2 size = )" + c.half + R"( attr = w; bus b { mau 8; mem addr = 0 chips = c1, c2; } }
software { layout { space s { block k { cluster k1; } } } }
)");
    ASSERT_EQ(r.result, QOR_LOAD_OK) << (r.msgs.empty() ? "" : r.msgs.front());
    // The output spaces are s alone (index 0), as a target whose S records
    // take every space selects them.
    target_desc_fill(target_desc{.srec_all_spaces = 1});
    // Empty sub-options give no width, so the width comes from the space's top.
    outset::sub_options(SREC, "");
    begin(SREC);
    data(SREC, 0xFFFFFFFF, {0x01}, qor_space_index(qor_find_space("s")));
    EXPECT_EQ(end(SREC), header + c.want) << "srec-2.4 top " << c.size;
  }
}

TEST_F(SrecTest, RecordSizes) {
  // With 16-bit MAUs, a request for 33 bytes is rounded down to 32, that is, 16 whole MAUs.
  run_set_units(16, 1, 0);
  outset::sub_options(SREC, "b33");
  begin(SREC);
  EXPECT_EQ(run.out_record_size, 32) << "srec-3.1 whole 16-bit MAUs";
  end(SREC);
  run_set_units(8, 1, 0);
  struct limit_case {
    int32_t asked, addr_bytes, want;
  };
  // The one-byte count covers address, data and checksum, so at most 255 - 1 - address bytes of
  // data fit: 252, 251 or 250. Only a request that must be cut prints W100.
  const limit_case cases[] = {{300, 2, 252}, {300, 3, 251}, {300, 4, 250}, {252, 2, 252}};
  for (const limit_case &c : cases) {
    // Each case gets a fresh message file, so printed() shows only that case's messages.
    std::fclose(msgs);
    msgs = std::tmpfile();
    run_exit_set_streams(msgs, stdout);
    // S<n> sets n + 1 address bytes: S1 gives 2, S2 gives 3, S3 gives 4.
    outset::sub_options(SREC, "b" + std::to_string(c.asked) + "S" + std::to_string(c.addr_bytes - 1));
    begin(SREC);
    EXPECT_EQ(run.out_record_size, c.want) << "srec-3.2 " << c.asked << " with " << c.addr_bytes << " address bytes";
    EXPECT_EQ(squeezed(printed()), c.asked == c.want ? ""
                                          : "qaven W100 (2): Maximum buffer size for Motorola S records is " +
                                                std::to_string(c.want) + " (Adjusted) ");
    data(SREC, 0, bytes_t(600, 0xEE));
    std::string text = end(SREC);
    // A line has "S", the type digit, two count digits, two digits per address byte, two per data
    // byte and two checksum digits: 6 + 2 × (address bytes + data bytes). With 2 and 252 that is
    // 514.
    EXPECT_EQ(text.find('\n', header.size()) - header.size(), size_t(6 + 2 * (c.addr_bytes + c.want)))
        << "srec-3.3 the first data line is full: count 255";
  }
}

// Two chips of 0x100 bytes in a serial chain.
const char *chips_dsc = R"(
cpu { space s { mau 8; map src = 0 size = 0x200 dst = 0 bus = b; } }
memory { chips c1, c2 mau = 8 size = 0x100 attr = w; bus b { mau 8; mem addr = 0 chips = c1, c2; } }
software { layout { space s { block k { cluster k1; } } } }
)";

TEST_F(SrecTest, ChipFiles) {
  OUTSIDE_NEED("srec_info", "srecord");
  modeltest::load_run r = load(chips_dsc);
  ASSERT_EQ(r.result, QOR_LOAD_OK);
  outset::sub_options(SREC, "c");
  set_start(0x80000000);
  begin(SREC);
  // The four bytes at 0xFE straddle the chip boundary: 01 02 land at 0xFE in c1, and 03 04 at 0 in
  // c2.
  data(SREC, 0xFE, {1, 2, 3, 4}, qor_space_index(qor_find_space("s")));
  EXPECT_EQ(end(SREC), header) << "srec-4.1 the main file holds the header only";
  EXPECT_EQ(read_file("c1.sre"), "S10500FE0102F9\nS9030000FC\n") << "srec-4.2 no header, terminator at 0";
  EXPECT_EQ(read_file("c2.sre"), "S10500000304F3\nS9030000FC\n") << "srec-4.2";
  outside::result info1 = info("c1.sre");
  EXPECT_EQ(info1.exit_code, 0) << info1.err;
}

// A file-size limit stops a chip file; messages go to standard error.
void chip_file_cut(bool remove) {
  // Messages go to standard error, where EXPECT_EXIT matches its pattern.
  run_exit_set_streams(stderr, run_exit.listing_stream);
  if (remove) outset::option("e");
  // SIGXFSZ is ignored, so going past the size limit makes writes fail instead of killing the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  outset::sub_options(SREC, "c");
  run_set_out_stream(std::fopen(options.out_name, "w"));
  out_format_table[SREC].begin();
  // The 200-byte limit is set after begin has opened and started the output. c1 then receives
  // 0x100 bytes as 32-byte S1 lines, more than 200 bytes.
  rlimit small = {200, 200};
  setrlimit(RLIMIT_FSIZE, &small);
  for (uint32_t a = 0; a < 0x100; a += 32) {
    outset::item_at(a, qor_space_index(qor_find_space("s")));
    bytes_t b(32, 0x11);
    out_format_table[SREC].data(32, b.data(), 0, 1);
  }
  out_format_table[SREC].end();
  // EXPECT_EXIT expects exit code 2, so reaching this exit(0) makes the case fail.
  exit(0);
}

TEST_F(SrecTest, WriteFailures) {
  modeltest::load_run r = load(chips_dsc);
  ASSERT_EQ(r.result, QOR_LOAD_OK);
  EXPECT_EXIT(chip_file_cut(false), ::testing::ExitedWithCode(2), "F421 \\(0\\): Error writing file c1.sre")
      << "srec-4.3";
  EXPECT_EQ(access("c1.sre", F_OK), 0) << "srec-4.3 without -e the file stays";
  EXPECT_EXIT(chip_file_cut(true), ::testing::ExitedWithCode(2), "F421 \\(0\\): Error writing file c1.sre")
      << "srec-4.4";
  EXPECT_EQ(access("c1.sre", F_OK), -1) << "srec-4.4 -e removes the chip file";
  EXPECT_EQ(access("out.sre", F_OK), -1) << "srec-4.4 and the output";
}

// The output is a link to /dev/full: the exit routine finds the write
// error. Standard output (where its line goes) is joined to standard error.
void output_to_full_device(bool remove) {
  // Standard output is joined to standard error, so EXPECT_EXIT, which matches standard error,
  // also sees the line written to standard output.
  dup2(2, 1);
  run_exit_set_streams(stderr, run_exit.listing_stream);
  if (remove) outset::option("e");
  outset::sub_options(SREC, "");
  run_set_out_stream(std::fopen(options.out_name, "w"));
  out_format_table[SREC].begin();
  outset::item_at(0x100);
  bytes_t b(64, 0x22);
  out_format_table[SREC].data(64, b.data(), 0, 1);
  out_format_table[SREC].end();
  locator_exit();
}

// The output is full.sre.
class SrecFullDevice : public TextWriter {
 protected:
  void SetUp() override {
    out_file = "full.sre";
    TextWriter::SetUp();
  }
};

TEST_F(SrecFullDevice, OutputOnAFullDevice) {
  // full.sre is a symbolic link, so the -e case can check that the link is removed while /dev/full
  // itself stays.
  ASSERT_EQ(symlink("/dev/full", "full.sre"), 0);
  EXPECT_EXIT(output_to_full_device(false), ::testing::ExitedWithCode(2), "Error writing file full.sre \n")
      << "srec-4.5";
  EXPECT_EQ(access("full.sre", F_OK), 0);
  EXPECT_EXIT(output_to_full_device(true), ::testing::ExitedWithCode(2), "Error writing file full.sre \n")
      << "srec-4.6";
  struct stat st;
  // lstat examines the link itself, so a failure here means the link is gone.
  EXPECT_NE(lstat("full.sre", &st), 0) << "srec-4.6 -e removes the link";
  EXPECT_EQ(access("/dev/full", F_OK), 0) << "srec-4.6 not the device";
}

}  // namespace
