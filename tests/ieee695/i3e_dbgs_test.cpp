// Debug-block tree tests.
//   dbgs-1.*: blocks, groups and items: how runs of items form groups
//   dbgs-2.*: expression lists turned into cells, at opening and closing
//   dbgs-3.*: the pending word of kind-5 items
//   dbgs-4.*: line information of kind-3 items: put, tail, read once
//   dbgs-5.*: consistency checks
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exp.h"

namespace {

// The tree in a compact text: a block is "B<kind>'name'{children}", a group
// "G<kind>x<items>"; kinds in hex.
std::string shape(const I3E_DBG_BLOCK *b);

// Joins the shapes of a sibling chain with single spaces; an empty chain gives the empty string.
std::string children(const I3E_DBG_BLOCK *first) {
  std::string s;
  for (const I3E_DBG_BLOCK *c = first; c != nullptr; c = c->next) s += (s.empty() ? "" : " ") + shape(c);
  return s;
}

// Groups keep items of kinds 4, 5 and 6 in their own item types and every other kind in cells, so
// the count walks whichever chain the group's kind selects.
int item_count(const I3E_DBG_BLOCK *g) {
  int n = 0;
  switch (i3e_dbg_kind(g)) {
    case 4:
      for (const I3E_DBG_K4 *i = g->first.k4; i != nullptr; i = i->next) n++;
      break;
    case 5:
      for (const I3E_DBG_K5 *i = g->first.k5; i != nullptr; i = i->next) n++;
      break;
    case 6:
      for (const I3E_DBG_K6 *i = g->first.k6; i != nullptr; i = i->next) n++;
      break;
    default:
      for (const I3E_DBG_CELL *i = g->first.cell; i != nullptr; i = i->next) n++;
  }
  return n;
}

// i3e_dbg_kind separates blocks from groups. A block's kind is printed in hex including its mode,
// e.g. 82 for the DB_GLOB block in dbgs-1.3, and a null name prints as ''.
std::string shape(const I3E_DBG_BLOCK *b) {
  char kind[8];
  snprintf(kind, sizeof kind, "%x", b->kind);
  if (i3e_dbg_kind(b) != DBG_KIND_BLOCK) return std::string("G") + kind + "x" + std::to_string(item_count(b));
  return std::string("B") + kind + "'" + (b->name ? b->name : "") + "'{" + children(b->first.block) + "}";
}

// The numbers of a chain of cells ("-" for a cell without a value).
std::string cell_values(const I3E_DBG_CELL *c) {
  std::string s;
  for (; c != nullptr; c = c->next) {
    if (!s.empty()) s += " ";
    // Values are read with i3e_num_get_ulong, so a negative number shows as its low 32 bits
    // unsigned: -3 appears as 4294967293.
    s += c->value.expr == nullptr ? std::string("-") : std::to_string(i3e_num_get_ulong(&c->value.expr->num));
  }
  return s;
}

// The pushed number is popped straight back, so the expression stack ends as it began and the
// caller gets the node.
EXPR *number(u32 v) {
  i3e_exp_push_ulong(v);
  return i3e_exp_pop();
}

// NOP(NOP(a, b), c): the left-deep list that pushing a, b, NOP, c, NOP gives.
EXPR *left_list(u32 a, u32 b, u32 c) {
  i3e_exp_push_ulong(a);
  i3e_exp_push_ulong(b);
  i3e_exp_push_operator(EXPR_NOP);
  i3e_exp_push_ulong(c);
  i3e_exp_push_operator(EXPR_NOP);
  return i3e_exp_pop();
}

// NOP(a, NOP(b, c)).
EXPR *right_list(u32 a, u32 b, u32 c) {
  i3e_exp_push_ulong(a);
  i3e_exp_push_ulong(b);
  i3e_exp_push_ulong(c);
  i3e_exp_push_operator(EXPR_NOP);
  i3e_exp_push_operator(EXPR_NOP);
  return i3e_exp_pop();
}

// Each test starts from a fresh tree. var and n7 are the variable and the number that the items
// refer to.
class DbgTest : public ::testing::Test {
 public:
  MUFOM var{};
  I3E_NUMBER n7{};
  void SetUp() override {
    i3e_mufom_init(sizeof(MUFOM), i3e_default_exit, 1, nullptr, nullptr);
    // The first argument is the base level; 0 puts items straight under the root, while dbgs-1.5
    // uses 2.
    i3e_dbg_init(0, i3e_default_exit, 2, nullptr);
    i3e_num_set_ulong(7, &n7);
  }
 protected:
  void TearDown() override { run_reset(); }
  // Only the root's children are shown, since the root is the same in every case.
  std::string tree() { return children(i3e_dbg_root()->first.block); }
};

TEST_F(DbgTest, RunsOfOneKindFormGroups) {
  struct group_case {
    const char *id;
    std::function<void(DbgTest *)> build;
    const char *want;  // children of the root
  };
  // A group collects a run of consecutive items of one kind in the same block. A block, or an item
  // of another kind, between them ends the run, as the two k3 groups around f in dbgs-1.1 show. A
  // named and an unnamed k6 item still share a group.
  const group_case cases[] = {
      {"dbgs-1.1",
       [](DbgTest *t) {
         for (int i = 0; i < 3; i++) i3e_dbg_add_k3(&t->var);
         i3e_dbg_open_block("f", 0, nullptr);
         i3e_dbg_close_block(nullptr);
         for (int i = 0; i < 2; i++) i3e_dbg_add_k3(&t->var);
       },
       "G3x3 B2'f'{} G3x2"},
      {"dbgs-1.2",  // another kind between starts a new group
       [](DbgTest *t) {
         i3e_dbg_add_k3(&t->var);
         i3e_dbg_add_k4(&t->n7, 1);
         i3e_dbg_add_k4(&t->n7, 2);
         i3e_dbg_add_k3(&t->var);
         i3e_dbg_add_k1(nullptr);
         i3e_dbg_add_k5(&t->n7, 3);
         i3e_dbg_add_k6("s", 1, 2, nullptr, nullptr);
         i3e_dbg_add_k6(nullptr, 1, 2, nullptr, nullptr);
       },
       "G3x1 G4x2 G3x1 G1x1 G5x1 G6x2"},
      {"dbgs-1.3",  // items go to the open block; modes in the block's kind
       [](DbgTest *t) {
         // The expected block kinds carry the mode: 82, 42 and 22 for DB_GLOB, DB_LINS and
         // DB_ASMD, against 2 for mode 0. An item added after a nested block closes starts a new
         // group in the enclosing block.
         i3e_dbg_open_block("unit", DB_GLOB, nullptr);
         i3e_dbg_add_k3(&t->var);
         i3e_dbg_open_block("lines", DB_LINS, nullptr);
         i3e_dbg_add_k4(&t->n7, 1);
         i3e_dbg_close_block(nullptr);
         i3e_dbg_open_block("asm", DB_ASMD, nullptr);
         i3e_dbg_close_block(nullptr);
         i3e_dbg_add_k3(&t->var);
         i3e_dbg_close_block(nullptr);
         i3e_dbg_add_k3(&t->var);
       },
       "B82'unit'{G3x1 B42'lines'{G4x1} B22'asm'{} G3x1} G3x1"},
      {"dbgs-1.4",  // assignment sections: kinds 3 and 6 group apart, others join
       [](DbgTest *t) {
         // Inside an assignment section, k3 and k6 items form groups of kinds 23 and 26. The k4
         // item instead joins the k4 group begun before enter_assign, and a block opened there
         // comes out as B22.
         i3e_dbg_add_k3(&t->var);
         i3e_dbg_enter_assign();
         i3e_dbg_add_k3(&t->var);
         i3e_dbg_add_k3(&t->var);
         i3e_dbg_leave_assign();
         i3e_dbg_add_k4(&t->n7, 1);
         i3e_dbg_enter_assign();
         i3e_dbg_add_k4(&t->n7, 1);
         i3e_dbg_add_k6("s", 0, 0, nullptr, nullptr);
         i3e_dbg_open_block("in", 0, nullptr);
         i3e_dbg_close_block(nullptr);
         i3e_dbg_leave_assign();
       },
       "G3x1 G23x2 G4x2 G26x1 B22'in'{}"},
  };
  for (const group_case &c : cases) {
    c.build(this);
    EXPECT_EQ(tree(), c.want) << c.id;
    // The tree is freed and set up again so each case starts from an empty root; otherwise the
    // next case's groups would follow the last one's.
    i3e_dbg_free_all();
    i3e_dbg_init(0, i3e_default_exit, 2, nullptr);
  }
}

TEST_F(DbgTest, LevelsAndItems) {
  // The root is at level -1 and each opened block is one level below its parent, so f and g sit at
  // levels 1 and 2.
  I3E_DBG_BLOCK *root = i3e_dbg_root();
  EXPECT_EQ(root->db_levl, -1);
  i3e_dbg_open_block("f", 0, nullptr);
  i3e_dbg_open_block("g", 0, nullptr);
  i3e_dbg_add_k4(&n7, 11);
  i3e_dbg_add_k5(&n7, 12);
  EXPR *start = number(0x100), *end = number(0x200);
  i3e_dbg_add_k6("sect", 3, 4, start, end);
  I3E_DBG_BLOCK *f = root->first.block, *g = f->first.block;
  EXPECT_EQ(f->db_levl, 1);
  EXPECT_EQ(g->db_levl, 2);
  // The three items of different kinds land in three groups, in the order added, as siblings under
  // g.
  I3E_DBG_BLOCK *k4 = g->first.block, *k5 = k4->next, *k6 = k5->next;
  EXPECT_EQ(k4->db_levl, 2) << "a group has the level it was made at";
  EXPECT_EQ(k4->name, nullptr);
  EXPECT_EQ(k4->first.k4, k4->last.k4);
  EXPECT_EQ(k4->first.k4->word, 11u);
  // The k4 item holds its own number, which still reads 7.
  EXPECT_EQ(i3e_num_get_ulong(&k4->first.k4->number), 7u);
  EXPECT_EQ(k5->first.k5->word, 12u);
  EXPECT_EQ(k5->first.k5->pending, 0u);
  const I3E_DBG_K6 *s = k6->first.k6;
  EXPECT_STREQ(s->name, "sect");
  EXPECT_EQ(s->sect_type, 3);
  EXPECT_EQ(s->out_sect, 4);
  // The k6 item keeps the very start and end nodes it was given, compared here as pointers.
  EXPECT_EQ(s->start, start);
  EXPECT_EQ(s->end, end);
  i3e_dbg_close_block(nullptr);
  // Closing g makes f the open block again.
  i3e_dbg_add_k3(&var);  // back in f, after g
  EXPECT_EQ(children(f->first.block), "B2'g'{G4x1 G5x1 G6x1} G3x1");
  // The k3 cell points at the variable that was passed in.
  EXPECT_EQ(f->first.block->next->first.cell->value.var, &var);
}

TEST_F(DbgTest, BaseBlocksOfTheLevelsBelow) {
  i3e_dbg_free_all();
  // Initialising at base level 2 with a name builds an unnamed block under the root and the named
  // base block below it, and items go into the named one. That base block's level is -1, the value
  // the close check refuses.
  i3e_dbg_init(2, i3e_default_exit, 2, "top");
  i3e_dbg_add_k3(&var);
  EXPECT_EQ(tree(), "B2''{B2'top'{G3x1}}") << "dbgs-1.5";
  EXPECT_EQ(i3e_dbg_root()->first.block->first.block->db_levl, -1);
}

TEST_F(DbgTest, ListsBecomeCellsInLeafOrder) {
  // Both a left-deep and a right-deep NOP list flatten to their leaves left to right, and the
  // closing list's cells follow the opening list's.
  i3e_dbg_open_block("a", 0, left_list(1, 2, 3));
  i3e_dbg_close_block(right_list(4, 5, 6));
  i3e_dbg_open_block("b", 0, number(9));  // a single expression
  i3e_dbg_close_block(nullptr);
  i3e_dbg_open_block("c", 0, nullptr);
  i3e_dbg_close_block(nullptr);
  I3E_DBG_BLOCK *a = i3e_dbg_root()->first.block, *b = a->next, *c = b->next;
  EXPECT_EQ(cell_values(a->cells), "1 2 3 4 5 6") << "dbgs-2.1";
  EXPECT_EQ(cell_values(b->cells), "9 -") << "dbgs-2.2: closing without a list adds an empty cell";
  EXPECT_EQ(cell_values(c->cells), "-") << "dbgs-2.3";
}

TEST_F(DbgTest, PendingWordOnlyRightAfterItsItem) {
  struct pending_case {
    const char *id;
    std::function<void()> between;  // the operation between add_k5 and set_pending
    u32 want;
  };
  const pending_case cases[] = {
      {"dbgs-3.1", [] {}, 0x1234},
      {"dbgs-3.2", [this] { i3e_dbg_add_k4(&n7, 0); }, 0},
      {"dbgs-3.3", [this] { i3e_dbg_add_k5(&n7, 0); }, 0},  // fills the newer item
      {"dbgs-3.4", [] { i3e_dbg_open_block("x", 0, nullptr); }, 0},
      {"dbgs-3.5", [] { i3e_dbg_enter_assign(); }, 0},
      {"dbgs-3.6", [this] { i3e_dbg_add_k3(&var); }, 0},
  };
  // Each case adds a k5 item, runs one operation, then sets the pending word. Only with nothing in
  // between, as in dbgs-3.1, does the word reach that item.
  for (const pending_case &c : cases) {
    i3e_dbg_add_k5(&n7, 1);
    // The k5 group is the root's last child, and the new item is its last entry.
    I3E_DBG_K5 *item = i3e_dbg_root()->last.block->last.k5;
    c.between();
    i3e_dbg_set_pending(0x1234);
    EXPECT_EQ(item->pending, c.want) << c.id;
    // Rebuilt so the next case's k5 item starts a fresh tree.
    i3e_dbg_free_all();
    i3e_dbg_init(0, i3e_default_exit, 2, nullptr);
  }
}

TEST_F(DbgTest, LineInformationIsReadOnce) {
  // -3 and a flags word with its top bit set make sign extension visible in the cells and in the
  // values read back.
  var.attr1 = -3;
  var.attr_flags = 0x8004;
  var.attr2 = 0x12345;
  i3e_dbg_add_k3(&var);
  I3E_DBG_CELL *item = i3e_dbg_root()->first.block->first.cell;
  EXPECT_EQ(i3e_dbg_item_value2(item), 0xFFFF8004u) << "dbgs-4.1: no chain: the flags, sign-extended";
  EXPECT_EQ(i3e_dbg_chain_fourth(item->chain), nullptr);
  EXPECT_EQ(i3e_dbg_item_value(item), 0x12345u) << "dbgs-4.1: no chain: the variable's attr2";
  static EXPR *own_value = nullptr;
  own_value = number(8);
  // The lambda captures nothing, so it converts to the function pointer type i3e_value_fn; that is
  // why own_value is static.
  i3e_value_fn fn = [](MUFOM *) { return own_value; };
  EXPECT_EQ(i3e_dbg_item_value3(item, fn), own_value) << "dbgs-4.1: no chain: the variable's value";
  i3e_expr_free(own_value);

  // put_lineinfo attaches a five-cell chain to the last k3 item: attr1, attr_flags and attr2 as
  // numbers, an empty fourth cell, and the given expression last. 4294934532 is 0xFFFF8004 and
  // 74565 is 0x12345.
  i3e_dbg_put_lineinfo(&var, number(55));
  EXPECT_EQ(cell_values(item->chain), "4294967293 4294934532 74565 - 55") << "dbgs-4.2";
  EXPECT_EQ(item->chain->value.expr->num.kind, 0x88) << "attr1 is a signed short number";
  EXPECT_EQ(i3e_dbg_item_value2(item), 0xFFFFFFFDu) << "dbgs-4.3: the first cell, unsigned";
  EXPECT_EQ(i3e_dbg_item_value(item), 0x12345u);
  EXPECT_EQ(i3e_num_get_ulong(&i3e_dbg_item_value3(item, nullptr)->num), 55u) << "the last cell";

  EXPR *tail = number(66);
  // The fourth cell gets a copy, so the test still owns tail and frees it below.
  i3e_dbg_set_lineinfo_tail(tail);
  i3e_dbg_set_lineinfo_tail(tail);  // again: the first copy is freed
  EXPR *fourth = i3e_dbg_chain_fourth(item->chain);
  ASSERT_NE(fourth, nullptr);
  EXPECT_NE(fourth, tail) << "dbgs-4.4: the fourth cell holds a copy";
  EXPECT_EQ(i3e_num_get_ulong(&fourth->num), 66u);
  EXPECT_EQ(i3e_num_get_ulong(&i3e_dbg_chain_last(item->chain)->num), 55u);
  i3e_expr_free(tail);

  MUFOM out{};
  EXPR *e = number(1), *v = nullptr;  // the old *e is freed when replaced
  // get_lineinfo moves the three attributes into out and hands over the fourth and last cells'
  // expressions in e and v. The caller then owns those and frees them at the end.
  i3e_dbg_get_lineinfo(item, &out, &e, &v);
  EXPECT_EQ(out.attr1, -3) << "dbgs-4.5";
  EXPECT_EQ(out.attr_flags, 0x8004);
  EXPECT_EQ(out.attr2, 0x12345u);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(i3e_num_get_ulong(&e->num), 66u);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(i3e_num_get_ulong(&v->num), 55u);
  EXPECT_EQ(cell_values(item->chain), "- - - - -") << "dbgs-4.6: no cell keeps what it handed over";

  MUFOM again{};  // a second read changes nothing
  EXPR *e2 = nullptr, *v2 = nullptr;
  // A second read finds every cell empty, so the out fields stay zero and both pointers stay null.
  i3e_dbg_get_lineinfo(item, &again, &e2, &v2);
  EXPECT_EQ(again.attr2, 0u) << "dbgs-4.7";
  EXPECT_EQ(e2, nullptr);
  EXPECT_EQ(v2, nullptr);
  i3e_expr_free(e);
  i3e_expr_free(v);
}

TEST_F(DbgTest, LineInformationOfTheLastVariableItem) {
  MUFOM other{};
  other.attr2 = 9;
  // With two k3 items in different groups, line information goes to the latest one, other, and the
  // first item's chain stays null. A null expression leaves the last cell empty.
  i3e_dbg_add_k3(&var);
  i3e_dbg_add_k4(&n7, 1);
  i3e_dbg_add_k3(&other);
  i3e_dbg_put_lineinfo(&other, nullptr);
  I3E_DBG_BLOCK *root = i3e_dbg_root();
  EXPECT_EQ(root->first.block->first.cell->chain, nullptr) << "dbgs-4.8";
  EXPECT_EQ(cell_values(root->last.block->first.cell->chain), "0 0 9 - -") << "dbgs-4.8";
}

using DbgDeathTest = DbgTest;

TEST_F(DbgDeathTest, ConsistencyChecks) {
  // Each case runs in a child process through EXPECT_EXIT. The texts are regular expressions,
  // hence the escaped parentheses and bars, and at matches the file and line printed after the
  // condition.
  const std::string at = ", file i3e_dbgs, line [0-9]+";
  const std::string close_check =
      "\\(dbg_lvl > 0\\) && \\(cur_bb\\[dbg_lvl\\] != NULL\\) && \\(cur_bb\\[dbg_lvl\\]->db_levl != -1\\)";
  struct death_case {
    const char *id;
    std::function<void()> fail;
    std::string text;
  };
  // In dbgs-5.1, SetUp has already initialised the tree, so a second init fails its check.
  const death_case cases[] = {
      {"dbgs-5.1", [] { i3e_dbg_init(0, i3e_default_exit, 2, nullptr); }, "dbg_lvl == -1"},
      {"dbgs-5.2",
       [] {
         i3e_dbg_free_all();
         // Level 3 is rejected; the check allows 0 to 2.
         i3e_dbg_init(3, i3e_default_exit, 2, nullptr);
       },
       "\\(level >= 0\\) && \\(level < 3\\)"},
      {"dbgs-5.3", [] { i3e_dbg_open_block("x", 0x10, nullptr); },
       "\\(mode == DB_GLOB\\) \\|\\| \\(mode == DB_LINS\\) \\|\\| \\(mode == DB_ASMD\\) \\|\\| \\(mode == 0\\)"},
      {"dbgs-5.4",
       [] {
         // Starting at level 0, DBG_MAX_NESTING opens are one more than NestingBelowTheLimitWorks
         // makes, and the last one fails.
         for (int i = 0; i < DBG_MAX_NESTING; i++) i3e_dbg_open_block("x", 0, nullptr);
       },
       "dbg_lvl < DBG_MAX_NESTING"},
      {"dbgs-5.5", [] { i3e_dbg_close_block(nullptr); },
       close_check},
      {"dbgs-5.6",  // a base block above level 0 cannot be closed either
       [] {
         i3e_dbg_free_all();
         i3e_dbg_init(1, i3e_default_exit, 2, nullptr);
         i3e_dbg_close_block(nullptr);
       },
       close_check},
      {"dbgs-5.7",
       [] {
         // Leaving once more than entered drops the assignment depth below zero.
         i3e_dbg_enter_assign();
         i3e_dbg_leave_assign();
         i3e_dbg_leave_assign();
       },
       "dbg_ass >= 0"},
      {"dbgs-5.8", [] { i3e_dbg_put_lineinfo(nullptr, nullptr); }, "line_item != NULL"},
      {"dbgs-5.9",  // nothing goes into a tree that is not there
       [] {
         // After free_all no level is open, so opening a block, like adding an item in dbgs-5.10,
         // fails the dbg_lvl >= 0 check.
         i3e_dbg_free_all();
         i3e_dbg_open_block("x", 0, nullptr);
       },
       "dbg_lvl >= 0"},
      {"dbgs-5.10",
       [this] {
         i3e_dbg_free_all();
         i3e_dbg_add_k3(&var);
       },
       "dbg_lvl >= 0"},
  };
  for (const death_case &c : cases)
    EXPECT_EXIT(c.fail(), ::testing::ExitedWithCode(3), "Assertion failed: " + c.text + at) << c.id;
}

TEST_F(DbgTest, NestingBelowTheLimitWorks) {
  // DBG_MAX_NESTING - 1 blocks can be opened and all closed again. The k3 item added afterwards
  // then lands directly under the root.
  for (int i = 1; i < DBG_MAX_NESTING; i++) i3e_dbg_open_block("x", 0, nullptr);
  for (int i = 1; i < DBG_MAX_NESTING; i++) i3e_dbg_close_block(nullptr);
  i3e_dbg_add_k3(&var);
  EXPECT_EQ(i3e_dbg_root()->last.block->kind, 3) << "dbgs-5.11: back at the base level";
}

} // namespace
