// Variable names and the N, X and I indexes handed out by name.
//   Names.*     the name table, exact and case-insensitive
//   NameVars.*  indexes from 32 per letter (fresh processes), moves, hooks
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "i3e_all1_util.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"

namespace {

// The record passed to the last count_hook call, and the number of calls so far.
MUFOM *hooked = nullptr;
int hook_calls = 0;
void count_hook(MUFOM *var) {
  hooked = var;
  hook_calls++;
}

// name_get makes a record on the first call and returns the same one afterwards. Rename moves the
// record to the new name. unlink returns the record and clears its name_chain link.
TEST(Names, GetFindUnlinkRename) {
  lib_init();
  MUFOM *a = i3e_name_get("names_alpha");
  EXPECT_EQ(i3e_name_get("names_alpha"), a);
  EXPECT_STREQ(a->name, "names_alpha");
  EXPECT_EQ(a->letter_code, 0); // not defined yet
  EXPECT_EQ(i3e_name_find("names_alpha"), a);
  EXPECT_EQ(i3e_name_find("names_Alpha"), nullptr); // exact by default
  MUFOM *b = i3e_name_get("names_Alpha");
  EXPECT_NE(a, b);
  i3e_name_rename(b, "names_beta");
  EXPECT_EQ(i3e_name_find("names_Alpha"), nullptr);
  EXPECT_EQ(i3e_name_find("names_beta"), b);
  EXPECT_EQ(i3e_name_unlink("names_alpha"), a);
  EXPECT_EQ(a->name_chain, nullptr);
  EXPECT_EQ(i3e_name_find("names_alpha"), nullptr);
  EXPECT_EQ(i3e_name_unlink("names_alpha"), nullptr);
  std::free(a->name);  // out of the table, the name is the caller's to free
  a->name = nullptr;
}

// 5000 names, checked at every 37th, so that many names share each bucket.
TEST(Names, ManyNamesShareBuckets) {
  lib_init();
  std::vector<MUFOM *> vars;
  char name[32];
  for (int i = 0; i < 5000; i++) {
    std::snprintf(name, sizeof name, "bucket_%d", i);
    vars.push_back(i3e_name_get(name));
  }
  for (int i = 0; i < 5000; i += 37) {
    std::snprintf(name, sizeof name, "bucket_%d", i);
    EXPECT_EQ(i3e_name_find(name), vars[i]) << name;
  }
}

// In no-case mode a name in another case reaches the same record, but a match needs the whole
// length: a name one character shorter or longer finds nothing.
TEST(Names, CaseInsensitiveMode) {
  FRESH({
    i3e_name_set_nocase(1);
    MUFOM *a = i3e_name_get("MixedCase");
    FRESH_EXPECT(i3e_name_get("MIXEDCASE") == a);
    FRESH_EXPECT(i3e_name_find("mixedcase") == a);
    FRESH_EXPECT(i3e_name_find("mixedcas") == nullptr);
    FRESH_EXPECT(i3e_name_find("mixedcasee") == nullptr);
  });
}

TEST(NameVars, IndexesFrom32PerLetter) {
  FRESH({
    MUFOM *first = i3e_var_name_n("first", nullptr);
    MUFOM *second = i3e_var_name_n("second", nullptr);
    FRESH_EXPECT(first->letter_code == 0xCE && first->index == 32);
    FRESH_EXPECT(second->index == 33);
    FRESH_EXPECT(i3e_var_lookup(i3e_low.mufom_pages, 'N', 33) == second);
    FRESH_EXPECT(i3e_var_name_n("first", nullptr) == first && first->index == 32);
    MUFOM *pub = i3e_var_name_i("pub", nullptr);
    FRESH_EXPECT(pub->letter_code == 0xC9 && pub->index == 32);
    FRESH_EXPECT(i3e_var_name_n("pub", nullptr) == pub && pub->letter_code == 0xC9); // stays I
    FRESH_EXPECT(i3e_var_name_i("first", nullptr) == first && first->letter_code == 0xC9 && first->index == 33);
    FRESH_EXPECT(i3e_var_lookup(i3e_low.mufom_pages, 'N', 32) == nullptr); // left its N slot
    FRESH_EXPECT(i3e_var_next_n() == 34);
    FRESH_EXPECT(i3e_var_name_n("third", nullptr)->index == 35);
    MUFOM *ext = i3e_var_name_x("ext", nullptr);
    FRESH_EXPECT(ext->letter_code == 0xD8 && ext->index == 32);
    FRESH_EXPECT(i3e_var_name_x("second", nullptr) == second && second->letter_code == 0xCE);
  });
}

// make_x moves N5 to X32 and empties the N slot; called again on an X record it returns -1. make_n
// gives N32, the first N index handed out in this process. With I32 taken by a define, make_i
// gives I33.
TEST(NameVars, MakeMovesBetweenLetters) {
  FRESH({
    MUFOM *var = i3e_mufom_alloc();
    FRESH_EXPECT(i3e_var_set_slot('N', 5, var) == 0);
    FRESH_EXPECT(i3e_var_make_x(var) == 32);
    FRESH_EXPECT(i3e_var_lookup(i3e_low.mufom_pages, 'N', 5) == nullptr);
    FRESH_EXPECT(i3e_var_lookup(i3e_low.mufom_pages, 'X', 32) == var);
    FRESH_EXPECT(var->ref_count == 1);
    FRESH_EXPECT(i3e_var_make_x(var) == -1);
    FRESH_EXPECT(i3e_var_make_n(var) == 32 && var->letter_code == 0xCE);
    // An index already taken by a definition at a fixed index is passed over.
    int status;
    i3e_var_define('I', 32, nullptr, &status);
    FRESH_EXPECT(i3e_var_make_i(var) == 33);
    FRESH_EXPECT(i3e_var_lookup(i3e_low.mufom_pages, 'I', 33) == var);
  });
}

// Runs in the shared process, so index values are not checked. A per-call hook runs for the new N
// record in place of the allocation hook, and not when the record is already N. With no per-call
// hook, the hook set in i3e_mufom_init runs. lib_init afterwards restores the usual setup.
TEST(NameVars, PerCallHookReplacesAllocationHook) {
  hook_calls = 0;
  i3e_mufom_init(sizeof(MUFOM), i3e_default_exit, 1, nullptr, nullptr);
  MUFOM *var = i3e_var_name_n("hooked_name", count_hook);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(hooked, var);
  i3e_var_name_n("hooked_name", count_hook); // already N: no hook
  EXPECT_EQ(hook_calls, 1);
  i3e_mufom_init(sizeof(MUFOM), i3e_default_exit, 1, count_hook, nullptr);
  i3e_var_name_x("hooked_other", nullptr); // the allocation hook stands in
  EXPECT_EQ(hook_calls, 2);
  lib_init();
}

} // namespace
