// The record store and the library's settings.
//   Store.*  records zeroed and reused, extended records, hooks, checks
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "i3e_all1_util.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"

namespace {

// The library's record sits first so that a pointer returned by i3e_mufom_alloc can be cast to
// ext_var and back through &lib; the static_assert below holds that layout.
struct ext_var { // a user's record extending the library's part
  MUFOM lib;
  u64 own[3];
};
static_assert(offsetof(ext_var, lib) == 0);
// count_hook keeps the last record it was given and how many calls it has had; HooksAndOutOfMemory
// resets the count before it sets the hook.
MUFOM *hooked = nullptr;
int hook_calls = 0;
void count_hook(MUFOM *var) {
  hooked = var;
  hook_calls++;
}

// exit_with_arg ends the process with the code the library hands over, so the death test sees 41;
// returns comes back to its caller, to show the library ends the process anyway.
void exit_with_arg(int arg) { std::exit(arg); }
void returns(int) {}

TEST(Store, RecordsAreZeroedWithOneReference) {
  lib_init();
  MUFOM *var = i3e_mufom_alloc();
  EXPECT_EQ(var->ref_count, 1);
  EXPECT_EQ(var->name, nullptr);
  EXPECT_EQ(var->letter_code, 0);
  // The fields are changed before the free so that the reused record shows that allocation itself
  // zeroes it and sets the count back to one.
  var->attr2 = 77;
  var->ref_count = 5;
  i3e_mufom_free(var);
  MUFOM *again = i3e_mufom_alloc();
  EXPECT_EQ(again, var); // the free list comes first
  EXPECT_EQ(again->attr2, 0u);
  EXPECT_EQ(again->ref_count, 1);
  i3e_mufom_free(again);
}

TEST(Store, ExtendedRecordsKeepTheirOwnFields) {
  // Records are sized for ext_var here; each new record must read zero in the user's part, and
  // each value written must survive the later allocations, which shows that no two records
  // overlap.
  i3e_mufom_init(sizeof(ext_var), i3e_default_exit, 1, nullptr, nullptr);
  std::vector<ext_var *> vars;
  for (int i = 0; i < 1100; i++) { // more than two blocks
    auto *v = reinterpret_cast<ext_var *>(i3e_mufom_alloc());
    EXPECT_EQ(v->own[2], 0u);
    v->own[0] = v->own[1] = v->own[2] = static_cast<u64>(i);
    v->lib.attr2 = static_cast<u32>(i);
    vars.push_back(v);
  }
  for (int i = 0; i < 1100; i++) {
    EXPECT_EQ(vars[i]->own[2], static_cast<u64>(i));
    EXPECT_EQ(vars[i]->lib.attr2, static_cast<u32>(i));
  }
  i3e_mufom_free(&vars[7]->lib);
  auto *again = reinterpret_cast<ext_var *>(i3e_mufom_alloc());
  EXPECT_EQ(again, vars[7]);
  EXPECT_EQ(again->own[0], 0u); // the whole record is cleared, the user's part too
  for (ext_var *v : vars) i3e_mufom_free(&v->lib);
  // The plain record size is restored so that later tests in the same process get MUFOM-sized
  // records.
  lib_init();
}

TEST(Store, HooksAndOutOfMemory) {
  hook_calls = 0;
  // The fourth argument is called for records made by i3e_mufom_new; the fifth, set further down,
  // is called when a record is freed.
  i3e_mufom_init(sizeof(MUFOM), i3e_default_exit, 1, count_hook, nullptr);
  MUFOM *made = i3e_mufom_new();
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(hooked, made);
  MUFOM *plain = i3e_mufom_alloc(); // no hook
  EXPECT_EQ(hook_calls, 1);
  i3e_mufom_free(made);
  i3e_mufom_free(plain);
  // The out-of-memory handler and its argument change together: i3e_out_of_memory must exit with
  // this 41.
  i3e_mufom_init(sizeof(MUFOM), exit_with_arg, 41, nullptr, count_hook);
  MUFOM *freed = i3e_mufom_alloc();
  i3e_mufom_free(freed);
  EXPECT_EQ(hook_calls, 2);
  EXPECT_EQ(hooked, freed);
  EXPECT_EXIT(i3e_out_of_memory(), testing::ExitedWithCode(41), "");
  // With a handler that returns, out-of-memory still ends the process, with code 2 rather than the
  // handler's argument.
  i3e_mufom_init(sizeof(MUFOM), returns, 0, nullptr, nullptr);
  EXPECT_EXIT(i3e_out_of_memory(), testing::ExitedWithCode(2), ""); // never goes on
  lib_init();
}

TEST(Store, DefaultSettings) {
  EXPECT_EQ(i3e_all1.i3e_object_format, 2);
  EXPECT_EQ(i3e_all1.i3e_ieee_mode, 0);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(i3e_default_putc(0xE0, f), 0xE0);
  std::rewind(f);
  EXPECT_EQ(std::fgetc(f), 0xE0);
  std::fclose(f);
}

MUFOM *assigned_to = nullptr, *assigned_from = nullptr;
void note_assign(MUFOM *a, MUFOM *b) {
  assigned_to = a;
  assigned_from = b;
}

// The assignment goes to the hook that was set, with its two variables in order.
TEST(Store, AssignCallsTheHook) {
  MUFOM a{}, b{};
  i3e_set_assign_hook(note_assign);
  i3e_assign(&a, &b);
  EXPECT_EQ(assigned_to, &a);
  EXPECT_EQ(assigned_from, &b);
  i3e_set_assign_hook(nullptr);
}

// A record size smaller than MUFOM, or an assignment with no hook set, fails an assertion that
// exits with code 3 and prints the given text alone.
TEST(StoreDeathTest, ConsistencyChecks) {
  EXPECT_EXIT(i3e_mufom_init(16, i3e_default_exit, 1, nullptr, nullptr), testing::ExitedWithCode(3),
              "^Assertion failed: s >= \\(signed int\\)sizeof\\(MUFOM\\), file i3e_all1, line [0-9]+\n$");
  EXPECT_EXIT(i3e_assign(nullptr, nullptr), testing::ExitedWithCode(3),
              "^Assertion failed: mf_assign != NULL, file i3e_all1, line [0-9]+\n$");
}

} // namespace
