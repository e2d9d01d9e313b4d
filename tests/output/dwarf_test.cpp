// DWARF version 1 from hand-built debug trees, read back by the tests' own
// reader (tests/output/dwarf_read.h) from the ELF file the writer makes.
//   dwarf-1.*: a whole module byte for byte, in both byte orders
//   dwarf-2.*: variables: tags, types and location expressions
//   dwarf-3.*: the type map
//   dwarf-4.*: a unit with types, functions and lines: entries, references, ".line",
//              ".debug_sfnames", ".debug_srcinfo"; a second module's offsets
//   dwarf-5.*: location lists
//   dwarf-6.*: a module without a module block
//   dwarf-7.*: addr2line on the output
//   dwarf-8.*: number reading and write errors
#include "output/dwarf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "output/dbg_tree.h"
#include "output/dwarf_read.h"
#include "output/elf.h"
#include "output/elf_read.h"
#include "output/outside_reader.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "sections/qd_types.h"
#include "support/alloc.h"

namespace {

/* ---- Building trees ---- */

using dbgtree::add_line;
using dbgtree::list;
using dbgtree::num;
using dbgtree::open_function;
using dbgtree::type_ref;

// The N variables a test made in the library's table, by name.
std::map<std::string, uint32_t> n_made;

// The N index of a name in the library's table, made once per name and test.
uint32_t n_index(const std::string &name) {
  // Each name is looked up here first, so a second N("myint") in the same test gives the same
  // index and names a single N variable. The map is cleared in TearDown together with the
  // library's table, so no index outlives the table it was made in.
  auto found = n_made.find(name);
  if (found != n_made.end()) return found->second;
  // The record is not pushed onto `vars`, so TearDown's own freeing loop leaves it alone and
  // i3e_var_release_all deals with it.
  MUFOM *n = i3e_mufom_alloc();
  n->name = alloc_text(name.c_str());
  uint32_t index = static_cast<uint32_t>(i3e_var_make_n(n));
  n_made.emplace(name, index);
  return index;
}

// Body pieces: a number, a T reference, an N reference, a letter.
std::string number_bytes(uint32_t v) {
  // Values below 0x80 take one byte. Larger ones take a length byte 0x80 + n, then n bytes, most
  // significant first, with leading zero bytes dropped. Example: 300 = 0x12C becomes 82 01 2C,
  // which dwarf_read_number must read back as 300 in three bytes. Zero takes the one-byte path and
  // gives a single zero byte.
  if (v < 0x80) return std::string(1, static_cast<char>(v));
  std::string out;
  // The loop takes the lowest byte first and inserts it at the front, so the finished string runs
  // from the most significant byte down. It stops once no bits are left, which drops the leading
  // zeros.
  for (uint32_t x = v; x; x >>= 8) out.insert(out.begin(), static_cast<char>(x & 0xFF));
  return std::string(1, static_cast<char>(0x80 + out.size())) + out;
}
// A T reference is the byte D4 and then the index in number form; N below is CE and then the
// library's N index. These are the body pieces the type records hold.
std::string T(uint32_t index) { return "\xD4" + number_bytes(index); }
std::string N(const std::string &name) { return "\xCE" + number_bytes(n_index(name)); }

// Each test starts from an emptied debug tree and N table. The vectors below own the memory the
// test allocated, and TearDown frees it only after the library has freed its tree.
class DwarfTest : public ::testing::Test {
 public:
  // The scratch folder holds the written ELF files, and SetUp also makes it TMPDIR.
  e2e::scratch_dir dir;
  // Type records allocated by add_type with calloc, released by TearDown with free.
  std::vector<type_rec *> records;
  // Variable records made by new_var; TearDown frees the name, the user expression and the record
  // of each.
  std::vector<MUFOM *> vars;

  // The program name and the stderr message stream must be set before any writing, because
  // WriteErrors matches a message that begins with "qaven".
  void SetUp() override {
    run_exit_set_prog_name("qaven");
    run_exit_set_streams(stderr, run_exit.listing_stream);
    setenv("TMPDIR", dir.path.c_str(), 1);
    // The MUFOM allocator is set up once per process, guarded by its size still being zero, while
    // the debug tree is set up again in every SetUp.
    if (i3e_all1.mf_mufom_size == 0) i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
    i3e_dbg_init(0, nullptr, 0, nullptr);
  }
  // TearDown may run more than once per test: Variables calls it by hand between cases, and gtest
  // calls it again at the end. Clearing `records`, `vars` and `n_made` after freeing them makes
  // the repeated call free nothing twice.
  void TearDown() override {
    // The tree is freed first, before the records and variables that were handed to it.
    i3e_dbg_free_all();
    for (type_rec *r : records) free(r);
    for (MUFOM *v : vars) {
      free(v->name);
      i3e_expr_free(v->user);
      i3e_mufom_free(v);
    }
    records.clear();
    vars.clear();
    // The N variables go with the table: a later test (or fixture, with
    // records of another size) starts from an empty one.
    i3e_var_release_all(nullptr);
    i3e_names_reset(nullptr);
    n_made.clear();
    // The message stream and TMPDIR are undone so that later tests do not write into this test's
    // folder.
    run_exit_set_streams(nullptr, run_exit.listing_stream);
    unsetenv("TMPDIR");
  }

  // A merged type record of output index `index` with this body, as a kind-1 item.
  void add_type(uint32_t index, const std::string &body) {
    // The body is stored directly after the record, where type_body finds it, so one calloc holds
    // both. The index is cut to 16 bits, so output indices must stay below 65536.
    type_rec *r = static_cast<type_rec *>(calloc(1, sizeof(type_rec) + body.size()));
    r->index = static_cast<uint16_t>(index);
    r->length = static_cast<uint32_t>(body.size());
    memcpy(type_body(r), body.data(), body.size());
    records.push_back(r);
    i3e_dbg_add_k1(r);
  }

  // The type goes into attr1, the flags into attr_flags, the word (frame offset, register or
  // similar) into attr2, and the address expression into user. A null name stays null.
  MUFOM *new_var(const char *name, uint16_t type, uint16_t flags, uint32_t word, EXPR *value) {
    MUFOM *v = i3e_mufom_alloc();
    v->name = name ? alloc_text(name) : nullptr;
    v->attr1 = static_cast<int16_t>(type);
    v->attr_flags = flags;
    v->attr2 = word;
    v->user = value;
    vars.push_back(v);
    return v;
  }

  // A variable item without line information.
  void add_var(const char *name, uint16_t type, uint16_t flags, uint32_t word, EXPR *value = nullptr) {
    // Kind-3 items are written in the order they are added; TypeMap relies on this when it reads
    // its variables back by position.
    i3e_dbg_add_k3(new_var(name, type, flags, word, value));
  }

  // A variable item whose fields come from its line-information chain: the
  // record itself holds other values, which the chain replaces.
  void add_chained(const char *name, uint16_t type, uint16_t flags, uint32_t word, EXPR *at,
                   EXPR *extra = nullptr) {
    // The record is filed with placeholder values: type 999, flags 0x7777, word 0x5555. No case
    // expects these, so the expected entry can only come out if the writer takes its values from
    // the chain.
    MUFOM *item = new_var(name, 999, 0x7777, 0x5555, nullptr);
    i3e_dbg_add_k3(item);
    // The chain gets a copy of the item with the real type, flags and word. `extra` travels with
    // it; the location lists use it for a static address.
    MUFOM fields = *item;
    fields.attr1 = static_cast<int16_t>(type);
    fields.attr_flags = flags;
    fields.attr2 = word;
    i3e_dbg_put_lineinfo(&fields, extra);
    // When a location address is given, it is set as the chain's tail and then freed at once. It
    // is not kept in `vars`.
    if (at) {
      i3e_dbg_set_lineinfo_tail(at);
      i3e_expr_free(at);
    }
  }
};

/* ---- Writing and reading back ---- */

int code_key;   // the code section that addr2line looks the addresses up in

// The key &code_key ties this description to the bytes that write_modules adds under the same key.
// The address 0x1000 and the size 0x100 match that elf_add_data call.
void describe_code(const void *, elf_section_info *info) {
  *info = {&code_key, "code", "code", 0x0012, 0, 0, 0x1000, 0x100, false, 0x1000, 0x100, 0};
}
// No symbols or other items are visited; the file holds only the code section and the debug
// sections.
void walk_nothing(elf_visit_fn, void *) {}
const elf_layout code_layout = {describe_code, walk_nothing};

// The written file read back. Each debug section's contents are "" when the section is missing,
// and `info` is the parse of ".debug".
struct output {
  elfread::file elf;
  std::string debug, line, sfnames, srcinfo, loc;
  dwarfread::debug_info info;
  bool big;
  // Because a missing section reads as "", tests that must tell absent from empty call elf.find
  // directly.
  std::string section(const char *name) const {
    const elfread::section *s = elf.find(name);
    return s ? elf.contents(*s) : "";
  }
};

// Builds the modules' debug sections, one builder each, into one ELF file.
output write_modules(const std::string &path, const std::vector<const I3E_DBG_BLOCK *> &modules,
                     int order = 'L', uint32_t address_size = 4) {
  // Each module gets a builder of its own, and every builder emits its sections in the same order.
  // The second module's ".debug", ".debug_sfnames" and ".debug_srcinfo" come out as second
  // instances, which tests reach with find(name, 1). ".line" is a single section across modules
  // (dwarf-4.14).
  FILE *f = fopen(path.c_str(), "wb");
  elf_writer *w = elf_writer_new(f, path.c_str(), order, 1);
  for (const I3E_DBG_BLOCK *m : modules) {
    dwarf_builder *b = dwarf_new(address_size, 4, 8, 26, order, w);
    dwarf_build(b, m);
    dwarf_emit_line(b);
    dwarf_emit_sfnames(b);
    dwarf_emit_srcinfo(b);
    dwarf_emit_loc_ext(b);
    dwarf_free(b);
  }
  // Zeroed code bytes, so the addresses the tests use lie in a real section of the file.
  std::string code(0x100, '\0');
  elf_add_data(w, &code_key, 0x1000, reinterpret_cast<const uint8_t *>(code.data()), 0x100);
  elf_finish(w, &code_layout, 0x1000);
  elf_writer_free(w);
  fclose(f);
  output out;
  out.elf = elfread::read(e2e::read_file(path));
  // Any order other than 'L' is read as big endian.
  out.big = order != 'L';
  out.debug = out.section(".debug");
  out.line = out.section(".line");
  out.sfnames = out.section(".debug_sfnames");
  out.srcinfo = out.section(".debug_srcinfo");
  out.loc = out.section(".debug_loc_ext");
  // The reader's address width is 2 when the address size is 2 or less, and 4 otherwise, so
  // address-form attributes are read at the width they were written.
  out.info = dwarfread::read_debug(out.debug, out.big, address_size > 2 ? 4 : 2);
  return out;
}

// The root's first block is the first module block the test opened.
output write_module(const std::string &path, int order = 'L', uint32_t address_size = 4) {
  return write_modules(path, {i3e_dbg_root()->first.block}, order, address_size);
}

// Lowercase two-digit bytes with single blanks between them; an empty input gives "".
std::string hex(const std::string &bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%s%02x", out.empty() ? "" : " ", c);
    out += b;
  }
  return out;
}

// Attribute codes, for reading the results.
enum : uint16_t {
  // The low four bits of each code are its form, which dwarfread's switch uses to size the value.
  // For example, AT_NAME 0x38 ends in 8, a zero-ended string; AT_LOW_PC 0x111 ends in 1, an
  // address; AT_ELEMENT_LIST 0xF4 ends in 4, a block with a 4-byte length.
  AT_LOCATION = 0x0023, AT_NAME = 0x0038, AT_FUND_TYPE = 0x0055, AT_USER_DEF_TYPE = 0x0072,
  AT_SUBSCR_DATA = 0x00A3, AT_BYTE_SIZE = 0x00B6, AT_BIT_OFFSET = 0x00C5, AT_BIT_SIZE = 0x00D6,
  AT_ELEMENT_LIST = 0x00F4, AT_STMT_LIST = 0x0106, AT_LOW_PC = 0x0111, AT_HIGH_PC = 0x0121,
  AT_SFNAMES = 0x8006, AT_SRCINFO = 0x8106, AT_LOC_LIST = 0x2E26,
};

/* ---- dwarf-1 ---- */

TEST_F(DwarfTest, WholeModuleByteForByte) {
  // One unit without lines holding one stack variable "v" of type 5 at frame
  // offset 8. The unit: length 12 (length, tag, AT_sibling), sibling 53;
  // the variable at 12: 6 + 6 + name 4 + type 4 + location 2 + 2 + 11 = 35
  // bytes, sibling 47; the null entry at 47 ends the unit's children.
  i3e_dbg_open_block("m.out", DB_GLOB, nullptr);
  i3e_dbg_open_block("u", DB_GLOB, nullptr);
  add_var("v", 5, 0x0001, 8);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  struct order_case {
    const char *id;
    int order;
    const char *want;
  };
  // The two expected dumps have the same layout; each multi-byte field appears byte-reversed in
  // the big-endian one.
  const order_case cases[] = {
      {"dwarf-1.1", 'L',
       "0c 00 00 00 11 00 12 00 35 00 00 00 "
       "23 00 00 00 0c 00 12 00 2f 00 00 00 38 00 76 00 55 00 06 00 "
       "23 00 0b 00 02 1a 00 00 00 04 08 00 00 00 07 "
       "06 00 00 00 00 00"},
      {"dwarf-1.2", 'M',
       "00 00 00 0c 00 11 00 12 00 00 00 35 "
       "00 00 00 23 00 0c 00 12 00 00 00 2f 00 38 76 00 00 55 00 06 "
       "00 23 00 0b 02 00 00 00 1a 04 00 00 00 08 07 "
       "00 00 00 06 00 00"},
  };
  // Only the file is rewritten for each case; the tree built above is the same one, written once
  // in each byte order.
  for (const order_case &c : cases) {
    output out = write_module(dir.at("whole.elf"), c.order);
    std::string want = c.want;
    EXPECT_EQ(hex(out.debug), want) << c.id;
    EXPECT_EQ(out.info.error, "") << c.id;
    EXPECT_EQ(out.elf.find(".line"), nullptr) << c.id << " no line data";
    EXPECT_EQ(out.elf.find(".debug_sfnames"), nullptr) << c.id;
    EXPECT_EQ(out.elf.find(".debug_srcinfo"), nullptr) << c.id;
    EXPECT_EQ(out.elf.find(".debug_loc_ext"), nullptr) << c.id;
    const elfread::section *debug = out.elf.find(".debug");
    ASSERT_NE(debug, nullptr) << c.id;
    // Offset 52 is the size of a 32-bit ELF header, so nothing lies between the header and
    // ".debug".
    EXPECT_EQ(debug->type, 1u) << c.id;
    EXPECT_EQ(debug->flags, 0u) << c.id;
    EXPECT_EQ(debug->addr, 0u) << c.id;
    EXPECT_EQ(debug->offset, 52u) << c.id << " written where the file stood";
  }
}

/* ---- dwarf-2 ---- */

TEST_F(DwarfTest, Variables) {
  struct variable_case {
    const char *id;
    uint16_t type, flags;
    uint32_t word;
    bool has_value;
    uint32_t value;
    int order;
    uint32_t address_size;
    uint16_t tag;
    uint16_t type_code;      // AT_FUND_TYPE or AT_USER_DEF_TYPE
    uint32_t type_value;
    const char *location;    // the block's bytes, or null for none
  };
  // Location bytes follow the writer's byte order, and with two-byte addresses the static address
  // shrinks to two bytes (2.12, 2.15). Types 40 and 256 give AT_fund_type 0, while type 300, with
  // no record filed, gives AT_user_def_type with the value 0.
  const variable_case cases[] = {
      {"dwarf-2.1 static", 5, 0x0000, 0, true, 0x12345678, 'L', 4, 0x07, AT_FUND_TYPE, 0x06,
       "03 78 56 34 12"},
      {"dwarf-2.2 stack", 5, 0x0001, 8, false, 0, 'L', 4, 0x0C, AT_FUND_TYPE, 0x06,
       "02 1a 00 00 00 04 08 00 00 00 07"},
      {"dwarf-2.3 stack below the frame", 4, 0x0005, 0xFFFFFFF8, false, 0, 'L', 4, 0x0C,
       AT_FUND_TYPE, 0x05, "02 1a 00 00 00 04 f8 ff ff ff 07"},
      {"dwarf-2.4 register", 7, 0x0008, 3, false, 0, 'L', 4, 0x0C, AT_FUND_TYPE, 0x0C,
       "01 03 00 00 00"},
      {"dwarf-2.5 register before stack", 7, 0x0009, 3, false, 0, 'L', 4, 0x0C, AT_FUND_TYPE,
       0x0C, "01 03 00 00 00"},
      {"dwarf-2.6 parameter", 4, 0x0801, 4, false, 0, 'L', 4, 0x05, AT_FUND_TYPE, 0x05,
       "02 1a 00 00 00 04 04 00 00 00 07"},
      {"dwarf-2.7 static with flags", 2, 0x0004, 0, true, 0x100, 'L', 4, 0x0C, AT_FUND_TYPE, 0x02,
       "03 00 01 00 00"},
      {"dwarf-2.8 address not known", 2, 0x0000, 0, false, 0, 'L', 4, 0x07, AT_FUND_TYPE, 0x02,
       nullptr},
      {"dwarf-2.9 type 40", 40, 0x0000, 0, true, 0x10, 'L', 4, 0x07, AT_FUND_TYPE, 0,
       "03 10 00 00 00"},
      {"dwarf-2.10 type 256", 256, 0x0000, 0, true, 0x10, 'L', 4, 0x07, AT_FUND_TYPE, 0,
       "03 10 00 00 00"},
      {"dwarf-2.11 type 300 not filed", 300, 0x0000, 0, true, 0x10, 'L', 4, 0x07,
       AT_USER_DEF_TYPE, 0, "03 10 00 00 00"},
      {"dwarf-2.12 two-byte addresses", 5, 0x0000, 0, true, 0x1234, 'L', 2, 0x07, AT_FUND_TYPE,
       0x06, "03 34 12"},
      {"dwarf-2.13 big endian static", 5, 0x0000, 0, true, 0x12345678, 'M', 4, 0x07, AT_FUND_TYPE,
       0x06, "03 12 34 56 78"},
      {"dwarf-2.14 big endian stack", 5, 0x0001, 8, false, 0, 'M', 4, 0x0C, AT_FUND_TYPE, 0x06,
       "02 00 00 00 1a 04 00 00 00 08 07"},
      {"dwarf-2.15 big endian two-byte addresses", 5, 0x0000, 0, true, 0x1234, 'M', 2, 0x07,
       AT_FUND_TYPE, 0x06, "03 12 34"},
  };
  // Every case runs twice, once as a plain item and once from its line-information chain, and both
  // runs must give the same entry.
  for (const variable_case &c : cases) {
    for (bool chained : {false, true}) {
      std::string id = std::string(c.id) + (chained ? " (from its chain)" : "");
      // Between runs the tree, the N table and the owned records are reset; the gtest TearDown
      // that follows finds empty lists.
      TearDown();
      SetUp();
      i3e_dbg_open_block("m.out", DB_GLOB, nullptr);
      i3e_dbg_open_block("u", DB_GLOB, nullptr);
      if (chained)
        add_chained("x", c.type, c.flags, c.word, c.has_value ? num(c.value) : nullptr);
      else
        add_var("x", c.type, c.flags, c.word, c.has_value ? num(c.value) : nullptr);
      i3e_dbg_close_block(nullptr);
      i3e_dbg_close_block(nullptr);
      // Each run overwrites the same var.elf.
      output out = write_module(dir.at("var.elf"), c.order, c.address_size);
      ASSERT_EQ(out.info.error, "") << id;
      ASSERT_EQ(out.info.units.size(), 1u) << id;
      ASSERT_EQ(out.info.units[0].children.size(), 1u) << id;
      const dwarfread::entry &v = out.info.units[0].children[0];
      EXPECT_EQ(v.tag, c.tag) << id;
      EXPECT_EQ(v.text(AT_NAME), "x") << id;
      ASSERT_TRUE(v.has(c.type_code)) << id;
      EXPECT_EQ(v.value(c.type_code), c.type_value) << id;
      if (c.location)
        EXPECT_EQ(hex(v.text(AT_LOCATION)), c.location) << id;
      else
        EXPECT_FALSE(v.has(AT_LOCATION)) << id;
      // Attributes come in the order sibling, name, type, then location only when the case expects
      // one; codes() puts the sibling's 0x12 in front itself.
      std::vector<uint16_t> codes = {0x12, AT_NAME, c.type_code};
      if (c.location) codes.push_back(AT_LOCATION);
      EXPECT_EQ(v.codes(), codes) << id;
    }
  }
}

/* ---- dwarf-3 ---- */

TEST_F(DwarfTest, TypeMap) {
  // Type index -> fundamental type, from index 0 on; 62 and 256 give 0.
  const uint16_t map[] = {
      0x14, 0x14, 0x02, 0x03, 0x05, 0x06, 0x0b, 0x0c, 0x0b, 0x0c, 0x0e, 0x0f, 0x10, 0x10, 0x0d,
      0x17, 0x07, 0x09, 0x09, 0x02, 0x0b, 0x05, 0x06, 0x05, 0x05, 0, 0x8e02, 0x8e03, 0x8e01, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x8e04, 0x8e05, 0x8e06, 0x8e07,
  };
  // Keeps the table's length tied to the 62 indices the loop below adds.
  static_assert(sizeof map / sizeof map[0] == 62);
  i3e_dbg_open_block("m.out", DB_GLOB, nullptr);
  i3e_dbg_open_block("u", DB_GLOB, nullptr);
  // The variables t0 to t61 take types 0 to 61 in order, so vars[t] below is the variable of type
  // t.
  for (uint32_t t = 0; t < 62; t++) add_var(("t" + std::to_string(t)).c_str(), static_cast<uint16_t>(t), 0, 0);
  // Two indices past the table, both expected to give AT_fund_type 0.
  add_var("t62", 62, 0, 0);
  add_var("t256", 256, 0, 0);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  output out = write_module(dir.at("map.elf"));
  ASSERT_EQ(out.info.error, "");
  ASSERT_EQ(out.info.units.size(), 1u);
  const auto &vars = out.info.units[0].children;
  // 62 from the loop plus t62 and t256.
  ASSERT_EQ(vars.size(), 64u);
  for (uint32_t t = 0; t < 64; t++) {
    uint32_t want = t < 62 ? map[t] : 0;
    EXPECT_EQ(vars[t].value(AT_FUND_TYPE), want) << "dwarf-3.1 " << vars[t].text(AT_NAME);
  }
}

/* ---- dwarf-4 ---- */

// Global types 300 (typedef "myint" of 4), 301 (structure "pt" of 8 MAUs:
// x of type 4 at 0, y of type 300 at 4) and 302 (a pointer nobody uses).
// The unit "cu" has its own types 303 (enumeration "color": red 0, blue 5),
// 304 (an array of 301 up to 9), 305 (function type returning 300 with one
// parameter of type 4) and 306 (structure "bits" of 4 MAUs: a bit field of
// 3 signed bits at bit 35, an unsigned one of 1 bit at bit 2), two static
// variables, a function and lines.
void build_unit_module(DwarfTest *t) {
  // Global types sit in the module block and the unit's own types sit inside "cu". Types 307 and
  // 308 are added before 306, whose members refer to them.
  i3e_dbg_open_block("m.out", DB_GLOB, nullptr);
  t->add_type(300, N("myint") + "T" + T(4));
  t->add_type(301, N("pt") + "S" + number_bytes(8) + N("x") + T(4) + number_bytes(0) + N("y") +
                       T(300) + number_bytes(4));
  t->add_type(302, "P" + T(5));
  i3e_dbg_open_block("cu", DB_GLOB, nullptr);
  t->add_type(303, N("color") + "N" + N("red") + number_bytes(0) + N("blue") + number_bytes(5));
  t->add_type(304, "Z" + T(301) + number_bytes(9));
  t->add_type(305, "X" + number_bytes(0) + T(300) + number_bytes(0) + number_bytes(1) + T(4));
  t->add_type(307, "g" + number_bytes(1) + number_bytes(3));
  t->add_type(308, "g" + number_bytes(0) + number_bytes(1));
  t->add_type(306, N("bits") + "S" + number_bytes(4) + N("a") + T(307) + number_bytes(35) + N("b") +
                       T(308) + number_bytes(2));
  t->add_var("g", 301, 0, 0, num(0x2000));
  t->add_var("s", 304, 0, 0, num(0x2010));
  t->add_var("k", 306, 0, 0, num(0x2100));
  // The function block has low pc 0x1000 and function type 305; its return type, 300, becomes
  // main's type (dwarf-4.10).
  open_function("main", DB_GLOB, 0x1000, 305);
  t->add_var("argc", 4, 0x0801, 8);
  t->add_var("r", 303, 0x0008, 3);
  // The function ends at 0x103F, its last byte, and the reader sees AT_high_pc 0x1040, one past
  // it.
  i3e_dbg_close_block(num(0x103F));
  // The unit's AT_name comes out as this line block's "main.c", not as "cu" (dwarf-4.1). The
  // nested "inc.h" block adds the second source file.
  i3e_dbg_open_block("main.c", DB_LINS, nullptr);
  add_line(10, 0x1000);
  add_line(11, 0x1010);
  i3e_dbg_open_block("inc.h", DB_LINS, nullptr);
  add_line(3, 0x1020);
  i3e_dbg_close_block(nullptr);
  add_line(12, 0x1030);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
}

TEST_F(DwarfTest, UnitWithTypesFunctionsAndLines) {
  build_unit_module(this);
  // The tree is built once and written in both byte orders into the same file.
  for (int order : {'L', 'M'}) {
    std::string id = order == 'L' ? " L" : " M";
    output out = write_module(dir.at("unit.elf"), order);
    ASSERT_EQ(out.info.error, "") << id;
    ASSERT_EQ(out.info.units.size(), 1u) << id;
    const dwarfread::entry &cu = out.info.units[0];
    const auto &all = out.info.units;
    EXPECT_EQ(cu.tag, 0x11) << "dwarf-4.1" << id;
    EXPECT_EQ(cu.text(AT_NAME), "main.c") << "dwarf-4.1" << id;
    EXPECT_EQ(cu.value(AT_LOW_PC), 0x1000u) << "dwarf-4.1" << id;
    EXPECT_EQ(cu.value(AT_HIGH_PC), 0x1040u) << "dwarf-4.1" << id;
    // All three offsets are 0 because this is the first unit of its sections.
    EXPECT_EQ(cu.value(AT_STMT_LIST), 0u) << "dwarf-4.1" << id;
    EXPECT_EQ(cu.value(AT_SFNAMES), 0u) << "dwarf-4.1" << id;
    EXPECT_EQ(cu.value(AT_SRCINFO), 0u) << "dwarf-4.1" << id;

    // Children: the global types referred to (300, 301; not 302), in index
    // order, then the unit's own types, its variables, its function.
    std::vector<std::pair<uint16_t, std::string>> want = {
        {0x16, "myint"}, {0x13, "pt"}, {0x04, "color"}, {0x01, "<none>"}, {0x15, "<none>"},
        {0x13, "bits"},  {0x07, "g"},  {0x07, "s"},     {0x07, "k"},      {0x06, "main"},
    };
    ASSERT_EQ(cu.children.size(), want.size()) << "dwarf-4.2" << id;
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(cu.children[i].tag, want[i].first) << "dwarf-4.2 child " << i << id;
      EXPECT_EQ(cu.children[i].text(AT_NAME), want[i].second) << "dwarf-4.2 child " << i << id;
    }
    // These references follow the child order checked above: positions 0 to 5 hold the types and 9
    // holds main.
    const dwarfread::entry &myint = cu.children[0], &pt = cu.children[1], &color = cu.children[2];
    const dwarfread::entry &array = cu.children[3], &ftype = cu.children[4], &bits = cu.children[5];
    const dwarfread::entry &main_fn = cu.children[9];
    // References hold the target entry's offset in ".debug", so a match on offset identifies the
    // entry.
    auto points_at = [&](const dwarfread::entry &e, const dwarfread::entry &target) {
      return e.has(AT_USER_DEF_TYPE) && e.value(AT_USER_DEF_TYPE) == target.offset;
    };
    EXPECT_EQ(myint.value(AT_FUND_TYPE), 0x05u) << "dwarf-4.3 typedef" << id;

    EXPECT_EQ(pt.value(AT_BYTE_SIZE), 8u) << "dwarf-4.4 structure" << id;
    ASSERT_EQ(pt.children.size(), 2u) << "dwarf-4.4" << id;
    EXPECT_TRUE(pt.has_list) << "dwarf-4.4" << id;
    EXPECT_EQ(pt.children[0].tag, 0x0D) << "dwarf-4.4" << id;
    EXPECT_EQ(pt.children[0].text(AT_NAME), "x") << "dwarf-4.4" << id;
    EXPECT_EQ(pt.children[0].value(AT_FUND_TYPE), 0x05u) << "dwarf-4.4" << id;
    // Both orders give the same bytes here only because the member offset is 0; at4 shows the 4 in
    // each order.
    std::string at0 = order == 'L' ? "04 00 00 00 00 07" : "04 00 00 00 00 07";
    std::string at4 = order == 'L' ? "04 04 00 00 00 07" : "04 00 00 00 04 07";
    EXPECT_EQ(hex(pt.children[0].text(AT_LOCATION)), at0) << "dwarf-4.4" << id;
    EXPECT_TRUE(points_at(pt.children[1], myint)) << "dwarf-4.4 y of myint" << id;
    EXPECT_EQ(hex(pt.children[1].text(AT_LOCATION)), at4) << "dwarf-4.4" << id;

    EXPECT_EQ(color.value(AT_BYTE_SIZE), 4u) << "dwarf-4.5 enumeration" << id;
    // Each element is its 4-byte value in the writer's byte order followed by its name and a zero:
    // the values 0 and 5.
    std::string elements = order == 'L' ? "00 00 00 00 72 65 64 00 05 00 00 00 62 6c 75 65 00"
                                        : "00 00 00 00 72 65 64 00 00 00 00 05 62 6c 75 65 00";
    EXPECT_EQ(hex(color.text(AT_ELEMENT_LIST)), elements) << "dwarf-4.5" << id;
    EXPECT_EQ(color.codes(), (std::vector<uint16_t>{0x12, AT_NAME, AT_BYTE_SIZE, AT_ELEMENT_LIST}))
        << "dwarf-4.5 element list in a block4" << id;

    // Subscripts: FMT_FT_C_C, index type 7, bounds 0 and 9, FMT_ET, then
    // AT_user_def_type and the offset of "pt".
    uint32_t o = pt.offset;
    char subscr[80];
    if (order == 'L')
      snprintf(subscr, sizeof subscr, "00 07 00 00 00 00 00 09 00 00 00 08 72 00 %02x %02x %02x %02x",
               o & 0xFF, (o >> 8) & 0xFF, (o >> 16) & 0xFF, o >> 24);
    else
      snprintf(subscr, sizeof subscr, "00 00 07 00 00 00 00 00 00 00 09 08 00 72 %02x %02x %02x %02x",
               o >> 24, (o >> 16) & 0xFF, (o >> 8) & 0xFF, o & 0xFF);
    EXPECT_EQ(hex(array.text(AT_SUBSCR_DATA)), subscr) << "dwarf-4.6 array" << id;

    EXPECT_TRUE(points_at(ftype, myint)) << "dwarf-4.7 function type returns myint" << id;
    ASSERT_EQ(ftype.children.size(), 1u) << "dwarf-4.7" << id;
    EXPECT_EQ(ftype.children[0].tag, 0x05) << "dwarf-4.7" << id;
    EXPECT_EQ(ftype.children[0].value(AT_FUND_TYPE), 0x05u) << "dwarf-4.7" << id;

    // Bit fields: a 3-bit signed field at bit 35 of 8-bit units: offset 3
    // in unit 4; a 1-bit unsigned field at bit 2: offset 2 in unit 0.
    ASSERT_EQ(bits.children.size(), 2u) << "dwarf-4.8" << id;
    const dwarfread::entry &a = bits.children[0], &b = bits.children[1];
    EXPECT_EQ(a.value(AT_FUND_TYPE), 0x07u) << "dwarf-4.8" << id;
    EXPECT_EQ(a.value(AT_BIT_SIZE), 3u) << "dwarf-4.8" << id;
    EXPECT_EQ(a.value(AT_BIT_OFFSET), 3u) << "dwarf-4.8" << id;
    EXPECT_EQ(hex(a.text(AT_LOCATION)), order == 'L' ? "04 04 00 00 00 07" : "04 00 00 00 04 07")
        << "dwarf-4.8" << id;
    EXPECT_EQ(a.codes(), (std::vector<uint16_t>{0x12, AT_NAME, AT_FUND_TYPE, AT_BIT_SIZE,
                                                AT_BIT_OFFSET, AT_LOCATION}))
        << "dwarf-4.8" << id;
    EXPECT_EQ(b.value(AT_FUND_TYPE), 0x09u) << "dwarf-4.8" << id;
    EXPECT_EQ(b.value(AT_BIT_SIZE), 1u) << "dwarf-4.8" << id;
    EXPECT_EQ(b.value(AT_BIT_OFFSET), 2u) << "dwarf-4.8" << id;
    EXPECT_EQ(hex(b.text(AT_LOCATION)), "04 00 00 00 00 07") << "dwarf-4.8" << id;

    // g and s take their types from global and unit-local records and refer to the entries written
    // for them.
    EXPECT_TRUE(points_at(cu.children[6], pt)) << "dwarf-4.9 g of pt" << id;
    EXPECT_TRUE(points_at(cu.children[7], array)) << "dwarf-4.9 s of the array" << id;

    EXPECT_TRUE(points_at(main_fn, myint)) << "dwarf-4.10 main returns myint" << id;
    EXPECT_EQ(main_fn.value(AT_LOW_PC), 0x1000u) << "dwarf-4.10" << id;
    EXPECT_EQ(main_fn.value(AT_HIGH_PC), 0x1040u) << "dwarf-4.10" << id;
    // argc is written as tag 0x05 and the register variable r as tag 0x0C, both children of main.
    ASSERT_EQ(main_fn.children.size(), 2u) << "dwarf-4.10" << id;
    EXPECT_EQ(main_fn.children[0].tag, 0x05) << "dwarf-4.10 argc" << id;
    EXPECT_EQ(main_fn.children[1].tag, 0x0C) << "dwarf-4.10 r" << id;
    EXPECT_TRUE(points_at(main_fn.children[1], color)) << "dwarf-4.10 r of color" << id;
    // The offset-based lookup finds pt within the whole tree.
    EXPECT_NE(dwarfread::entry_at(all, pt.offset), nullptr) << id;

    // ".line": length 58 (8 + 5 entries of 10), base 0x1000, the entries
    // and the unit's end at its high address.
    dwarfread::line_table lines = dwarfread::read_lines(out.line, out.big, 0);
    EXPECT_EQ(out.line.size(), 58u) << "dwarf-4.11" << id;
    EXPECT_EQ(lines.length, 58u) << "dwarf-4.11" << id;
    EXPECT_EQ(lines.base, 0x1000u) << "dwarf-4.11" << id;
    const dwarfread::line_row rows[] = {
        {10, 0xFFFF, 0}, {11, 0xFFFF, 0x10}, {3, 0xFFFF, 0x20}, {12, 0xFFFF, 0x30}, {0, 0xFFFF, 0x40}};
    ASSERT_EQ(lines.rows.size(), 5u) << "dwarf-4.11" << id;
    for (size_t i = 0; i < 5; i++) {
      EXPECT_EQ(lines.rows[i].line, rows[i].line) << "dwarf-4.11 row " << i << id;
      EXPECT_EQ(lines.rows[i].position, rows[i].position) << "dwarf-4.11 row " << i << id;
      EXPECT_EQ(lines.rows[i].delta, rows[i].delta) << "dwarf-4.11 row " << i << id;
    }
    // Every name is followed by a zero byte; main.c's 6 characters plus its zero put inc.h at
    // offset 7.
    EXPECT_EQ(out.sfnames, std::string("main.c\0inc.h\0", 13)) << "dwarf-4.12" << id;
    // The unit's ".line" offset, its first name, low, high, the end mark;
    // per file its entries' offset in the unit's line data (8, 8 + 2 x 10)
    // and its name's offset from the unit's first; the end mark.
    EXPECT_EQ(dwarfread::words(out.srcinfo, out.big),
              (std::vector<uint32_t>{0, 0, 0x1000, 0x1040, 0xFFFFFFFF, 8, 0, 28, 7, 0xFFFFFFFF}))
        << "dwarf-4.13" << id;
  }
}

// The second module holds cu2, which has one line but no range, and cu3, which has a variable and
// no lines.
TEST_F(DwarfTest, SecondModuleCountsFromTheWholeLineSection) {
  build_unit_module(this);
  i3e_dbg_open_block("n.out", DB_GLOB, nullptr);
  i3e_dbg_open_block("cu2", DB_GLOB, nullptr);
  i3e_dbg_open_block("two.c", DB_LINS, nullptr);
  add_line(7, 0x1080);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_open_block("cu3", DB_GLOB, nullptr);   // no lines: no line data
  add_var("q", 5, 0, 0, num(0x2200));
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  // The second module block follows the first as its `next`.
  const I3E_DBG_BLOCK *first = i3e_dbg_root()->first.block;
  output out = write_modules(dir.at("two.elf"), {first, first->next});
  // One ".line" of 58 + 28 bytes (8, then one entry and the end at the
  // entry's own address: the unit has no range), two of each other section.
  EXPECT_EQ(out.line.size(), 58u + 28u) << "dwarf-4.14";
  ASSERT_NE(out.elf.find(".debug", 1), nullptr) << "dwarf-4.14";
  std::string debug2 = out.elf.contents(*out.elf.find(".debug", 1));
  // Read as little endian with 4-byte addresses, matching write_modules' default order.
  dwarfread::debug_info second = dwarfread::read_debug(debug2, false, 4);
  ASSERT_EQ(second.error, "");
  ASSERT_EQ(second.units.size(), 2u);
  // cu2's line table starts after the first module's 58 bytes of ".line", while the other two
  // offsets are 0 because those sections are per module.
  EXPECT_EQ(second.units[0].value(AT_STMT_LIST), 58u) << "dwarf-4.15";
  EXPECT_EQ(second.units[0].value(AT_SFNAMES), 0u) << "dwarf-4.15 its own sfnames";
  EXPECT_EQ(second.units[0].value(AT_SRCINFO), 0u) << "dwarf-4.15 its own srcinfo";
  EXPECT_FALSE(second.units[0].has(AT_LOW_PC)) << "dwarf-4.15 no range";
  EXPECT_EQ(second.units[1].codes(), (std::vector<uint16_t>{0x12})) << "dwarf-4.16 no lines, no name";
  // The second table is 8 + 10 + 10 = 28 bytes. Its end row has delta 0 because, without a range,
  // the end falls on the entry's own address.
  dwarfread::line_table lines = dwarfread::read_lines(out.line, false, 58);
  EXPECT_EQ(lines.length, 28u) << "dwarf-4.17";
  EXPECT_EQ(lines.base, 0x1080u) << "dwarf-4.17";
  ASSERT_EQ(lines.rows.size(), 2u) << "dwarf-4.17";
  EXPECT_EQ(lines.rows[1].line, 0u) << "dwarf-4.17";
  EXPECT_EQ(lines.rows[1].delta, 0u) << "dwarf-4.17";
  ASSERT_NE(out.elf.find(".debug_srcinfo", 1), nullptr);
  // The srcinfo words give the ".line" offset 58 and equal low and high addresses, 0x1080, since
  // cu2 has no range.
  EXPECT_EQ(dwarfread::words(out.elf.contents(*out.elf.find(".debug_srcinfo", 1)), false),
            (std::vector<uint32_t>{58, 0, 0x1080, 0x1080, 0xFFFFFFFF, 8, 0, 0xFFFFFFFF}))
      << "dwarf-4.18";
}

/* ---- dwarf-5 ---- */

TEST_F(DwarfTest, LocationLists) {
  // Flags: 0x40 a list entry, 0x80 opens a range, 8 register, 1 stack.
  i3e_dbg_open_block("m.out", DB_GLOB, nullptr);
  i3e_dbg_open_block("u", DB_GLOB, nullptr);
  add_chained("x", 4, 0x0000, 0, num(0x3000));            // the variable itself
  add_chained("x", 4, 0x00C8, 5, num(0x1030));            // closed at once by reg 6: no range
  add_chained("x", 4, 0x00C8, 6, num(0x1030));            // reg 6 from 0x1030 (listed early)
  add_chained("x", 4, 0x0048, 6, num(0x1040));            // ... to 0x1040
  add_chained("x", 4, 0x00C8, 2, num(0x1000));            // reg 2 from 0x1000
  add_chained("x", 4, 0x0048, 2, num(0x1010));            // ... to 0x1010
  add_chained("x", 4, 0x00C1, 8, num(0x1010));            // stack 8 from 0x1010
  add_chained("x", 4, 0x0041, 8, num(0x1020));            // ... to 0x1020
  add_chained("x", 4, 0x00C0, 9, num(0x1020), num(0x5000));  // cancels with the next
  add_chained("x", 4, 0x0040, 9, num(0x1020));
  add_chained("y", 5, 0x00C0, 0, num(0x1000), num(0x3004));  // static 0x3004 from 0x1000
  add_chained("y", 5, 0x0040, 0, num(0x1008));            // ... to 0x1008
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  output out = write_module(dir.at("loc.elf"));
  ASSERT_EQ(out.info.error, "");
  // All the chained items named x become one entry and all those named y become another. x is tag
  // 0x07, like its first item with flags 0; y is tag 0x0C.
  const auto &vars = out.info.units.at(0).children;
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].tag, 0x07) << "dwarf-5.1 x is its first item";
  EXPECT_EQ(vars[0].codes(), (std::vector<uint16_t>{0x12, AT_NAME, AT_FUND_TYPE, AT_LOC_LIST}))
      << "dwarf-5.1";
  EXPECT_EQ(vars[0].value(AT_LOC_LIST), 0u) << "dwarf-5.1";
  EXPECT_EQ(vars[1].tag, 0x0C) << "dwarf-5.2 y is its first entry";
  // x's list: three ranges (10 + 5, 10 + 11, 10 + 5 bytes) and 8 zero bytes.
  EXPECT_EQ(vars[1].value(AT_LOC_LIST), 59u) << "dwarf-5.2";
  // x's ranges come out sorted by low address, 0x1000, 0x1010, 0x1030, although the 0x1030 range
  // was listed first. The range closed at once and the cancelled pair add none.
  auto x = dwarfread::read_location_list(out.loc, false, 4, 0);
  ASSERT_EQ(x.size(), 3u) << "dwarf-5.3";
  EXPECT_EQ(x[0].low, 0x1000u);
  EXPECT_EQ(x[0].high, 0x1010u);
  EXPECT_EQ(hex(x[0].expression), "01 02 00 00 00");
  EXPECT_EQ(x[1].low, 0x1010u);
  EXPECT_EQ(x[1].high, 0x1020u);
  EXPECT_EQ(hex(x[1].expression), "02 1a 00 00 00 04 08 00 00 00 07");
  EXPECT_EQ(x[2].low, 0x1030u);
  EXPECT_EQ(x[2].high, 0x1040u);
  EXPECT_EQ(hex(x[2].expression), "01 06 00 00 00");
  // y's list begins where x's eight end bytes stop, and its single range carries the static
  // address 0x3004 as its expression.
  auto y = dwarfread::read_location_list(out.loc, false, 4, 59);
  ASSERT_EQ(y.size(), 1u) << "dwarf-5.4";
  EXPECT_EQ(y[0].low, 0x1000u);
  EXPECT_EQ(y[0].high, 0x1008u);
  EXPECT_EQ(hex(y[0].expression), "03 04 30 00 00");
  // 59 bytes for x, then y's range of 10 + 5 bytes, then y's 8 end bytes.
  EXPECT_EQ(out.loc.size(), 59u + 10 + 5 + 8) << "dwarf-5.5 y's list ends the section";
  // 59 − 8 = 51, where x's end pair of zero addresses begins.
  EXPECT_EQ(out.loc.substr(51, 8), std::string(8, '\0')) << "dwarf-5.5 x's list ends with two zeros";
}

TEST_F(DwarfTest, LocationListsInTwoByteAddresses) {
  i3e_dbg_open_block("m.out", DB_GLOB, nullptr);
  i3e_dbg_open_block("u", DB_GLOB, nullptr);
  add_chained("y", 5, 0x00C0, 0, num(0x1000), num(0x3004));
  add_chained("y", 5, 0x0040, 0, num(0x1008));
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  output out = write_module(dir.at("loc2.elf"), 'M', 2);
  // Big endian with two-byte addresses: low 0x1000 and high 0x1008 in two bytes each, a 2-byte
  // length 3, the 3-byte static expression, then two zero addresses of two bytes each, 13 bytes in
  // all.
  EXPECT_EQ(hex(out.loc), "10 00 10 08 00 03 03 30 04 00 00 00 00") << "dwarf-5.6";
}

/* ---- dwarf-6 ---- */

TEST_F(DwarfTest, ModuleWithoutModuleBlock) {
  // A null module block still gets a builder, which writes an empty ".debug" and no other debug
  // section.
  output out = write_modules(dir.at("none.elf"), {nullptr});
  const elfread::section *debug = out.elf.find(".debug");
  ASSERT_NE(debug, nullptr) << "dwarf-6.1 the header is written all the same";
  EXPECT_EQ(debug->size, 0u) << "dwarf-6.1";
  EXPECT_EQ(out.elf.find(".line"), nullptr) << "dwarf-6.2";
  EXPECT_EQ(out.elf.find(".debug_sfnames"), nullptr) << "dwarf-6.2";
  EXPECT_EQ(out.elf.find(".debug_srcinfo"), nullptr) << "dwarf-6.2";
  EXPECT_EQ(out.elf.find(".debug_loc_ext"), nullptr) << "dwarf-6.2";
}

/* ---- dwarf-7 ---- */

TEST_F(DwarfTest, Addr2lineReadsTheOutput) {
  build_unit_module(this);
  OUTSIDE_NEED("addr2line", "binutils");
  struct lookup_case {
    const char *id;
    const char *address;
    const char *want;
  };
  const lookup_case cases[] = {
      {"dwarf-7.1", "0x1010", "main\nmain.c:11\n"},
      {"dwarf-7.2", "0x1034", "main\nmain.c:12\n"},
      {"dwarf-7.3", "0x1000", "main\nmain.c:10\n"},
  };
  for (int order : {'L', 'M'}) {
    std::string path = dir.at(order == 'L' ? "a2l_l.elf" : "a2l_m.elf");
    write_module(path, order);
    for (const lookup_case &c : cases) {
      // With -f, addr2line prints the function name on the line before file:line.
      outside::result r = outside::run({"addr2line", "-f", "-e", path, c.address}, dir.path);
      EXPECT_EQ(r.exit_code, 0) << c.id;
      EXPECT_EQ(r.err, "") << c.id;
      EXPECT_EQ(r.out, c.want) << c.id << (order == 'L' ? " L" : " M");
    }
  }
}

/* ---- dwarf-8 ---- */

TEST_F(DwarfTest, ReadNumber) {
  struct number_case {
    const char *id;
    std::string text;
    bool read;
    uint32_t value;
    size_t used;
  };
  // These cases use the same form number_bytes writes. A 0x88 prefix with eight bytes keeps the
  // lowest four, 0x05060708. A 0x80 or 0x89 prefix, a number cut short, and empty input all fail,
  // shown by a null return.
  const number_case cases[] = {
      {"dwarf-8.1", "\x05", true, 5, 1},
      {"dwarf-8.2", "\x7f", true, 0x7F, 1},
      {"dwarf-8.3", "\x81\xff", true, 0xFF, 2},
      {"dwarf-8.4", "\x82\x01\x2c", true, 300, 3},
      {"dwarf-8.5", "\x84\x12\x34\x56\x78", true, 0x12345678, 5},
      {"dwarf-8.6", std::string("\x88\x01\x02\x03\x04\x05\x06\x07\x08", 9), true, 0x05060708, 9},
      {"dwarf-8.7", "\x82\x01", false, 0, 0},       // cut short by the body's end
      {"dwarf-8.8", "\x80", false, 0, 0},
      {"dwarf-8.9", "\x89\x01", false, 0, 0},
      {"dwarf-8.10", "", false, 0, 0},
  };
  for (const number_case &c : cases) {
    const uint8_t *text = reinterpret_cast<const uint8_t *>(c.text.data());
    uint32_t value = 0;
    // `after` points just past the bytes used, so its distance from `text` is the encoded length.
    const uint8_t *after = dwarf_read_number(text, text + c.text.size(), &value);
    EXPECT_EQ(after != nullptr, c.read) << c.id;
    if (after) {
      EXPECT_EQ(value, c.value) << c.id;
      EXPECT_EQ(static_cast<size_t>(after - text), c.used) << c.id;
    }
  }
}

// This runs in the child process that EXPECT_EXIT starts: messages go to stderr, where the
// expected pattern is matched, and a write that succeeds ends with exit code 0 instead of 2.
void write_to(const std::string &path) {
  run_exit_set_streams(stderr, run_exit.listing_stream);
  run_exit_set_prog_name("qaven");
  write_module(path);
  exit(0);
}

TEST_F(DwarfTest, WriteErrors) {
  build_unit_module(this);
  std::string full = dir.at("full.elf");
  // Writes to /dev/full fail with no space left, so the writer must report F421 under the
  // symlink's path and exit with code 2.
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  EXPECT_EXIT(write_to(full), ::testing::ExitedWithCode(2),
              "qaven F421 \\(0\\): Error writing file " + full)
      << "dwarf-8.11";
}

}  // namespace
