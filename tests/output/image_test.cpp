// Output image layer.
//   image-1.*: streams: records cut at the record size and at gaps, MAU rounding, flush and close
//   image-2.*: items: byte order, widening, narrowing with its address, ROM copies, no section
//   image-3.*: chip output: ranges cut at chip ends, parallel lanes, file names, F400, -e removal

#include "driver/run_reset.h"
#include "output/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "description/qor_model_util.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "output/fmt.h"
#include "output/out_settings.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "sections/mufom_act.h"
#include "sections/qd_sect.h"
#include "support/strbuf.h"

namespace {

using bytes_t = std::vector<uint8_t>;

std::string hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

/* ---- A recording format ---- */

// Each call of the record call-back as "<file> <start>:<bytes>", or
// "<file> <start>:end" for the end of a stream.
std::vector<std::string> records;
std::vector<std::pair<FILE *, std::string>> file_names;

std::string name_of(FILE *f) {
  for (auto &[file, name] : file_names)
    if (file == f) return name;
  return "?";
}

void record(uint32_t start, STRBUF *bytes, void *type, FILE *file) {
  char head[64];
  std::snprintf(head, sizeof head, "%s %X:", name_of(file).c_str(), start);
  std::string line = head;
  line += bytes ? hex(reinterpret_cast<uint8_t *>(bytes->begin), strbuf_length(bytes)) : "end";
  if (type) line += std::string(" ") + static_cast<const char *>(type);
  records.push_back(line);
}

// Writes the records into the file itself, so chip files can be read back.
void write_to_file(uint32_t start, STRBUF *bytes, void *, FILE *file) {
  if (bytes) std::fprintf(file, "%X:%s\n", start, hex(reinterpret_cast<uint8_t *>(bytes->begin), strbuf_length(bytes)).c_str());
  else std::fprintf(file, "end\n");
}

class ImageStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    modeltest::fresh();   // no description: the stream keeps the MAU it was opened with
    records.clear();
    file_names = {{stdout, "main"}};
  }
  void TearDown() override { run_reset(); }
  void write(uint32_t address, const bytes_t &b, uint32_t count, const char *type = nullptr) {
    image_write_data(address, 0, b.data(), count, const_cast<char *>(type));
  }
};

TEST_F(ImageStreams, RecordsAreCutAtTheSizeAndAtGaps) {
  image_open(8, 4, IMAGE_MAIN, stdout, "w", record);
  write(0x100, {1, 2, 3, 4, 5}, 5, "d");
  EXPECT_EQ(records, (std::vector<std::string>{"main 100:01020304 d"})) << "image-1.1 one full record, 1 pending";
  write(0x105, {6}, 1, "d");
  EXPECT_EQ(records.size(), 1u) << "image-1.2 the next address continues the pending record";
  write(0x200, {7, 8}, 2, "e");
  write(0x202, {9, 10}, 2, "e");
  EXPECT_EQ(records, (std::vector<std::string>{"main 100:01020304 d", "main 104:0506 e", "main 200:0708090A e"}))
      << "image-1.3 a gap flushes the pending bytes first; the type is the last one given";
  image_flush_all();
  image_flush_all();
  image_close(const_cast<char *>("t"));
  EXPECT_EQ(records, (std::vector<std::string>{"main 100:01020304 d", "main 104:0506 e", "main 200:0708090A e",
                                               "main 204: e", "main 204: e", "main 204:end t"}))
      << "image-1.4 the main stream is flushed also when empty; the end comes with the close's type";
}

TEST_F(ImageStreams, RecordSizesAreWholeMaus) {
  struct size_case {
    uint32_t mau, asked;
    bytes_t data;
    uint32_t count;
    std::vector<std::string> want;
  };
  const size_case cases[] = {
      // 3 becomes 2, 1 becomes 2; the flush of the emptied stream comes last
      {16, 3, {0xA1, 0xA2, 0xB1, 0xB2}, 2, {"main 10:A1A2", "main 11:B1B2", "main 12:"}},
      {16, 1, {0xA1, 0xA2, 0xB1, 0xB2}, 2, {"main 10:A1A2", "main 11:B1B2", "main 12:"}},
      {16, 5, {0xA1, 0xA2, 0xB1, 0xB2, 0xC1, 0xC2}, 3, {"main 10:A1A2B1B2", "main 12:C1C2"}},
      {8, 1, {0xA1, 0xA2}, 2, {"main 10:A1", "main 11:A2", "main 12:"}},
  };
  for (const size_case &c : cases) {
    records.clear();
    image_open(c.mau, c.asked, IMAGE_MAIN, stdout, "w", record);
    write(0x10, c.data, c.count);
    image_flush_all();
    EXPECT_EQ(records, c.want) << "image-1.5 MAU " << c.mau << " record size " << c.asked;
    run_reset();
  }
}

TEST_F(ImageStreams, ARecordEndingAtTheTopOfTheSpace) {
  image_open(8, 32, IMAGE_MAIN, stdout, "w", record);
  write(0xFFFFFFF8, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}, 8);
  write(0, {0xA8, 0xA9}, 2);
  image_flush_all();
  EXPECT_EQ(records, (std::vector<std::string>{"main FFFFFFF8:A0A1A2A3A4A5A6A7", "main 0:A8A9"}))
      << "image-1.6 data at 0 does not continue a record that ends at 2^32";
}

/* ---- Items ---- */

struct item {
  std::string bytes;
  uint32_t out, flag;
  uint32_t address;
  int32_t space;
  uint32_t cur_sect;
};
std::vector<item> items;

void capture(uint32_t length, uint8_t *bytes, uint32_t out_index, uint32_t flag) {
  items.push_back({hex(bytes, length), out_index, flag, i3e_num_get_ulong(&image.out_cur_address), image.image_space_index,
                   mufom_act.cur_sect_index});
}

// Formats of the test's own whose data operation records each item: one
// that reverses little-endian data, as IEEE 695 and every format but QUOB
// 695 do, and one that keeps the objects' byte order, as QUOB 695 does.
out_format recording_format(bool keeps_byte_order) {
  out_format f = {};
  f.data = capture;
  f.keeps_byte_order = keeps_byte_order;
  return f;
}
const out_format reversing = recording_format(false), keeping = recording_format(true);

// A load module of the current file with hand-made sections: each bound to a
// statement in a space of its own MAU, output sections with P variables;
// the items go to the recording format that reverses little-endian data
// until a test switches to the one that keeps the objects' order.
class ImageItems : public ::testing::Test {
 protected:
  void SetUp() override {
    modeltest::fresh();
    items.clear();
    module = qor_new_loadmod();
    module->client = &client;
    file.loadmod = module;
    file_rec_set_current(&file);
    sect_clear_index_map();
    run_set_units(8, 1, 'L');
    mufom_act_set_copy_offset(qor_num_of(0));
  }
  void TearDown() override {
    for (sect *s : made) {
      qor_free_section(s->descr);
      sect_free(s);
    }
    for (qor_space *sp : spaces) qor_free_space(sp);
    module->client = nullptr;
    qor_free_loadmod(module);
    run_reset();
  }
  qor_space *space(uint16_t index, uint16_t mau) {
    qor_space *sp = qor_new_space();
    sp->index = index;
    sp->mau = mau;
    spaces.push_back(sp);
    return sp;
  }
  // A section of the module; on the list's head, so the newest comes first.
  sect *add(int16_t index, uint16_t mau, qor_space *in, bool on_list = true) {
    sect *s = sect_new(1);
    s->index = index;
    s->mau = mau;
    s->descr = qor_new_section();
    s->descr->space = in;
    if (on_list) {
      s->next = client.sections;
      client.sections = s;
    }
    made.push_back(s);
    return s;
  }
  void set_p(uint32_t out, uint32_t value) {
    int status;
    MUFOM *p = i3e_var_define('P', out, nullptr, &status);
    i3e_expr_free(p->user);
    p->user = i3e_expr_new();
    p->user->num = qor_num_of(value);
  }
  void emit(uint32_t in, uint32_t out, bytes_t b, uint32_t flag) {
    bytes_t before = b;
    image_emit_section_data(static_cast<uint32_t>(b.size()), b.data(), in, out, flag, *format);
    EXPECT_EQ(b, before) << "the caller's bytes stay as they are";
  }
  const out_format *format = &reversing;
  file_rec file{};
  loadmod_udata client{};
  qor_loadmod *module = nullptr;
  std::vector<sect *> made;
  std::vector<qor_space *> spaces;
};

TEST_F(ImageItems, ByteOrderOfLittleEndianObjects) {
  add(1, 8, space(2, 8));
  set_p(5, 0x1000);
  emit(1, 5, {0x12, 0x34, 0x56, 0x78}, 0);
  emit(1, 5, {0x01, 0x02, 0x03, 0x04}, 1);
  format = &keeping;
  emit(1, 5, {0x12, 0x34, 0x56, 0x78}, 0);
  run_set_units(8, 1, 'B');
  format = &reversing;
  emit(1, 5, {0x12, 0x34, 0x56, 0x78}, 0);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].bytes, "78563412") << "image-2.1 an LR value reversed for IEEE 695";
  EXPECT_EQ(items[1].bytes, "04030201") << "image-2.2 LD data reversed as a whole item too";
  EXPECT_EQ(items[1].flag, 1u) << "image-2.2 the flag passes unchanged";
  EXPECT_EQ(items[2].bytes, "12345678") << "image-2.3 QUOB 695 keeps the objects' order";
  EXPECT_EQ(items[3].bytes, "12345678") << "image-2.4 big-endian objects are never reversed";
  for (const item &i : items) {
    EXPECT_EQ(i.address, 0x1000u) << "image-2.5 the output section's P";
    EXPECT_EQ(i.space, 2) << "image-2.5 the space of the section's statement";
    EXPECT_EQ(i.out, 5u);
    EXPECT_EQ(i.cur_sect, 1u);
  }
}

// Units of 16 bits in a space of 16-bit units: the item's units come in
// reverse order, each unit's bytes as they were; a byte after the last whole
// unit keeps its place; an empty item is handed on empty.
TEST_F(ImageItems, WideUnitsAreReversedWhole) {
  add(3, 16, space(4, 16));
  set_p(6, 0x80);
  emit(3, 6, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 1);
  emit(3, 6, {0x11, 0x22, 0x33, 0x44, 0x55}, 1);
  emit(3, 6, {0x11}, 1);
  emit(3, 6, {}, 1);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].bytes, "556633441122") << "image-2.15 three units in reverse order";
  EXPECT_EQ(items[1].bytes, "3344112255") << "image-2.15 the trailing byte stays last";
  EXPECT_EQ(items[2].bytes, "11") << "image-2.15 no whole unit: the byte as it was";
  EXPECT_EQ(items[3].bytes, "") << "image-2.15 an empty item stays empty";
}

TEST_F(ImageItems, WideningAndNarrowing) {
  add(1, 8, space(1, 16));
  add(2, 16, space(2, 8));
  set_p(3, 0x40);
  run_set_units(8, 1, 'B');
  emit(1, 3, {0xAA, 0xBB}, 1);
  run_set_units(8, 1, 'L');
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, "AA00BB00") << "image-2.6 each 8-bit MAU padded to 16 bits";
  EXPECT_EQ(items[0].address, 0x40u) << "image-2.6 the address stays";

  // 16-bit section units in an 8-bit space: reversed as units of 16 bits,
  // then the bytes inside each unit.
  set_p(4, 0x100);
  emit(2, 4, {0x11, 0x22, 0x33, 0x44}, 1);
  set_p(4, 0x102);   // continues the previous item in section units
  emit(2, 4, {0x55, 0x66}, 1);
  set_p(4, 0x300);
  emit(2, 4, {0x77, 0x88}, 1);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].bytes, "44332211") << "image-2.7";
  EXPECT_EQ(items[1].address, 0x100u) << "image-2.7 a new start sets both ends";
  EXPECT_EQ(items[2].address, 0x104u) << "image-2.8 the continuation goes on in space units";
  EXPECT_EQ(items[2].bytes, "6655");
  EXPECT_EQ(items[3].address, 0x300u) << "image-2.9 any other address starts again";
  format = &keeping;
  emit(2, 4, {0x11, 0x22, 0x33, 0x44}, 1);
  EXPECT_EQ(items.back().bytes, "11223344") << "image-2.10 QUOB 695 reverses neither";

  // An item whose section units end at 2^32: one at 0 does not continue it.
  set_p(4, 0xFFFFFFFE);
  emit(2, 4, {0x11, 0x22, 0x33, 0x44}, 1);
  set_p(4, 0);
  emit(2, 4, {0x55, 0x66}, 1);
  EXPECT_EQ(items[items.size() - 2].address, 0xFFFFFFFEu);
  EXPECT_EQ(items.back().address, 0u) << "image-2.14 an item at 0 after one that ends at the top starts again";
}

TEST_F(ImageItems, RomCopiesAndItemsWithoutSection) {
  sect *s = add(1, 8, space(1, 8));
  sect *copy = add(7, 8, space(3, 8), false);
  s->rom_copy = copy;
  sect *bits = add(2, 1, space(4, 16));
  bits->rom_copy = copy;   // one-bit sections are never copy items
  sect_index_map_set(7, 9);   // the copy's output section
  set_p(5, 0x2000);
  mufom_act_set_copy_offset(qor_num_of(0x800));
  emit(1, 5, {0x01, 0x02}, 1);
  emit(2, 5, {0x03}, 1);
  mufom_act_set_copy_offset(qor_num_of(0));
  emit(30, 6, {0x04, 0x05}, 0);   // no record of index 30; output section 6 has no P
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].out, 9u) << "image-2.11 a copy item goes to the copy's output section";
  EXPECT_EQ(items[0].space, 3) << "image-2.11 in the copy's space";
  EXPECT_EQ(items[0].address, 0x2800u) << "image-2.11 at P plus the distance to the copy";
  EXPECT_EQ(items[1].out, 5u) << "image-2.12 a one-bit section stays in its own output section";
  EXPECT_EQ(items[1].space, 4);
  EXPECT_EQ(items[1].bytes, "03") << "image-2.12 its space MAU is its own (8 bits): no widening";
  EXPECT_EQ(items[2].space, 6) << "image-2.13 without a record the output section index is the space";
  EXPECT_EQ(items[2].address, 0u) << "image-2.13 no P: address 0";
  EXPECT_EQ(items[2].bytes, "0504") << "image-2.13 reversed in the objects' MAU";
  EXPECT_EQ(items[2].cur_sect, 30u);
}

/* ---- Chip output ---- */

// Space s (8 bits) on two chips in a serial chain, its second mapping
// beginning inside c1; space w (16 bits) on a parallel row of two 8-bit chips.
const char *chip_dsc = R"(
cpu {
  space s { mau 8; map src = 0 size = 0x80 dst = 0 bus = b; map src = 0x1080 size = 0x100 dst = 0x80 bus = b; }
  space w { mau 16; map src = 0 size = 0x100 dst = 0 bus = v; }
}
memory {
  chips c1, c2 mau = 8 size = 0x100 attr = w;
  chips p1, p2 mau = 8 size = 0x100 attr = w;
  bus b { mau 8; mem addr = 0 chips = c1, c2; }
  bus v { mau 16; mem addr = 0 chips = p1 | p2; }
}
software { layout { space s { block k { cluster k1; } } } }
)";

std::string read_file(const std::string &name) {
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ImageChips : public ::testing::Test {
 protected:
  virtual const char *description() const { return chip_dsc; }
  void SetUp() override {
    modeltest::load_run r = modeltest::load(description());
    ASSERT_EQ(r.result, QOR_LOAD_OK) << (r.msgs.empty() ? "" : r.msgs.front());
    if (!getcwd(here, sizeof here)) here[0] = 0;
    ASSERT_EQ(chdir(dir.dir.c_str()), 0);
  }
  void TearDown() override {
    run_reset();
    if (chdir(here) != 0) ADD_FAILURE() << "chdir back";
  }
  uint16_t index_of(const char *space) { return qor_space_index(qor_find_space(space)); }
  cpptest::scratch dir;
  char here[4096];
};

TEST_F(ImageChips, DataIsSplitAtChipEndsAndOverLanes) {
  outset::option("oout/prog.hex");
  image_open(8, 16, IMAGE_CHIPS, nullptr, "w", write_to_file);
  bytes_t ramp(0x10);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<uint8_t>(0xA0 + i);
  // 0x10F8..0x1107 lies in c1 up to its end (chip 0xF8..0xFF), then in c2 from 0.
  image_write_data(0x10F8, index_of("s"), ramp.data(), 0x10, nullptr);
  image_write_data(0x7E, index_of("s"), ramp.data(), 4, nullptr);   // 0x80, 0x81 lie in no chip
  bytes_t units = {0xAA, 0xBB, 0xCC, 0xDD};
  image_write_data(0x10, index_of("w"), units.data(), 2, nullptr);
  image_flush_all();
  image_close(nullptr);
  EXPECT_EQ(read_file("c1.hex"), "F8:A0A1A2A3A4A5A6A7\n7E:A0A1\nend\n")
      << "image-3.1 the first range of a mapping inside a chip ends at the chip's end";
  EXPECT_EQ(read_file("c2.hex"), "0:A8A9AAABACADAEAF\nend\n") << "image-3.2 the rest goes to the next chip at 0";
  EXPECT_EQ(read_file("p1.hex"), "10:AACC\nend\n") << "image-3.3 the first byte of every 16-bit unit";
  EXPECT_EQ(read_file("p2.hex"), "10:BBDD\nend\n") << "image-3.3 the second byte, at the same chip address";
  EXPECT_EQ(access("out/c1.hex", F_OK), -1) << "image-3.4 chip files are made in the current directory";
}

// Space s: its top 0x100 units, up to 2^32, on chip hi; 0x100 from 0 on chip lo.
const char *top_chip_dsc = R"(
cpu { space s { mau 8; map src = 0 size = 0x100 dst = 0x100 bus = b; map src = 0xFFFFFF00 size = 0x100 dst = 0 bus = b; } }
memory {
  chips hi, lo mau = 8 size = 0x100 attr = w;
  bus b { mau 8; mem addr = 0 chips = hi; mem addr = 0x100 chips = lo; }
}
software { layout { space s { block k { cluster k1; } } } }
)";

class ImageChipsAtTheTop : public ImageChips {
 protected:
  const char *description() const override { return top_chip_dsc; }
};

TEST_F(ImageChipsAtTheTop, TheRangeThatEndsAtTheTopHoldsItsData) {
  outset::option("oprog.hex");
  image_open(8, 16, IMAGE_CHIPS, nullptr, "w", write_to_file);
  bytes_t b = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  image_write_data(0xFFFFFFF8, index_of("s"), b.data(), 8, nullptr);
  image_write_data(0, index_of("s"), b.data(), 2, nullptr);
  image_flush_all();
  image_close(nullptr);
  EXPECT_EQ(read_file("hi.hex"), "F8:A0A1A2A3A4A5A6A7\nend\n") << "image-3.8 the last bytes below 2^32 reach their chip";
  EXPECT_EQ(read_file("lo.hex"), "0:A0A1\nend\n");
}

TEST_F(ImageChips, ChipFileNames) {
  struct name_case {
    const char *output, *chip_file;
  };
  const name_case cases[] = {{"out.hex", "c1.hex"}, {"prog", "c1.abs"}, {"build.d/prog", "c1.abs"},
                             {"a.b/x.sre", "c1.sre"}};
  for (const name_case &c : cases) {
    outset::option(std::string("o") + c.output);
    FILE *main = std::tmpfile();
    image_open(8, 16, IMAGE_MAIN_AND_CHIPS, main, "w", write_to_file);
    uint8_t b = 1;
    image_write_data(0, index_of("s"), &b, 1, nullptr);
    image_flush_all();
    image_close(nullptr);
    EXPECT_EQ(read_file(c.chip_file), "0:01\nend\n") << "image-3.5 output " << c.output;
    std::fclose(main);
    std::remove(c.chip_file);
    TearDown();  // a new run for the next output name
    SetUp();
  }
}

// Bodies of the death tests: messages to standard error.
void chip_file_is_the_output() {
  run_exit_set_streams(stderr, run_exit.listing_stream);
  run_exit_set_prog_name("qaven");
  outset::option("o./c1.hex");
  std::fclose(std::fopen("c1.hex", "w"));
  image_open(8, 16, IMAGE_CHIPS, nullptr, "w", write_to_file);
  uint8_t b = 1;
  image_write_data(0, qor_space_index(qor_find_space("s")), &b, 1, nullptr);
  exit(0);
}

// A failed run with -e after the chip files were closed removes them.
void failed_run_after_close() {
  run_exit_set_streams(stderr, run_exit.listing_stream);
  run_exit_set_prog_name("qaven");
  outset::option("e");
  outset::option("oout.hex");
  image_open(8, 16, IMAGE_CHIPS, nullptr, "w", write_to_file);
  uint8_t b = 1;
  image_write_data(0x1080, qor_space_index(qor_find_space("s")), &b, 1, nullptr);
  image_write_data(0x1100, qor_space_index(qor_find_space("s")), &b, 1, nullptr);
  image_flush_all();
  image_close(nullptr);
  if (access("c1.hex", F_OK) != 0 || access("c2.hex", F_OK) != 0) exit(5);
  msg_print(MSG_F401, "late");
}

TEST_F(ImageChips, FailuresOfChipFiles) {
  EXPECT_EXIT(chip_file_is_the_output(), ::testing::ExitedWithCode(2), "F400 \\(0\\): Cannot create file c1.hex")
      << "image-3.6 never a second stream on the output file";
  EXPECT_EQ(read_file("c1.hex"), "") << "image-3.6 the output file is not written";
  EXPECT_EXIT(failed_run_after_close(), ::testing::ExitedWithCode(2), "F401")
      << "image-3.7";
  EXPECT_EQ(access("c1.hex", F_OK), -1) << "image-3.7 -e removes a closed chip file";
  EXPECT_EQ(access("c2.hex", F_OK), -1) << "image-3.7";
}

} // namespace
