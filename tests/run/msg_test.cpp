// Message printer.
//   msg-1.*: line layout: prefixes, padding to 74 columns, the single wrap
//   msg-2.*: filtering by verbose level, warning level and suppression; counters
//   msg-3.*: fatal rows, the stdout write check (with the exit routine: run_exit_test)
//   msg-4.*: call-backs: description messages, unresolved names, files in progress,
//            the label of a failed check
#include "run/msg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "ieee695/expr_nodes.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_codes.h"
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
  EXPR *sum = op_node(I3E_OP_ADD, op_node(I3E_OP_NEG, nullptr, nullptr), ref_node('X', 40));
  EXPR *first = op_node(I3E_OP_ADD, ref_node('I', 41), ref_node('X', 40));
  EXPR *pair = op_node(I3E_OP_DUP, nullptr, ref_node('X', 40));
  EXPR *other = op_node(I3E_OP_ADD, ref_node('N', 40), ref_node('R', 1));
  EXPECT_EQ(msg_expr_symbol(sum), x);      // second operand when the first has none
  EXPECT_EQ(msg_expr_symbol(first), i);    // first operand first
  EXPECT_EQ(msg_expr_symbol(pair), nullptr);  // a duplicate looks no further than its first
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
    i3e_exp_push_operator(I3E_OP_ADD);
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

// The rows as msg_list.h writes them, with the name each call site uses.
struct listed_row {
  const char *id;
  char letter;
  int number, level;
};
const listed_row listed_rows[] = {
#define MSG(id, letter, number, level, text) {#id, letter, number, level},
#include "run/msg_list.h"
#undef MSG
};

// A row's name is its letter and its number in three digits, so MSG_E242
// prints as E242; E and F rows have level 0, V and W rows a level -w and -v
// can reach (below 10).
TEST(MsgTable, NamesAndLevelsFollowTheRow) {
  for (int i = 0; i < MSG_COUNT; i++) {
    const listed_row &r = listed_rows[i];
    char name[16];
    std::snprintf(name, sizeof name, "%c%03d", msg_table[i].letter, msg_table[i].number);
    EXPECT_STREQ(r.id, name) << "row " << i;
    bool counted = msg_table[i].letter == 'E' || msg_table[i].letter == 'F';
    EXPECT_TRUE(counted || msg_table[i].letter == 'V' || msg_table[i].letter == 'W') << r.id;
    if (counted) {
      EXPECT_EQ(msg_table[i].level, 0) << r.id;
    } else {
      EXPECT_TRUE(msg_table[i].level >= 0 && msg_table[i].level < 10) << r.id;
    }
  }
}

// Within each letter the numbers rise in table order, and no number is used
// twice: -w<n> and the number search name one row.
TEST(MsgTable, NumbersRisePerLetterAndAreUnique) {
  std::map<char, int> last;
  std::set<int> seen;
  for (int i = 0; i < MSG_COUNT; i++) {
    const msg_entry &r = msg_table[i];
    auto before = last.find(r.letter);
    if (before != last.end()) {
      EXPECT_GT(r.number, before->second) << listed_rows[i].id;
    }
    last[r.letter] = r.number;
    EXPECT_TRUE(seen.insert(r.number).second) << listed_rows[i].id << " shares its number";
  }
}

// Every row is found by its number at its own position, and exactly the W
// rows can be suppressed by theirs.
TEST_F(MsgTest, EveryRowIsReachedByItsNumber) {
  for (int i = 0; i < MSG_COUNT; i++) {
    int position = -1;
    EXPECT_EQ(msg_find_number(&position, msg_table[i].number, 0, MSG_COUNT), 1) << listed_rows[i].id;
    EXPECT_EQ(position, i) << listed_rows[i].id;
    bool warning = msg_table[i].letter == 'W';
    EXPECT_EQ(msg_suppress_warning(msg_table[i].number), warning ? 1 : 0) << listed_rows[i].id;
    EXPECT_EQ(msg_is_enabled(i) != 0, !warning) << listed_rows[i].id;
  }
}

// The conversions of a text read plainly, as printf reads them: flags,
// width, precision, an optional l and the conversion letter. A '%' that
// starts no known conversion makes the text invalid.
pfmt_spec conversions_of(const std::string &text) {
  static const std::regex conversion(R"(^%([-+ #0]*)(\*|[0-9]*)(\.(\*|[0-9]*))?(l?)([diuxXocs]))");
  pfmt_spec s{true, 0, {}};
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    if (text.compare(at, 2, "%%") == 0) {
      at += 2;
      continue;
    }
    std::smatch m;
    std::string rest = text.substr(at);
    if (!std::regex_search(rest, m, conversion) || (m[5].length() && (m[6] == "c" || m[6] == "s")))
      return {false, 0, {}};
    if (m[2] == "*") s.kind[s.count++] = PFMT_INT;
    if (m[4] == "*") s.kind[s.count++] = PFMT_INT;
    char c = m[6].str()[0];
    bool is_long = m[5].length() != 0;
    s.kind[s.count++] = c == 'c'   ? PFMT_CHAR
                        : c == 's' ? PFMT_TEXT
                        : c == 'd' || c == 'i' ? (is_long ? PFMT_LONG : PFMT_INT)
                                               : (is_long ? PFMT_ULONG : PFMT_UINT);
    at += static_cast<size_t>(m.length(0));
  }
  return s;
}

// Every text is a format the checked calls accept, and the argument kinds
// they check are those printf will read.
TEST(MsgTable, EveryTextIsAFormatOfTheCheckedKinds) {
  for (int i = 0; i < MSG_COUNT; i++) {
    pfmt_spec checked = pfmt_parse(msg_table[i].text), read = conversions_of(msg_table[i].text);
    ASSERT_TRUE(read.valid) << listed_rows[i].id << ": " << msg_table[i].text;
    EXPECT_TRUE(checked.valid) << listed_rows[i].id;
    ASSERT_EQ(checked.count, read.count) << listed_rows[i].id;
    for (int k = 0; k < read.count; k++) EXPECT_EQ(checked.kind[k], read.kind[k]) << listed_rows[i].id << " argument " << k;
  }
}

}  // namespace
