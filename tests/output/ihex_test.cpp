// Intel hex output.
//   ihex-1.*: records: data, 04 when a file's upper address bits change, 05 on request, 01 last
//   ihex-2.*: sorted output: address order, records never joined, the start record before them
//   ihex-3.*: record size limit; chip files with their own upper bits and end record

#include <gtest/gtest.h>

#include "output/ihex.h"
#include "textrec_util.h"

namespace {

using namespace textrec_test;

// Format index that every sub_options, begin, data and end call below passes for Intel hex.
constexpr int IHEX = 3;
// Every expected text ends with this end-of-file record of type 01.
const std::string eof = ":00000001FF\n";

class IhexTest : public TextWriter {
 protected:
  // The writer's output is set to out.hex, the file that info and write_image read back.
  void SetUp() override {
    out_file = "out.hex";
    TextWriter::SetUp();
  }
  // Turns bytes into a string of the same raw bytes, to compare with what write_image returns.
  std::string bytes_text(const bytes_t &b) { return std::string(reinterpret_cast<const char *>(b.data()), b.size()); }
};

// Worked trace: 0xFFF0 plus 16 bytes ends at 0xFFFF. 0x10000 needs a 04 record with upper bits
// 0001. The 20 bytes at 0x1FFFC give one 16-byte record across 0x20000, then 04 0002 and 4 bytes
// at 0x000C. 0x2000 brings 04 0000 back. The start address 0x80000000 becomes the 05 record just
// before the end.
TEST_F(IhexTest, RecordsAndUpperAddressBits) {
  OUTSIDE_NEED("srec_info", "srecord");
  // b16 sets the record size to 16 bytes, as the 0x10-byte records show.
  outset::sub_options(IHEX, "b16s");
  set_start(0x80000000);
  begin(IHEX);
  data(IHEX, 0x1000, {1, 2, 3, 4});
  data(IHEX, 0xFFF0, ramp(0, 16));
  data(IHEX, 0x10000, {0xAA, 0xBB});
  data(IHEX, 0x1FFFC, ramp(0x40, 20));
  data(IHEX, 0x2000, {0x99});
  std::string text = end(IHEX);
  EXPECT_EQ(text, ":0410000001020304E2\n"                       // below 64 KB: no 04 first
                  ":10FFF000000102030405060708090A0B0C0D0E0F89\n"
                  ":020000040001F9\n"                           // the upper bits change
                  ":02000000AABB99\n"
                  ":10FFFC00404142434445464748494A4B4C4D4E4F7D\n"  // a record is not cut at 64 KB
                  ":020000040002F8\n"
                  ":04000C0050515253AA\n"
                  ":020000040000FA\n"                           // and back below
                  ":012000009946\n"
                  ":040000058000000077\n" +
                      eof)
      << "ihex-1.1";
  // The srec_info tool from the srecord package must accept the file.
  outside::result r = info("out.hex", true);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // 0xFFF0..0x10001 read back through the 04 record must match the first two data writes.
  EXPECT_EQ(write_image("out.hex", 0xFFF0, 0x10002, true), bytes_text(ramp(0, 16)) + bytes_text({0xAA, 0xBB}))
      << "ihex-1.2 the reader's image; later data at an address wins";
}

// The three chunks are contiguous from 0x10000 to 0x1002F, yet each stays its own 16-byte record;
// the 05 start record comes before all data.
TEST_F(IhexTest, SortedRecordsAreNeverJoined) {
  OUTSIDE_NEED("srec_info", "srecord");
  outset::sub_options(IHEX, "b16as");
  set_start(0x80000000);
  begin(IHEX);
  data(IHEX, 0x10020, ramp(0x20, 16));
  data(IHEX, 0x10010, ramp(0x10, 16));
  data(IHEX, 0x10000, ramp(0x00, 16));
  data(IHEX, 0x40, {0x77});
  std::string text = end(IHEX);
  EXPECT_EQ(text, ":040000058000000077\n"                       // before the sorted records
                  ":010040007748\n"
                  ":020000040001F9\n"
                  ":10000000000102030405060708090A0B0C0D0E0F78\n"
                  ":10001000101112131415161718191A1B1C1D1E1F68\n"
                  ":10002000202122232425262728292A2B2C2D2E2F58\n" +
                      eof)
      << "ihex-2.1 address order, one record per chunk";
  outside::result r = info("out.hex", true);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "ihex-2.2 in ascending order";
  EXPECT_EQ(write_image("out.hex", 0x10000, 0x10030, true), bytes_text(ramp(0, 48))) << "ihex-2.3";
}

// A requested size of 300 is cut to 255 with warning W100.
TEST_F(IhexTest, RecordSizeLimit) {
  outset::sub_options(IHEX, "b300");
  begin(IHEX);
  EXPECT_EQ(run.out_record_size, 255) << "ihex-3.1";
  EXPECT_EQ(squeezed(printed()), "qaven W100 (2): Maximum buffer size for Intel hex is 255 (Adjusted) ");
  // 256 bytes at 0 give one 255-byte record and one 1-byte record at 0xFF.
  data(IHEX, 0, bytes_t(256, 0x01));
  std::string text = end(IHEX);
  EXPECT_EQ(text.substr(0, 9), ":FF000000") << "ihex-3.2 a full record of 255 bytes";
  // Checksum: 01+00+FF+00+01 = 0x101, low byte 01, so the checksum is 0x100-0x01 = FF.
  EXPECT_EQ(text.substr(text.find('\n') + 1), ":0100FF0001FF\n" + eof);
}

// On bus b, c1 covers 0..0x1FFFF and c2 starts at 0x20000, so 0x20010 is c2's address 0x10 and
// 0x10010 needs c1's upper bits 0001.
TEST_F(IhexTest, ChipFiles) {
  OUTSIDE_NEED("srec_info", "srecord");
  modeltest::load_run r = load(R"(
cpu { space s { mau 8; map src = 0 size = 0x30000 dst = 0 bus = b; } }
memory { chips c1 mau = 8 size = 0x20000 attr = w; chips c2 mau = 8 size = 0x10000 attr = w;
         bus b { mau 8; mem addr = 0 chips = c1, c2; } }
software { layout { space s { block k { cluster k1; } } } }
)");
  ASSERT_EQ(r.result, QOR_LOAD_OK);
  outset::sub_options(IHEX, "ca");
  int32_t s = qor_space_index(qor_find_space("s"));
  begin(IHEX);
  data(IHEX, 0x20010, {0xC2}, s);
  data(IHEX, 0x10010, {0xC1}, s);
  data(IHEX, 0x00010, {0xC0}, s);
  // All data went to the chip files, so end returns no text for the main output.
  EXPECT_EQ(end(IHEX), "") << "ihex-3.3 the main file stays empty";
  EXPECT_EQ(read_file("c1.hex"), ":01001000C02F\n:020000040001F9\n:01001000C12E\n" + eof)
      << "ihex-3.4 sorted, with its own upper bits";
  EXPECT_EQ(read_file("c2.hex"), ":01001000C22D\n" + eof) << "ihex-3.4 chip address 0x10: no 04";
  for (const char *file : {"c1.hex", "c2.hex"}) {
    outside::result info1 = info(file, true);
    EXPECT_EQ(info1.exit_code, 0) << file << info1.err;
  }
}

}  // namespace
