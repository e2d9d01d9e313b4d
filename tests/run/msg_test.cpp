// Message printer.
//   msg-1.*: line layout: prefixes, padding to 74 columns, the single wrap
//   msg-2.*: filtering by verbose level, warning level and suppression; counters
//   msg-3.*: fatal rows, the stdout write check (with the exit routine: run_exit_test)
//   msg-4.*: call-backs: description messages, unresolved names, files in progress,
//            the label of a failed check
#include "run/msg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "ieee695/expr_nodes.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_types.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "run/scratch_messages.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

// The library's variables a test made go with the reset too.
class MsgTest : public runtest::ScratchMessages {};

struct layout_case {
  const char *id;
  const char *prog;      // program name
  const char *file;      // current file's name, or none
  std::string text;      // argument of E242 "%s"
  std::string want;
};

TEST_F(MsgTest, LineLayout) {
  const std::string a58(58, 'a'), a50(50, 'a'), b30(30, 'b'), a200(200, 'a');
  const std::string name46(46, 'n');
  const layout_case cases[] = {
      // prefix "qaven E242 (0): " is 16 characters; the wrap indent is 12
      {"msg-1.1", "qaven", nullptr, "short", "qaven E242 (0): short" + blanks(53) + "\n"},
      {"msg-1.2", "qaven", "dir/sub/a.out", "x", "qaven E242 (0) a.out: x" + blanks(51) + "\n"},
      {"msg-1.3", "qaven", "c:\\w\\b.out", "x", "qaven E242 (0) b.out: x" + blanks(51) + "\n"},
      // exactly 74 characters: printed as it is
      {"msg-1.4", "qaven", nullptr, a58, "qaven E242 (0): " + a58 + "\n"},
      // 75 characters with a blank at position 74: split there, the second
      // line is the indent and the (empty) rest
      {"msg-1.5", "qaven", nullptr, a58 + " ", "qaven E242 (0): " + a58 + "\n" + blanks(12) + "\n"},
      // the last blank at or before position 74 is at 66
      {"msg-1.6", "qaven", nullptr, a50 + " " + b30,
       "qaven E242 (0): " + a50 + blanks(8) + "\n" + blanks(12) + b30 + "\n"},
      // no blank in the text: the break comes after the prefix, and the rest
      // is not wrapped again however long
      {"msg-1.7", "qaven", nullptr, a200, "qaven E242 (0):" + blanks(59) + "\n" + blanks(12) + a200 + "\n"},
      // a program name of 66 characters puts the indent at 73: no blank lies
      // between it and position 74, so the line is printed whole
      {"msg-1.8", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmn", nullptr,
       "tail text",
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmn E242 (0): tail text\n"},
  };
  for (const layout_case &c : cases) {
    SetUp();
    run_exit_set_prog_name(c.prog);
    file_rec context = {};
    context.name = const_cast<char *>(c.file);
    if (c.file) file_rec_set_current(&context);
    msg_print(MSG_E242, c.text.c_str());
    EXPECT_EQ(printed(), c.want) << c.id;
    TearDown();
  }
}

// Prefix and text are formatted into a line buffer of 1024 bytes: a longer
// line keeps its first 1023 characters.
TEST_F(MsgTest, LongLinesAreCutAtTheLineBuffer) {
  struct cut_case {
    const char *id;
    size_t name_length;   // of the argument of E207 "Cannot open %s"
    size_t kept;          // characters of it printed
  };
  // "qaven E207 (0): Cannot open " is 28 characters; the break comes at the
  // blank at 27, so the rest line holds the name only
  const cut_case cases[] = {
      {"msg-1.9 fills the buffer", 995, 995},
      {"msg-1.10 one past it", 996, 995},
      {"msg-1.11 far beyond it", 3000, 995},
  };
  for (const cut_case &c : cases) {
    SetUp();
    const std::string name(c.name_length, 'x');
    msg_print(MSG_E207, name.c_str());
    EXPECT_EQ(printed(), "qaven E207 (0): Cannot open" + blanks(47) + "\n" + blanks(12) + std::string(c.kept, 'x') + "\n")
        << c.id;
    TearDown();
  }
  SetUp();
  // a prefix that fills the buffer by itself leaves no room for the text
  const std::string long_file(1100, 'f');
  file_rec context = {};
  context.name = const_cast<char *>(long_file.c_str());
  file_rec_set_current(&context);
  msg_print(MSG_E207, "lost");
  std::string line = "qaven E207 (0) " + long_file;
  line.resize(1023);
  EXPECT_EQ(printed(), "qaven E207 (0)" + blanks(60) + "\n" + blanks(12) + line.substr(15) + "\n");
}

// %ld and %lx print the value of a 32-bit long, whatever 32-bit type holds it.
TEST_F(MsgTest, ArgumentsOfTheRow) {
  msg_print(MSG_E203, 'X', 0xffffffffu);
  msg_print(MSG_W122, "x");
  msg_print(MSG_E215, "ROM", static_cast<i32>(-16), "data");
  msg_print(MSG_E215, "ROM", static_cast<u32>(0x80000000u), "data");
  msg_print(MSG_E200, static_cast<i32>(-1));
  msg_print(MSG_E247, static_cast<u16>(0xbeef));
  EXPECT_EQ(printed(),
            "qaven E203 (0): Illegal object, assignment of non existing var Xffffffff" + blanks(2) + "\n" +
                "qaven W122 (2): Illegal option: x (-H or -? for help)" + blanks(21) + "\n" +
                "qaven E215 (0): Available space within ROM exceeded by -16 bytes for data" +
                blanks(1) + "\n" +
                "qaven E215 (0): Available space within ROM exceeded by -2147483648 bytes" +
                blanks(2) + "\n" + blanks(12) + "for data\n" +
                "qaven E200 (0): Absolute address 0xffffffff occupied" + blanks(22) + "\n" +
                "qaven E247 (0): Incomplete type specification, type index = Tbeef" + blanks(9) +
                "\n");
}

struct filter_case {
  const char *id;
  int32_t verbose, level;
  int32_t suppress;   // a -w number of 10 or more, or 0
  void (*print)();    // one message
  bool shown;
};

TEST_F(MsgTest, Filtering) {
  const filter_case cases[] = {
      {"msg-2.1", 0, 8, 0, [] { msg_print(MSG_V001, "s"); }, false},   // level 1 needs -v
      {"msg-2.2", 1, 8, 0, [] { msg_print(MSG_V001, "s"); }, true},
      {"msg-2.3", 0, 8, 0, [] { msg_print(MSG_V003); }, true},         // "Abort !" has level 0
      {"msg-2.4", 0, 3, 0, [] { msg_print(MSG_W108, "s"); }, false},   // level 6 above -w3
      {"msg-2.5", 0, 3, 0, [] { msg_print(MSG_W125); }, false},        // level 8 above -w3
      {"msg-2.6", 0, 3, 0, [] { msg_print(MSG_W102, "s"); }, true},    // level 3 at -w3
      {"msg-2.7", 0, 8, 113, [] { msg_print(MSG_W113, "s"); }, false}, // suppressed
      {"msg-2.8", 0, 8, 113, [] { msg_print(MSG_W114, "s"); }, true},
      {"msg-2.9", 0, 0, 0, [] { msg_print(MSG_E207, "s"); }, true},    // errors always
  };
  for (const filter_case &c : cases) {
    SetUp();
    msg.verbose_level = c.verbose;
    msg.warning_level = c.level;
    if (c.suppress) {
      EXPECT_EQ(msg_suppress_warning(c.suppress), 1) << c.id;
    }
    c.print();
    EXPECT_EQ(!printed().empty(), c.shown) << c.id;
    if (!c.shown) {
      EXPECT_EQ(run_exit.warning_count + run_exit.error_count, 0) << c.id;
    }
    TearDown();
  }
}

// A row the checker does not know could not be raised by any call.
TEST(MsgTable, EveryRowIsACheckedFormat) {
  for (int i = 0; i < MSG_COUNT; i++)
    EXPECT_TRUE(pfmt_parse(msg_table[i].text).valid) << "row " << i << ": " << msg_table[i].text;
}

TEST_F(MsgTest, SuppressOnlyWarnings) {
  EXPECT_EQ(msg_suppress_warning(200), 0);   // an E row
  EXPECT_EQ(msg_suppress_warning(411), 0);   // an F row
  EXPECT_EQ(msg_suppress_warning(999), 0);   // no row
  EXPECT_EQ(msg_suppress_warning(113), 1);
  EXPECT_EQ(msg_suppress_warning(113), 1);   // once is enough
  EXPECT_FALSE(msg_is_enabled(MSG_W113));
  EXPECT_TRUE(msg_is_enabled(MSG_W114));
  int position = -1;
  EXPECT_EQ(msg_find_number(&position, 148, 0, MSG_COUNT), 1);
  EXPECT_EQ(position, MSG_W148);
  EXPECT_EQ(msg_find_number(&position, 148, 0, MSG_W148), 0);
}

TEST_F(MsgTest, Counters) {
  msg_print(MSG_W110);
  EXPECT_EQ(run_exit.run_status, RUN_OK);
  msg_print(MSG_W110);
  msg.verbose_level = 1;
  msg_print(MSG_V002, 1);
  EXPECT_EQ(run_exit.warning_count, 2);
  EXPECT_EQ(run_exit.error_count, 0);
  msg_print(MSG_E241);
  msg_print(MSG_E241);
  EXPECT_EQ(run_exit.error_count, 2);
  EXPECT_EQ(run_exit.run_status, RUN_ERRORS);
}

TEST_F(MsgTest, StdoutWriteErrorIsFatal) {
  EXPECT_EXIT(
      {
        if (!freopen("/dev/full", "w", stdout)) _exit(9);
        fputs("usage text\n", stdout);
        int reported = msg_check_stdout();
        _exit(reported == 1 && run_exit.run_status == RUN_FATAL ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Error writing file stdout \n");
  EXPECT_EQ(msg_check_stdout(), 0);
}

TEST_F(MsgTest, DescriptionMessages) {
  file_rec module = {};
  module.name = const_cast<char *>("m.out");
  file_rec_set_current(&module);
  msg_dsc_error(2, "inc/tri.dsc", "bad");
  msg_dsc_error(1, nullptr, "odd");
  msg_dsc_error(0, "tri.dsc", "quiet");   // verbose 0: not printed
  msg_dsc_error(7, "tri.dsc", "none");    // no such severity
  EXPECT_EQ(files.cur_file, &module);
  EXPECT_EQ(printed(), "qaven E264 (0) tri.dsc: bad" + blanks(47) + "\n" +
                           "qaven W139 (2): odd" + blanks(55) + "\n");
  EXPECT_EQ(run_exit.error_count, 1);
  EXPECT_EQ(run_exit.warning_count, 1);
}

TEST_F(MsgTest, UnresolvedExternals) {
  file_rec a = {}, b = {};
  a.name = const_cast<char *>("a.out");
  b.name = const_cast<char *>("b.out");
  file_rec_set_current(&a);
  msg_unresolved_external("_one");
  msg_unresolved_external("_two");     // same file: no second heading
  file_rec_set_current(&b);
  msg_unresolved_external("_three");   // directly after a name: no heading
  msg_print(MSG_W110);
  msg_unresolved_external("_four");    // after another message: a heading
  const std::string heading_a = "qaven E238 (0) a.out: Found unresolved external(s):" + blanks(23) + "\n";
  const std::string heading_b = "qaven E238 (0) b.out: Found unresolved external(s):" + blanks(23) + "\n";
  EXPECT_EQ(printed(), heading_a + blanks(12) + "_one\n" + blanks(12) + "_two\n" + blanks(12) +
                           "_three\n" + "qaven W110 (2) b.out: Redefinition of system start point" +
                           blanks(18) + "\n" + heading_b + blanks(12) + "_four\n");
  EXPECT_EQ(run_exit.error_count, 2);   // the headings count, the names do not
}

TEST_F(MsgTest, FilesInProgress) {
  file_rec a = {};
  a.name = const_cast<char *>("a.out");
  file_rec_set_current(&a);
  msg_file_in_progress("a.out");       // not verbose: nothing
  EXPECT_EQ(printed(), "");
  msg.verbose_level = 1;
  msg_file_in_progress("a.out");
  msg_file_in_progress("b.out");
  EXPECT_EQ(files.cur_file, &a);
  EXPECT_EQ(printed(), "qaven V000 (1): File currently in progress:" + blanks(31) + "\n" + blanks(12) +
                           "a.out\n" + blanks(12) + "b.out\n");
}

// A variable of the object library's table, with a name.
MUFOM *named_var(int letter, u32 index, const char *name) {
  if (i3e_all1.mf_mufom_size < static_cast<int>(sizeof(MUFOM)))
    i3e_mufom_init(static_cast<int>(sizeof(MUFOM)), nullptr, 0, nullptr, nullptr);
  MUFOM *var = i3e_var_define(letter, index, nullptr, nullptr);
  i3e_name_rename(var, name);   // in the name table, whose reset frees it
  return var;
}

TEST_F(MsgTest, ExpressionSymbol) {
  MUFOM *x = named_var('X', 40, "_ext");
  MUFOM *i = named_var('I', 41, "_pub");
  EXPR *sum = op_node(0xA5, op_node(0xA3, nullptr, nullptr), ref_node('X', 40));
  EXPR *first = op_node(0xA5, ref_node('I', 41), ref_node('X', 40));
  EXPR *pair = op_node(I3E_OP_DUP, nullptr, ref_node('X', 40));
  EXPR *other = op_node(0xA5, ref_node('N', 40), ref_node('R', 1));
  EXPECT_EQ(msg_expr_symbol(sum), x);      // second operand when the first has none
  EXPECT_EQ(msg_expr_symbol(first), i);    // first operand first
  EXPECT_EQ(msg_expr_symbol(pair), nullptr);  // 0x93 looks no further than its first
  EXPECT_EQ(msg_expr_symbol(other), nullptr); // only I and X variables count
  EXPECT_EQ(msg_expr_symbol(nullptr), nullptr);
  for (EXPR *e : {sum, first, pair, other}) i3e_expr_free(e);
}

TEST_F(MsgTest, LabelReference) {
  struct {
    const char *id;
    u32 index;        // the variable the folded sum refers to
    const char *want;
  } cases[] = {
      {"msg-4.1", 50, "qaven E242 (0): Check failed to label _main in module core"},
      {"msg-4.2", 51, "qaven E242 (0): Check failed to label _plain"},
  };
  for (auto &c : cases) {
    SetUp();
    named_var('I', 50, "_main{core}");
    named_var('X', 51, "_plain");
    i3e_exp_push_var(c.index == 50 ? 'I' : 'X', c.index);
    i3e_exp_push_long(4);
    i3e_exp_push_operator(0xA5);
    EXPR *e = i3e_exp_pop();
    i3e_expr_fold(e, nullptr, i3e_low.mufom_pages);
    msg_label_reference("Check failed");
    std::string want = c.want;
    EXPECT_EQ(printed(), want + blanks(74 - want.size()) + "\n") << c.id;
    EXPECT_EQ(run_exit.error_count, 1) << c.id;
    i3e_expr_free(e);
    TearDown();
  }
  SetUp();
  // nothing named: "??"
  i3e_exp_push_long(1);
  EXPR *e = i3e_exp_pop();
  i3e_expr_fold(e, nullptr, i3e_low.mufom_pages);
  msg_label_reference("Bad");
  EXPECT_EQ(printed(), "qaven E242 (0): Bad to label ??" + blanks(43) + "\n");
  i3e_expr_free(e);
}

// Where the data being read has reached, as the position hook tells it:
// none, or an address after the label.
bool position_known = false;
u64 position_at = 0;
bool test_position(I3E_NUMBER *at) {
  if (!position_known) return false;
  I3E_NUMBER low;
  i3e_num_set_ulong(static_cast<u32>(position_at >> 32), at);
  i3e_num_set_ulong(static_cast<u32>(position_at), &low);
  i3e_num_shl(at, at, 32);
  i3e_num_add(at, at, &low);
  return true;
}

// While a section's data is read, the position reached follows the label,
// in as many hex digits as it needs.
TEST_F(MsgTest, LabelReferenceAddress) {
  struct {
    const char *id;
    bool known;       // the hook has a position
    u64 position;
    u32 symbol;
    const char *want;
  } cases[] = {
      {"msg-4.3", true, 0x80001234, 52, "qaven E242 (0): Check failed to label _far at address 0x80001234"},
      {"msg-4.4", true, 0x1000000abULL, 52, "qaven E242 (0): Check failed to label _far at address 0x1000000ab"},
      {"msg-4.5", true, 0x10, 53, "qaven E242 (0): Check failed to label _main in module core at address 0x10"},
      {"msg-4.7", false, 0x10, 52, "qaven E242 (0): Check failed to label _far"},  // no section's data
  };
  for (auto &c : cases) {
    SetUp();
    named_var('X', 52, "_far");
    named_var('I', 53, "_main{core}");
    position_known = c.known;
    position_at = c.position;
    msg_set_position_hook(test_position);
    i3e_exp_push_var(c.symbol == 52 ? 'X' : 'I', c.symbol);
    EXPR *e = i3e_exp_pop();
    i3e_expr_fold(e, nullptr, i3e_low.mufom_pages);
    msg_label_reference("Check failed");
    std::string want = c.want;
    EXPECT_EQ(printed(), want + blanks(74 - want.size()) + "\n") << c.id;
    i3e_expr_free(e);
    TearDown();
  }
}

// The whole table, row by row in table order: letter, number, level and text.
TEST(MsgTable, RowsInTableOrder) {
  struct row {
    char letter;
    int number, level;
    const char *text;
  };
  const row rows[] = {
      {'E', 200, 0, "Absolute address 0x%lx occupied"},
      {'E', 201, 0, "No physical memory available for section %s at address 0x%lx"},
      {'E', 202, 0, "Section <%s> with mau size %d cannot be located in an addressing mode with mau size %d"},
      {'E', 203, 0, "Illegal object, assignment of non existing var %c%lx"},
      {'E', 206, 0, "Size limit for the section group containing section %s exceeded by 0x%lx bytes "},
      {'E', 207, 0, "Cannot open %s"},
      {'E', 208, 0, "Cannot find a cluster for section %s"},
      {'E', 215, 0, "Available space within %s exceeded by %ld bytes for %s"},
      {'E', 221, 0, "Illegal object, multi assignment on %c%lx"},
      {'E', 235, 0, "Unknown section size for section %s"},
      {'E', 238, 0, "Found unresolved external(s):"},
      {'E', 241, 0, "Object for different processor characteristics"},
      {'E', 242, 0, "%s"},
      {'E', 247, 0, "Incomplete type specification, type index = T%x"},
      {'E', 261, 0, "User assert: %s"},
      {'E', 264, 0, "%s"},
      {'E', 265, 0, "Unknown section address for absolute section %s"},
      {'E', 268, 0, "Incompatible memory type in block containing section %s."},
      {'E', 270, 0, "Address 0x%lx of absolute section, conflicts with absolute group %s with base address 0x%lx."},
      {'F', 400, 0, "Cannot create file %s"},
      {'F', 401, 0, "Cannot open %s"},
      {'F', 402, 0, "Illegal object: Unknown command at offset 0x%lx"},
      {'F', 403, 0, "Illegal filename (%s) detected "},
      {'F', 404, 0, "Illegal object: Corrupted hex number at offset 0x%lx"},
      {'F', 405, 0, "Illegal section index"},
      {'F', 406, 0, "Illegal object: Unknown hex value at offset 0x%lx"},
      {'F', 407, 0, "No description file found"},
      {'F', 410, 0, "Only one description file allowed"},
      {'F', 411, 0, "Out of memory."},
      {'F', 412, 0, "Illegal object, offset 0x%lx"},
      {'F', 413, 0, "Illegal object"},
      {'F', 415, 0, "Only %s %s files can be located"},
      {'F', 417, 0, "Overlaying not yet done"},
      {'F', 419, 0, "%s"},
      {'F', 421, 0, "Error writing file %s"},
      {'F', 422, 0, "Input file %s same as output file"},
      {'V', 0, 1, "File currently in progress:"},
      {'V', 1, 1, "Output format: %s"},
      {'V', 2, 1, "Starting pass %d"},
      {'V', 3, 0, "Abort !"},
      {'V', 4, 1, "Warning level %d"},
      {'V', 5, 1, "Removing file %s"},
      {'V', 7, 1, "%s"},
      {'W', 100, 2, "Maximum buffer size for %s is %d (Adjusted)"},
      {'W', 101, 2, "Cannot create map file %s, turned off -M option"},
      {'W', 102, 3, "Only one -g switch allowed, ignored -g before %s"},
      {'W', 108, 6, "Object name (%s) differs from filename"},
      {'W', 110, 2, "Redefinition of system start point"},
      {'W', 111, 6, "Two -o options, output name will be %s"},
      {'W', 112, 3, "Copy table not referenced, initial data is not copied"},
      {'W', 113, 1, "No %s files found to locate"},
      {'W', 114, 1, "Cannot find start label %s"},
      {'W', 121, 2, "Ignored illegal sub-option '%s' for %s"},
      {'W', 122, 2, "Illegal option: %s (-H or -? for help)"},
      {'W', 125, 8, "Copy table not referenced, blank sections are not cleared"},
      {'W', 139, 2, "%s"},
      {'W', 140, 3, "File %s not found as a parameter"},
      {'W', 141, 2, "Unknown space <%s> in -S option"},
      {'W', 142, 2, "No room for %s in read-only memory, trying writable memory ..."},
      {'W', 143, 2, "Section %s has different page size then previous group members"},
      {'W', 145, 3, "Conflicting output options c (chip level) and s (start record), s ignored"},
      {'W', 146, 3, "Address width in output format (%ld bytes) is too small for address %lx(hex). Only first occurrence reported."},
      {'W', 147, 3, "Conflict between absolute section address 0x%lx and alignment %ld specified in the description file (alignment ignored)"},
      {'W', 148, 3, "Conflict between section alignment %ld, and address 0x%lx specified in the description file (alignment will be applied to address)"},
      // Rows added after the table, at its end.
      {'F', 423, 0, "Maximum nesting of invocation files reached"},
  };
  ASSERT_EQ(static_cast<int>(std::size(rows)), static_cast<int>(MSG_COUNT));
  for (int i = 0; i < MSG_COUNT; i++) {
    EXPECT_EQ(msg_table[i].letter, rows[i].letter) << i;
    EXPECT_EQ(msg_table[i].number, rows[i].number) << i;
    EXPECT_EQ(msg_table[i].level, rows[i].level) << i;
    EXPECT_STREQ(msg_table[i].text, rows[i].text) << i;
  }
}

}  // namespace
