// The object library's section table.
//   SectLetters.*  section-type letters to flag words and alignment
//   SectTable.*    define, find, numbering from 1, redefinition status, free, the
//                  record size and section-made hook a client installs
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "ieee695/i3e_var.h"
#include "i3e_all1_util.h"

namespace {

// The table is reset before lib_init and again after each test, so every test starts with section
// count 1 and no installed hooks.
class SectTable : public testing::Test {
protected:
  void SetUp() override {
    run_reset();
    lib_init();
  }
  void TearDown() override { run_reset(); }
};

// A type-letter string with the three flag words and the alignment that defining a section with it
// must give.
struct letters_case {
  const char *letters;
  u16 flags1, flags2, flags3, alignment;
};

// Worked case: "3R" shows that R alone is 0x02, so the 0x03 of "WRY2" is W's 0x01 plus R's, and Y2
// adds only alignment 2. "Y70000" gives 0xFFFF, the largest u16, as its alignment.
const letters_case letters_cases[] = {
    {"AXR", 0x16, 0, 0, 0},
    {"axr", 0x16, 0, 0, 0}, // lower case counts as upper case
    {"WRY2", 0x03, 0, 0, 2},
    {"Y1", 0x08, 0, 0, 1},
    {"Z", 0x08, 0, 0, 1},
    {"BDFGIJ", 0x7E0, 0, 0, 0},
    {"CEMUSOQ", 0, 0x7F, 0, 0},
    {"NP", 0, 0, 0x03, 0},
    {"HKLTV", 0, 0, 0, 0},
    {"Y12A", 0x10, 0, 0, 12}, // the digits after Y are its number
    {"3R", 0x02, 0, 0, 0},    // other digits are passed over
    {"Y", 0, 0, 0, 0},        // Y without digits does nothing
    {"R!@_ ", 0x02, 0, 0, 0}, // nor do characters that are not letters
    {"Y70000", 0, 0, 0, 0xFFFF},
};

// Every case gets its own name, so each define makes a new section and reports status 1.
TEST_F(SectTable, LettersToFlags) {
  int n = 0;
  for (const letters_case &c : letters_cases) {
    char name[32];
    std::snprintf(name, sizeof name, "letters_%d", n++);
    int status = -1;
    I3E_SECTION *s = i3e_sect_get(i3e_sect_define(name, c.letters, &status));
    ASSERT_NE(s, nullptr) << c.letters;
    EXPECT_EQ(status, 1) << c.letters;
    EXPECT_EQ(s->type_flags1, c.flags1) << c.letters;
    EXPECT_EQ(s->type_flags2, c.flags2) << c.letters;
    EXPECT_EQ(s->type_flags3, c.flags3) << c.letters;
    EXPECT_EQ(s->alignment, c.alignment) << c.letters;
  }
}

// With no sections the count is already 1. Indexes start at 1, so the count is one more than the
// last index, and index 0 or an index at the count gives null.
TEST_F(SectTable, FirstSectionAndItsDefaults) {
  EXPECT_EQ(i3e_sect_count(), 1u);
  char name[] = "code";
  int status;
  EXPECT_EQ(i3e_sect_define(name, "XR", &status), 1);
  EXPECT_EQ(i3e_sect_count(), 2u);
  EXPECT_EQ(i3e_sect_get(0), nullptr);
  EXPECT_EQ(i3e_sect_get(2), nullptr);
  I3E_SECTION *s = i3e_sect_get(1);
  ASSERT_NE(s, nullptr);
  // The section keeps its own copy of the name, so changing the caller's buffer afterwards leaves
  // "code" intact.
  EXPECT_NE(s->name, name); // a copy
  name[0] = 'k';
  EXPECT_STREQ(s->name, "code");
  EXPECT_EQ(s->index, 1);
  EXPECT_EQ(s->page_size, 0u);
  EXPECT_EQ(s->boundary, 1u);
  EXPECT_EQ(s->sa_extra, 0u);
  EXPECT_EQ(s->mau_bits, 0);
  EXPECT_EQ(i3e_sect_find("code"), 1);
  EXPECT_EQ(i3e_sect_find("Code"), 0);
}

// Redefinition returns the same index. Status is 0 when the letters give the same flags in any
// order, or when no letters are given. It is 2 when the letters differ, "" included. The flags of
// the first definition are kept.
TEST_F(SectTable, RedefinitionStatus) {
  int status;
  EXPECT_EQ(i3e_sect_define("data", "WR", &status), 1);
  EXPECT_EQ(status, 1);
  struct {
    const char *letters;
    int status;
  } again[] = {{"WR", 0}, {"RW", 0}, {"WRZ", 2}, {"R", 2}, {nullptr, 0}, {"", 2}};
  for (auto &a : again) {
    EXPECT_EQ(i3e_sect_define("data", a.letters, &status), 1);
    EXPECT_EQ(status, a.status) << (a.letters ? a.letters : "(none)");
  }
  EXPECT_EQ(i3e_sect_get(1)->type_flags1, 0x03); // the first definition stays
  EXPECT_EQ(i3e_sect_count(), 2u);
  EXPECT_EQ(i3e_sect_define("data", "WR", nullptr), 1); // no status wanted
}

// A nameless define always makes a new section, 1 and then 2, each with status 1; such sections
// cannot be found, not even by "".
TEST_F(SectTable, NamelessSectionsAreNeverFound) {
  int status;
  EXPECT_EQ(i3e_sect_define(nullptr, "R", &status), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(i3e_sect_define(nullptr, "R", &status), 2);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(i3e_sect_get(2)->name, nullptr);
  EXPECT_EQ(i3e_sect_find(""), 0);
  EXPECT_EQ(i3e_sect_define("named", nullptr, &status), 3);
}

// 300 definitions, and each section's find and its stored index both equal its place in definition
// order.
TEST_F(SectTable, ManySectionsKeepTheirIndexes) {
  char name[32];
  for (int i = 1; i <= 300; i++) { // past the table's first capacity and every bucket
    std::snprintf(name, sizeof name, ".sect_%d", i);
    EXPECT_EQ(i3e_sect_define(name, "R", nullptr), i);
  }
  for (int i = 1; i <= 300; i++) {
    std::snprintf(name, sizeof name, ".sect_%d", i);
    EXPECT_EQ(i3e_sect_find(name), i) << name;
    EXPECT_EQ(i3e_sect_get(static_cast<u32>(i))->index, i);
  }
  EXPECT_EQ(i3e_sect_count(), 301u);
}

// Each index passed to the section-made hook, in order.
std::vector<u16> made_indexes;
void note_made(u16 index) { made_indexes.push_back(index); }

TEST_F(SectTable, ClientRecordSizeAndMadeHook) {
  // A client keeps 16 bytes of its own after each record: they come zeroed.
  made_indexes.clear();
  constexpr u32 extra = 16;
  // The record size passed here includes 16 client bytes after I3E_SECTION. The hook runs only for
  // sections that are made, nameless ones included, and never for a section that is found.
  i3e_sect_set_hooks(sizeof(I3E_SECTION) + extra, note_made, nullptr);
  int status = -1;
  EXPECT_EQ(i3e_sect_define("text", "XR", &status), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(i3e_sect_define("text", "XR", &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(i3e_sect_define("data", "WR", &status), 2);
  EXPECT_EQ(i3e_sect_define(nullptr, "R", &status), 3);
  EXPECT_EQ(made_indexes, (std::vector<u16>{1, 2, 3})) << "found sections call no hook";
  for (u32 i = 1; i <= 3; i++) {
    unsigned char *own = reinterpret_cast<unsigned char *>(i3e_sect_get(i)) + sizeof(I3E_SECTION);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(own), extra), std::string(extra, '\0')) << i;
    // Writing all 16 bytes shows, under an address-checked run, that they lie inside each record.
    std::memset(own, 0xA5, extra);
  }
  i3e_sect_free_all();
  made_indexes.clear();
  // The var reset drops the installed hook, so the next define calls nothing.
  i3e_var_reset();
  EXPECT_EQ(i3e_sect_define("text", "XR", nullptr), 1);
  EXPECT_EQ(made_indexes, std::vector<u16>{}) << "a reset removes the hook";
}

// free_all empties the table and brings the count back to 1, so the next section made is numbered
// 1 again.
TEST_F(SectTable, FreeAllStartsAgainFromOne) {
  i3e_sect_define("one", "R", nullptr);
  i3e_sect_define("two", "R", nullptr);
  i3e_sect_free_all();
  EXPECT_EQ(i3e_sect_count(), 1u);
  EXPECT_EQ(i3e_sect_find("one"), 0);
  EXPECT_EQ(i3e_sect_get(1), nullptr);
  EXPECT_EQ(i3e_sect_define("two", "R", nullptr), 1);
}

// "table@module" (type O) is found by the part after '@'. "text@x" (type J) is found by a name
// that starts with the part before '@': "textual" matches but "tex" does not. "plain@q" (type R)
// is found only by its whole name.
TEST_F(SectTable, UnlinkAndQualifiedLookup) {
  u16 own = i3e_sect_define("table@module", "O", nullptr);
  u16 prefix = i3e_sect_define("text@x", "J", nullptr);
  u16 plain = i3e_sect_define("plain@q", "R", nullptr);
  EXPECT_EQ(i3e_sect_find_qualified("module"), own);
  EXPECT_EQ(i3e_sect_find_qualified("textual"), prefix);
  EXPECT_EQ(i3e_sect_find_qualified("q"), 0);
  EXPECT_EQ(i3e_sect_find_qualified("plain@q"), plain);
  EXPECT_EQ(i3e_sect_find_qualified("tex"), 0);
  // unlink takes the section out of name lookup but leaves it at its index; a second unlink of the
  // same name finds nothing.
  I3E_SECTION *s = i3e_sect_unlink("plain@q");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->index, plain);
  EXPECT_EQ(i3e_sect_find("plain@q"), 0);
  EXPECT_EQ(i3e_sect_get(plain), s); // still in the table
  EXPECT_EQ(i3e_sect_unlink("plain@q"), nullptr);
}

} // namespace
