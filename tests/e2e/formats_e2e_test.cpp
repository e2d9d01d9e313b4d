// One program located through the binary into QUOB 695 (-f0), S records
// (-f2), Intel hex (-f3) and ELF (-f4): each output holds the image worked
// out by hand, equal to the IEEE 695 output (-f1) of the same run, and the
// outside readers (srecord, binutils, elfutils) accept it.
//   formats-1.*: IEEE 695 and QUOB 695 images, both byte orders
//   formats-2.*: S records and Intel hex, unsorted and sorted, by hand and by srecord
//   formats-3.*: ELF headers, segments and contents; readelf, eu-readelf, eu-elflint,
//                objcopy's S records against the IEEE 695 image and the S-record file
//   formats-4.*: default output names; old files in the places of the output
//                and the map are replaced whole
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "e2e/formats_run.h"
#include "output/elf_read.h"

using e2e::strings;
using formats::image_t;

namespace {

class Formats : public ::testing::TestWithParam<char> {
 protected:
  // The run into one format, which must end without a message.
  void locate(const std::string &format, const std::string &output, const strings &more = {}) {
    r.locate(format, output, more);
    EXPECT_EQ(r.result.exit_code, 0) << "-f" << format;
    EXPECT_EQ(r.messages, strings{}) << "-f" << format;
  }
  // The IEEE 695 image of the same run, checked against the hand-worked one.
  image_t ieee_image() {
    locate("1", "run.abs");
    std::string error;
    image_t im = formats::decode_ieee(r.dir.at("run.abs"), &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(im, formats::located_image(GetParam()));
    return im;
  }
  formats::formats_run r{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(order, Formats, ::testing::Values('L', 'M'),
                         [](const auto &info) { return std::string(1, info.param); });

TEST_P(Formats, Ieee695ImageAndStartAsWorkedOut) {
  ieee_image();
  i695::module m = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("run.abs"))));
  EXPECT_TRUE(m.has_start) << "formats-1.1";
  EXPECT_EQ(m.start, formats::START) << "formats-1.1";
}

// QUOB 695 keeps the objects' bytes: no reversal for 'L' objects, the LR
// item in its LR record.
TEST_P(Formats, Quob695HoldsTheObjectsBytes) {
  image_t ieee = ieee_image();
  locate("0", "run.q");
  i695::module m = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("run.q"))));
  EXPECT_EQ(m.error, "") << "formats-1.2";
  EXPECT_EQ(m.image, formats::object_image()) << "formats-1.2";
  if (GetParam() == 'M') {
    EXPECT_EQ(m.image, ieee) << "formats-1.2";
  }
  EXPECT_TRUE(m.has_start);
  EXPECT_EQ(m.start, formats::START) << "formats-1.2";
}

// srec_info's verdict: exit 0; on standard error nothing but, for an
// unsorted file, the warning on the order of its records (wrapped by the
// reader over two lines).
void expect_accepted(const outside::result &info, bool sorted, const std::string &what) {
  EXPECT_EQ(info.exit_code, 0) << what << info.err;
  std::string err = std::regex_replace(info.err, std::regex("\\s+"), " ");
  const std::regex order(".*: warning: data records not in strictly ascending order \\(expected >= 0x[0-9A-F]+, got 0x[0-9A-F]+\\) ");
  if (!sorted && std::regex_match(err, order)) err.clear();
  EXPECT_EQ(err, "") << what;
}

struct text_case {
  const char *format;     // -f value
  const char *file;
  bool sorted;
  strings reader_format;  // srecord's format option
};

TEST_P(Formats, TextFormatsReadBySrecordAsTheIeeeImage) {
  image_t ieee = ieee_image();
  const text_case cases[] = {{"2", "run.sre", false, {}},
                             {"2a", "sorted.sre", true, {}},
                             {"3", "run.hex", false, {"-Intel"}},
                             {"3a", "sorted.hex", true, {"-Intel"}}};
  OUTSIDE_NEED("srec_info", "srecord");
  for (const text_case &c : cases) {
    SCOPED_TRACE(std::string("-f") + c.format);
    locate(c.format, c.file);
    strings info = {"srec_info", r.dir.at(c.file)};
    info.insert(info.end(), c.reader_format.begin(), c.reader_format.end());
    expect_accepted(outside::run(info, r.dir.path), c.sorted, "formats-2.1");
    EXPECT_EQ(formats::srec_image(r.dir.path, r.dir.at(c.file), ieee, c.reader_format), ieee) << "formats-2.2";
  }
}

// The whole files of 'L' objects, worked out by hand: records in arrival
// order (m1's items, then m2's), a gap ends a record, 4-byte addresses.
TEST(FormatsText, WholeFilesAsWorkedOut) {
  formats::formats_run r('L');
  r.locate("2", "run.sre");
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(e2e::read_file(r.dir.at("run.sre")),
            "S0120000547269436F7265206C6F6361746F7221\n"
            "S30D800000041716151413121110D2\n"
            "S30DD0000002A3A2A1A00400008016\n"
            "S3098000000023222120F0\n"
            "S307D0000000B1B0C7\n"
            "S7058000000278\n")
      << "formats-2.3";
  r.locate("2a", "sorted.sre");
  EXPECT_EQ(e2e::read_file(r.dir.at("sorted.sre")),
            "S0120000547269436F7265206C6F6361746F7221\n"
            "S3098000000023222120F0\n"
            "S30D800000041716151413121110D2\n"
            "S307D0000000B1B0C7\n"
            "S30DD0000002A3A2A1A00400008016\n"
            "S7058000000278\n")
      << "formats-2.4";
  r.locate("3s", "run.hex");
  EXPECT_EQ(e2e::read_file(r.dir.at("run.hex")),
            ":0200000480007A\n"
            ":08000400171615141312111058\n"
            ":02000004D0002A\n"
            ":08000200A3A2A1A004000080EC\n"
            ":0200000480007A\n"
            ":040000002322212076\n"
            ":02000004D0002A\n"
            ":02000000B1B09D\n"
            ":040000058000000275\n"
            ":00000001FF\n")
      << "formats-2.5";
}

// Sections of the run as the ELF file must give them: name, address, size.
struct elf_section_case {
  const char *name;
  int nth;
  uint32_t address, size, flags;
};

constexpr uint32_t SHF_WA = 3, SHF_AX = 6, PT_LOAD = 1, SHT_PROGBITS = 1;

TEST_P(Formats, ElfAsWorkedOutAndAsTheIeeeImage) {
  image_t ieee = ieee_image();
  locate("4", "run.elf");
  elfread::file f = elfread::read(e2e::read_file(r.dir.at("run.elf")));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.big, GetParam() == 'M') << "formats-3.1";
  EXPECT_EQ(f.type, 2) << "formats-3.1";
  EXPECT_EQ(f.machine, 44) << "formats-3.1";
  EXPECT_EQ(f.entry, formats::START) << "formats-3.1";
  // m2's sections are read last but located first; both modules number
  // theirs from 1, each keeps its own header.
  const elf_section_case sections[] = {{".text", 0, formats::M1_CODE, 8, SHF_AX},
                                       {".rodata", 0, formats::M1_DATA, 8, SHF_WA},
                                       {".text", 1, formats::M2_CODE, 4, SHF_AX},
                                       {".rodata", 1, formats::M2_DATA, 2, SHF_WA}};
  image_t contents;
  for (const elf_section_case &c : sections) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.nth));
    const elfread::section *s = f.find(c.name, c.nth);
    ASSERT_NE(s, nullptr) << "formats-3.2";
    EXPECT_EQ(s->type, SHT_PROGBITS) << "formats-3.2";
    EXPECT_EQ(s->addr, c.address) << "formats-3.2";
    EXPECT_EQ(s->size, c.size) << "formats-3.2";
    EXPECT_EQ(s->flags, c.flags) << "formats-3.2";
    std::string bytes = f.contents(*s);
    for (size_t i = 0; i < bytes.size(); i++) contents[s->addr + i] = static_cast<uint8_t>(bytes[i]);
    // One loadable segment over exactly the section.
    int loads = 0;
    for (const elfread::segment &g : f.segments)
      if (g.type == PT_LOAD && g.vaddr == c.address) {
        loads++;
        EXPECT_EQ(g.filesz, c.size) << "formats-3.3";
        EXPECT_EQ(g.memsz, c.size) << "formats-3.3";
        EXPECT_EQ(g.offset, s->offset) << "formats-3.3";
      }
    EXPECT_EQ(loads, 1) << "formats-3.3";
  }
  EXPECT_EQ(f.segments.size(), 4u) << "formats-3.3";
  EXPECT_EQ(contents, ieee) << "formats-3.4";
}

TEST_P(Formats, ElfAcceptedByTheOutsideReaders) {
  image_t ieee = ieee_image();
  locate("4", "run.elf");
  OUTSIDE_NEED("readelf", "binutils");
  outside::run_clean({"readelf", "-a", "-W", r.dir.at("run.elf")}, r.dir.path, "formats-3.5");
  OUTSIDE_NEED("eu-readelf", "elfutils");
  outside::run_clean({"eu-readelf", "-a", r.dir.at("run.elf")}, r.dir.path, "formats-3.6");
  // eu-elflint's one remark: data of writable sections named ".rodata", as
  // the section naming by type letters gives it.
  outside::result lint = outside::run({"eu-elflint", r.dir.at("run.elf")}, r.dir.path);
  const std::string rodata = "' has wrong flags: expected ALLOC and possibly MERGE|STRINGS, is WRITE|ALLOC\n";
  EXPECT_EQ(lint.out, "section [ 3] '.rodata" + rodata + "section [ 5] '.rodata" + rodata) << "formats-3.7";
  EXPECT_EQ(lint.err, "") << "formats-3.7";
  // objcopy's S records of the file hold the IEEE 695 image; srec_cmp finds
  // them equal to our own S-record file.
  OUTSIDE_NEED("objcopy", "binutils");
  outside::result copy = outside::run({"objcopy", "-O", "srec", r.dir.at("run.elf"), r.dir.at("elf.sre")}, r.dir.path);
  EXPECT_EQ(copy.exit_code, 0) << copy.err;
  OUTSIDE_NEED("srec_cat", "srecord");
  EXPECT_EQ(formats::srec_image(r.dir.path, r.dir.at("elf.sre"), ieee), ieee) << "formats-3.8";
  locate("2a", "sorted.sre");
  outside::result cmp = outside::run({"srec_cmp", r.dir.at("sorted.sre"), r.dir.at("elf.sre")}, r.dir.path);
  EXPECT_EQ(cmp.exit_code, 0) << "formats-3.9 " << cmp.err;
}

// Without -o each format's output takes the default name of its column.
TEST(FormatsNames, DefaultOutputNames) {
  const std::pair<const char *, const char *> cases[] = {
      {"0", "a.abs"}, {"2", "a.sre"}, {"3", "a.hex"}, {"4", "a.elf"}};
  for (const auto &[format, name] : cases) {
    formats::formats_run r;
    r.run({"-f" + std::string(format), "-d", "t.dsc", "m1.out", "m2.out"});
    EXPECT_EQ(r.result.exit_code, 0) << format;
    EXPECT_TRUE(e2e::file_exists(r.dir.at(name))) << "formats-4.1 -f" << format;
  }
}

// Old files of 40 MB, sparse but for their first bytes, where the run writes
// its output and its map: what the run leaves is what it leaves in a folder
// without them. The IEEE 695 writer goes back to fill in its part pointers;
// its header's date may differ, so its image and length are compared.
TEST(FormatsNames, OldOutputAndMapAreReplacedWhole) {
  formats::formats_run fresh, over;
  for (const char *name : {"run.sre", "run.map", "run.abs"}) {
    over.write(name, "an old file");
    ASSERT_EQ(truncate(over.dir.at(name).c_str(), off_t{40} << 20), 0);
  }
  for (formats::formats_run *r : {&fresh, &over}) {
    r->locate("2", "run.sre", {"-M"});
    EXPECT_EQ(r->result.exit_code, 0);
  }
  ASSERT_NE(e2e::read_file(fresh.dir.at("run.map")), "");
  for (const char *name : {"run.sre", "run.map"})
    EXPECT_EQ(e2e::read_file(over.dir.at(name)), e2e::read_file(fresh.dir.at(name))) << "formats-4.2 " << name;
  for (formats::formats_run *r : {&fresh, &over}) {
    r->locate("1", "run.abs");
    EXPECT_EQ(r->result.exit_code, 0);
  }
  std::string error;
  EXPECT_EQ(formats::decode_ieee(over.dir.at("run.abs"), &error), formats::decode_ieee(fresh.dir.at("run.abs"), &error))
      << "formats-4.2 run.abs";
  EXPECT_EQ(error, "");
  EXPECT_EQ(e2e::read_file(over.dir.at("run.abs")).size(), e2e::read_file(fresh.dir.at("run.abs")).size());
}

}  // namespace
