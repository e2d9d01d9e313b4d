// Variables by letter and index in the page table.
//   Pages.*  pages made on demand, the last index, move, clear, release, reset
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/run_reset.h"
#include "i3e_all1_util.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"

namespace {

// Exit hook for i3e_mufom_init in SlotsAcrossPagesAndTheLastIndex, so that a failing set_slot ends
// the process with the code the store was given (9 there), which EXPECT_EXIT then checks.
void exit_with_arg(int arg) { std::exit(arg); }

// The first define makes the record and reports status 1; a later define of the same letter and
// index returns that same record with status 0. The code 0xD2 is 0xC0 + ('R' & 31) = 0xC0 + 0x12.
TEST(Pages, DefineTwiceGivesTheSameRecord) {
  lib_init();
  int status = -1;
  MUFOM *r2 = i3e_var_define('R', 2, nullptr, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(r2->letter_code, 0xD2);
  EXPECT_EQ(r2->index, 2u);
  EXPECT_EQ(i3e_var_define('R', 2, nullptr, &status), r2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(i3e_var_define(0xD2, 2, nullptr, &status), r2); // a letter code works as well
  // 'r' is 0x72 and 'R' is 0x52, and both give 0x12 after & 31, so the lower-case lookup lands on
  // R2's row.
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'r', 2), r2);       // only letter & 31 counts
}

// The names of the table's records go with the reset, once each: a record
// of the table alone, and one in the name table too (the sanitized run's
// leak check and double-free check tell).
TEST(Pages, TheResetFreesTheNamesOfTheTablesRecords) {
  lib_init();
  MUFOM *x = i3e_var_define('X', 3, nullptr, nullptr);
  // The name is malloc'ed, 4 bytes for "e70" and its terminator, so that the reset can free it as
  // it would any record's name.
  x->name = static_cast<char *>(std::malloc(4));
  std::memcpy(x->name, "e70", 4);
  // A named N variable gets a letter code, so it sits in the page table and in the name table at
  // once; its name must still be freed only once.
  MUFOM *n = i3e_var_name_n("n1", nullptr);
  ASSERT_NE(n->letter_code, 0);
  run_reset();
  // The library is set up again before the lookups; finding neither record shows that the reset
  // dropped both.
  lib_init();
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'X', 3), nullptr);
  EXPECT_EQ(i3e_name_find("n1"), nullptr);
  run_reset();
}

// Indexes 1023 and 1024 fall either side of 1024, and 0x7FFFF is the last index accepted: 0x80000
// finds nothing on lookup, and storing a record there exits.
TEST(Pages, SlotsAcrossPagesAndTheLastIndex) {
  lib_init();
  struct {
    int letter;
    u32 index;
  } slots[] = {{'L', 0}, {'L', 1023}, {'L', 1024}, {'L', 0x7FFFF}, {'S', 0x7FFFF}};
  for (auto &s : slots) {
    MUFOM *var = i3e_mufom_alloc();
    // set_slot returns 0 when the slot was empty and stamps the record with 0xC0 + (letter & 31);
    // on a taken slot it returns 1 and leaves the new record unstamped.
    EXPECT_EQ(i3e_var_set_slot(s.letter, s.index, var), 0) << s.index;
    EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, s.letter, s.index), var) << s.index;
    EXPECT_EQ(var->letter_code, 0xC0 + (s.letter & 31));
    MUFOM *other = i3e_mufom_alloc();
    EXPECT_EQ(i3e_var_set_slot(s.letter, s.index, other), 1) << s.index; // taken: nothing changes
    EXPECT_EQ(other->letter_code, 0);
    i3e_mufom_free(other);
  }
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'L', 0x80000), nullptr);
  EXPECT_EQ(i3e_var_lookup(nullptr, 'L', 0), nullptr);
  // The store is set up again so that the out-of-range set_slot exits with code 9 through
  // exit_with_arg. The lib_init at the end restores the usual setup for later tests.
  i3e_mufom_init(sizeof(MUFOM), exit_with_arg, 9, nullptr, nullptr);
  MUFOM *var = i3e_mufom_alloc();
  EXPECT_EXIT(i3e_var_set_slot('L', 0x80000, var), testing::ExitedWithCode(9), "");
  lib_init();
}

// move returns 0 when the record already has the target letter or the target slot is taken; it
// returns 1 after a move, which empties the old slot.
TEST(Pages, MoveAndClear) {
  lib_init();
  int status;
  MUFOM *var = i3e_var_define('P', 40, nullptr, &status);
  EXPECT_EQ(i3e_var_move('P', 41, var), 0); // already P
  i3e_var_define('S', 41, nullptr, &status);
  EXPECT_EQ(i3e_var_move('S', 41, var), 0); // slot taken
  EXPECT_EQ(i3e_var_move('S', 42, var), 1);
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'P', 40), nullptr);
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'S', 42), var);
  // Clearing the slot also zeroes the record's letter code and index.
  i3e_var_clear_slot('S', 42, var);
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'S', 42), nullptr);
  EXPECT_EQ(var->letter_code, 0);
  EXPECT_EQ(var->index, 0u);
}

// Clearing O50 with a record that does not occupy it fails the check that the slot holds that
// record. Index 300000 fails the earlier check because no page reaching it exists. Both exit with
// code 3.
TEST(PagesDeathTest, ClearChecksPageAndRecord) {
  lib_init();
  int status;
  MUFOM *var = i3e_var_define('O', 50, nullptr, &status);
  MUFOM *stranger = i3e_mufom_alloc();
  EXPECT_EXIT(i3e_var_clear_slot('O', 50, stranger), testing::ExitedWithCode(3),
              "^Assertion failed: \\*tmp_pp == mp, file i3e_low, line [0-9]+\n$");
  EXPECT_EXIT(i3e_var_clear_slot('O', 300000, var), testing::ExitedWithCode(3),
              "^Assertion failed: MUFOM_PP\\( letter, index, mufom \\) != NULL, file i3e_low, line [0-9]+\n$");
  i3e_mufom_free(stranger);
}

// The definition holds one reference and each pushed reference adds one, which gives 3. release
// returns 2 while references remain and 1 when the last goes; the defined variable then leaves
// both its slot and the name table.
TEST(Pages, ReleaseCountsReferences) {
  lib_init();
  int status;
  MUFOM *var = i3e_var_define('I', 60000, nullptr, &status);
  i3e_name_rename(var, "released_twice");
  i3e_exp_push_symbol(var);
  i3e_exp_push_var('I', 60000);
  EXPR *first = i3e_exp_pop(), *second = i3e_exp_pop();
  EXPECT_EQ(var->ref_count, 3);
  EXPECT_EQ(first->op.var, var);
  EXPECT_EQ(second->op.var, var);
  EXPECT_EQ(i3e_var_release(var), 2);
  EXPECT_EQ(i3e_var_release(var), 2);
  EXPECT_EQ(i3e_var_release(var), 1); // defined, so it leaves its slot
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'I', 60000), nullptr);
  EXPECT_EQ(i3e_name_find("released_twice"), nullptr);
  EXPECT_EQ(i3e_var_release(nullptr), 0);
  MUFOM *loose = i3e_mufom_alloc();
  EXPECT_EQ(i3e_var_release_check(loose), 0); // undefined; the store hands it out next
  // Both expressions still point at the released record, so the links are cut first and freeing
  // the nodes releases nothing again.
  first->op.var = second->op.var = nullptr;
  i3e_expr_free(first);
  i3e_expr_free(second);
}

// After the definition's own count is dropped, only the expression holds the variable, so freeing
// it releases the variable and empties R61000.
TEST(Pages, FreeingTheLastReferenceReleasesTheVariable) {
  lib_init();
  int status;
  MUFOM *var = i3e_var_define('R', 61000, nullptr, &status);
  i3e_exp_push_var('R', 61000);
  EXPR *ref = i3e_exp_pop();
  EXPECT_EQ(i3e_var_release(var), 2); // the definition's own count
  i3e_expr_free(ref);
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'R', 61000), nullptr);
}

// Each record that release_letter hands to its callback, in the order given.
std::vector<MUFOM *> visited;
void visit(MUFOM *var) { visited.push_back(var); }

// In a fresh process, release_letter visits V3 and then V5000, including a record whose count was
// 4. Row entries 0 and 4 are the pages that held those indexes, and both end empty; defining V3
// again makes a new record (status 1).
TEST(Pages, ReleaseLetterEmptiesTheRow) {
  FRESH({
    int status;
    MUFOM *a = i3e_var_define('V', 3, nullptr, &status);
    MUFOM *b = i3e_var_define('V', 5000, nullptr, &status);
    a->ref_count = 4; // forced to one before the release
    i3e_var_release_letter('V', visit);
    FRESH_EXPECT(visited.size() == 2 && visited[0] == a && visited[1] == b);
    FRESH_EXPECT(i3e_low.mufom_pages['V' & 31][0] == nullptr && i3e_low.mufom_pages['V' & 31][4] == nullptr);
    FRESH_EXPECT(i3e_var_define('V', 3, nullptr, &status) != nullptr && status == 1);
  });
}

} // namespace
