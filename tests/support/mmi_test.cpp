/*
 * Memory manager and unit pools.
 *   MmiClass.*   size classes, pool growth and release of further blocks, stats lines
 *   MmiError.*   error call-back codes, refused frees, the failure hook, sized blocks
 *   MmiCheck.*   wrong-size and interior frees end the run with a failed check
 *   MmiLeak.*    the table of live allocation numbers in a file, the file's messages
 *   Pmm.*        exhausted pools, unit reuse, which block serves, cost with many
 *                blocks, the verbose print
 */
#include "support/mmi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "support/alloc.h"
#include "support/pmm.h"

#include <unistd.h>

namespace {

std::vector<int> errors;
void record_error(int code) { errors.push_back(code); }

std::string stats_text() {
  FILE *f = tmpfile();
  mmi_stats(f);
  std::string s(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  size_t got = fread(s.data(), 1, s.size(), f);
  fclose(f);
  s.resize(got);
  return s;
}

// The stats line of one size class, "" when it has no pool.
std::string stats_line(int size) {
  char head[32];
  snprintf(head, sizeof head, "MMI Size: %5d  ", size);
  std::string s = stats_text();
  size_t at = s.find(head);
  return at == std::string::npos ? "" : s.substr(at, s.find('\n', at) - at);
}

// Units in use in the pool of a size class.
long units_in_use(int size) {
  std::string line = stats_line(size);
  return line.empty() ? -1 : std::stol(line.substr(line.find("Allocated") + 9));
}

class MmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    mmi_set_error_hook(record_error);
    pmm_set_error_hook(record_error);
  }
  void TearDown() override {
    alloc_test_fail_after(-1);
    run_reset();
  }
};

using MmiClass = MmiTest;
using MmiError = MmiTest;
using Pmm = MmiTest;

TEST_F(MmiClass, SmallRequestsShareTheEightByteClass) {
  mmi_pool(8, 10, 10);
  mmi_pool(16, 10, 10);
  long eight = units_in_use(8), sixteen = units_in_use(16);
  void *a = mmi_alloc(0), *b = mmi_alloc(5), *c = mmi_alloc(13);
  EXPECT_EQ(units_in_use(8), eight + 2);
  EXPECT_EQ(units_in_use(16), sixteen + 1);
  EXPECT_EQ(mmi_free(a, 1), 0);
  EXPECT_EQ(mmi_free(b, 8), 0);    // any size of the class
  EXPECT_EQ(mmi_free(c, 13), 0);
  EXPECT_EQ(units_in_use(8), eight);
  EXPECT_EQ(units_in_use(16), sixteen);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MmiClass, FurtherBlockComesAndGoes) {
  ASSERT_EQ(mmi_pool(12, 100, 50), 0);
  std::vector<void *> blocks;
  for (int i = 0; i < 101; i++) blocks.push_back(mmi_alloc(12));
  EXPECT_EQ(stats_line(12), "MMI Size:    12  Allocated   101 (in 2 blocks)");
  for (void *p : blocks) EXPECT_EQ(mmi_free(p, 12), 0);
  EXPECT_EQ(stats_line(12), "MMI Size:    12  Allocated     0 (in 1 blocks)");  // the first stays
  mmi_pool(12, 1, 80);   // registered again: only the further-block count rises
  for (int i = 0; i < 101; i++) blocks[i] = mmi_alloc(12);
  EXPECT_EQ(stats_line(12), "MMI Size:    12  Allocated   101 (in 2 blocks)");  // 100 + 80
  for (void *p : blocks) mmi_free(p, 12);
}

TEST_F(MmiClass, BlocksAreAlignedAndUsable) {
  mmi_pool(20, 4, 4);
  for (int n : {1, 4, 12, 20, 36, 100, 1000}) {
    SCOPED_TRACE(n);
    auto *p = static_cast<unsigned char *>(mmi_calloc(n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void *), 0u);
    for (int i = 0; i < n; i++) ASSERT_EQ(p[i], 0);
    std::memset(p, 0xA5, static_cast<size_t>(n));
    EXPECT_EQ(mmi_free(p, n), 0);
  }
}

TEST_F(MmiError, CodesOfRefusedCalls) {
  EXPECT_EQ(mmi_alloc(-1), nullptr);
  EXPECT_EQ(mmi_free(nullptr, 8), -1);
  int dummy;
  EXPECT_EQ(mmi_free(&dummy, 0), -1);
  EXPECT_EQ(mmi_free(&dummy, 1 << 30), -1);     // larger than any class handed out
  EXPECT_EQ(mmi_pool(-4, 1, 1), -1);
  EXPECT_EQ(mmi_free_sized(nullptr), -1);
  EXPECT_EQ(errors, (std::vector<int>{MMI_ERR_BAD_ARG, MMI_ERR_BAD_ARG, MMI_ERR_BAD_ARG,
                                      MMI_ERR_NEVER_SIZE, MMI_ERR_BAD_ARG, MMI_ERR_BAD_ARG}));
}

TEST_F(MmiError, FailureHookCountsSuccesses) {
  alloc_test_fail_after(2);
  void *a = mmi_alloc(24), *b = mmi_alloc(200);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(mmi_alloc(24), nullptr);
  EXPECT_EQ(mmi_calloc(300), nullptr);
  EXPECT_EQ(errors, (std::vector<int>{MMI_ERR_NO_MEMORY, MMI_ERR_NO_MEMORY}));
  alloc_test_fail_after(-1);
  mmi_free(a, 24);
  mmi_free(b, 200);
  mmi_set_error_hook(nullptr);                  // without a call-back: only the result
  alloc_test_fail_after(0);
  EXPECT_EQ(mmi_alloc(24), nullptr);
}

TEST_F(MmiError, SizedBlocksRememberTheirSize) {
  auto *p = static_cast<unsigned char *>(mmi_calloc_sized(30));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void *), 0u);
  for (int i = 0; i < 30; i++) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(mmi_free_sized(p), 0);
  void *q = mmi_alloc_sized(3);
  EXPECT_EQ(mmi_free_sized(q), 0);
  EXPECT_TRUE(errors.empty());
}

TEST(MmiCheck, WrongSizeFreeOfAPoolUnit) {
  mmi_pool(40, 10, 10);
  void *big = mmi_alloc(100);                   // makes class 100 one that was handed out
  void *unit = mmi_alloc(40);
  EXPECT_EXIT(mmi_free(unit, 100), ::testing::ExitedWithCode(3),
              "Assertion failed: .*, file mmi, line [0-9]+");
  mmi_free(unit, 40);
  mmi_free(big, 100);
}

TEST(MmiCheck, InteriorPointerFree) {
  PMM_POOL *pool = pmm_create(16, 4, 0);
  auto *unit = static_cast<unsigned char *>(pmm_alloc(pool));
  EXPECT_EXIT(pmm_free(pool, unit + 8), ::testing::ExitedWithCode(3),
              "Assertion failed: unit_start, file pmm, line [0-9]+");
  pmm_destroy(pool);
}

TEST(MmiCheck, LeakTrackingMustComeFirst) {
  mmi_pool(8, 1, 1);
  EXPECT_EXIT((mmi_leak(), exit(0)), ::testing::ExitedWithCode(0),
              "\\*\\*\\* Call mmi_leak\\(\\) before mmi_pool\\(\\) or mmi_init\\(\\) \\*\\*\\*");
}

using MmiLeak = MmiTest;

// A fresh directory for the leak files of one test.
std::string leak_dir() {
  char path[] = "/tmp/qv_mmi_leak_XXXXXX";
  return mkdtemp(path) ? path : "";
}

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Allocation numbers count from 1 over the tracked blocks; the table starts
// at 20000 bits (2500 bytes) and follows a 4-byte length word in the file.
TEST_F(MmiLeak, LiveNumbersOfTrackedSizes) {
  struct leak_case {
    const char *id;
    int64_t tracked;     // mmi_leak_size argument
    bool free_second;    // free the 40-byte block
    unsigned char bits;  // first byte of the table
  } cases[] = {
      {"every size: numbers 1, 2, 3", 0, false, 0x0E},
      {"every size, number 2 freed", 0, true, 0x0A},
      {"only 24 bytes: the 40-byte block has no number", 24, false, 0x06},
  };
  std::string dir = leak_dir();
  ASSERT_FALSE(dir.empty());
  for (const leak_case &c : cases) {
    run_reset();
    mmi_set_error_hook(record_error);
    mmi_leak();
    mmi_pool(24, 4, 4);
    mmi_pool(40, 4, 4);
    mmi_leak_size(c.tracked);
    void *a = mmi_alloc(24), *b = mmi_alloc(40), *d = mmi_alloc(24);
    if (c.free_second) {
      EXPECT_EQ(mmi_free(b, 40), 0) << c.id;
    }
    std::string path = dir + "/live";
    EXPECT_EQ(mmi_leak_write(path.c_str()), 0) << c.id;
    std::string want(4 + 2500, '\0');
    want[1] = '\x09';  // 2500 = 0x09C4, low byte first
    want[0] = '\xC4';
    want[4] = static_cast<char>(c.bits);
    EXPECT_EQ(file_bytes(path), want) << c.id;
    EXPECT_EQ(mmi_leak_read(path.c_str()), 0) << c.id << ": the written table reads back";
    EXPECT_EQ(mmi_free(a, 24), 0) << c.id;
    if (!c.free_second) {
      EXPECT_EQ(mmi_free(b, 40), 0) << c.id;
    }
    EXPECT_EQ(mmi_free(d, 24), 0) << c.id;
    unlink(path.c_str());
  }
  EXPECT_EQ(errors, std::vector<int>{});
  rmdir(dir.c_str());
}

TEST_F(MmiLeak, FileFailures) {
  std::string dir = leak_dir();
  ASSERT_FALSE(dir.empty());
  run_reset();
  mmi_set_error_hook(record_error);
  mmi_leak();
  void *a = mmi_alloc(16);
  std::string empty = dir + "/empty", full = dir + "/full", short_table = dir + "/short";
  { std::ofstream(empty.c_str()); }
  { std::ofstream(short_table.c_str(), std::ios::binary) << std::string("\x10\0\0\0\x01", 5); }
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  struct fail_case {
    const char *id;
    int (*call)(const char *);
    std::string path;
    const char *message;
  } cases[] = {
      {"no such file", mmi_leak_read, dir + "/none", "**** Cannot open leak file ****\n"},
      {"no length word", mmi_leak_read, empty, "**** Error reading leak file ****\n"},
      {"table shorter than its length", mmi_leak_read, short_table, "**** Error reading leak file ****\n"},
      {"a folder", mmi_leak_write, dir, "**** Cannot write leak file ****\n"},
      {"a full device", mmi_leak_write, full, "**** Error writing leak file ****\n"},
  };
  for (const fail_case &c : cases) {
    testing::internal::CaptureStderr();
    int result = c.call(c.path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.id;
    EXPECT_EQ(result, -1) << c.id;
  }
  EXPECT_EQ(mmi_free(a, 16), 0);
  unlink(empty.c_str());
  unlink(full.c_str());
  unlink(short_table.c_str());
  rmdir(dir.c_str());
}

TEST_F(Pmm, PoolWithoutUnitsIsExhausted) {
  PMM_POOL *pool = pmm_create(8, 0, 0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pmm_alloc(pool), nullptr);
  EXPECT_EQ(errors, std::vector<int>{PMM_ERR_EXHAUSTED});
  EXPECT_EQ(pmm_alloc(nullptr), nullptr);
  EXPECT_EQ(errors.back(), PMM_ERR_NO_POOL);
  int outside;
  EXPECT_EQ(pmm_free(pool, &outside), -1);      // in no block
  pmm_set_overflow(pool, 3);                    // from now on further blocks of 3
  EXPECT_NE(pmm_alloc(pool), nullptr);
  EXPECT_EQ(pmm_destroy(pool), 0);
  EXPECT_EQ(pmm_destroy(nullptr), -1);
}

TEST_F(Pmm, FreedUnitIsTheNextOneHandedOut) {
  PMM_POOL *pool = pmm_create(24, 3, 0);
  void *a = pmm_alloc(pool), *b = pmm_alloc(pool), *c = pmm_alloc(pool);
  EXPECT_EQ(static_cast<char *>(b) - static_cast<char *>(a), 24);  // 6 words, in order
  EXPECT_EQ(pmm_alloc(pool), nullptr);
  EXPECT_EQ(pmm_free(pool, b), 0);
  EXPECT_EQ(pmm_calloc(pool), b);
  EXPECT_EQ(static_cast<unsigned char *>(b)[0], 0);
  pmm_free(pool, a);
  pmm_free(pool, c);
  pmm_destroy(pool);
}

std::string printed(const PMM_POOL *pool, int verbose) {
  FILE *f = tmpfile();
  pmm_print(pool, f, verbose);
  std::string s(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  s.resize(fread(s.data(), 1, s.size(), f));
  fclose(f);
  return s;
}

// Allocation takes the newest block that has a free unit; an emptied further
// block goes at once, the first block stays.
TEST_F(Pmm, NewestBlockWithAFreeUnitServesFirst) {
  PMM_POOL *pool = pmm_create(8, 2, 2);
  void *u[6];
  for (void *&p : u) p = pmm_alloc(pool);      // blocks: first {0,1}, then {2,3}, then {4,5}
  EXPECT_EQ(pmm_free(pool, u[0]), 0);
  EXPECT_EQ(pmm_free(pool, u[2]), 0);
  EXPECT_EQ(pmm_alloc(pool), u[2]);             // the second block is newer than the first
  EXPECT_EQ(pmm_alloc(pool), u[0]);
  pmm_free(pool, u[4]);
  pmm_free(pool, u[5]);                         // the third block is empty: freed
  EXPECT_FALSE(pmm_owns(pool, u[4]));
  EXPECT_FALSE(pmm_any_owns(u[4]));
  for (int i : {0, 1, 2, 3}) EXPECT_EQ(pmm_free(pool, u[i]), 0);
  EXPECT_TRUE(pmm_owns(pool, u[0]));            // the first block stays, empty
  EXPECT_FALSE(pmm_owns(pool, u[2]));
  PMM_POOL *other = pmm_create(8, 1, 0);
  void *foreign = pmm_alloc(other);
  EXPECT_EQ(pmm_free(pool, foreign), -1);       // a unit of another pool
  EXPECT_TRUE(errors.empty());
  pmm_free(other, foreign);
  pmm_destroy(other);
  pmm_destroy(pool);
}

// Among thousands of full blocks an allocation takes the newest block with a
// free unit, and a free finds the block of its unit at either end of the chain.
TEST_F(Pmm, ManyBlocks) {
  PMM_POOL *pool = pmm_create(40, 50, 50);
  std::vector<void *> units(400000);   // 8000 blocks of 50 units
  for (void *&p : units) ASSERT_NE(p = pmm_alloc(pool), nullptr);
  EXPECT_EQ(printed(pool, 0), "Allocated 400000 (in 8000 blocks)\n");
  void *old_unit = units[10 * 50 + 3], *newer_unit = units[5000 * 50 + 7];
  ASSERT_EQ(pmm_free(pool, old_unit), 0);
  ASSERT_EQ(pmm_free(pool, newer_unit), 0);
  EXPECT_EQ(pmm_alloc(pool), newer_unit);
  EXPECT_EQ(pmm_alloc(pool), old_unit);
  void *fresh = pmm_alloc(pool);                            // every block full: a new one
  EXPECT_EQ(printed(pool, 0), "Allocated 400001 (in 8001 blocks)\n");
  ASSERT_EQ(pmm_free(pool, fresh), 0);                      // emptied: it goes
  EXPECT_EQ(printed(pool, 0), "Allocated 400000 (in 8000 blocks)\n");
  for (size_t k = 0; k < 100; k++) ASSERT_EQ(pmm_free(pool, units[k]), 0);  // the far end of the chain
  EXPECT_EQ(printed(pool, 0), "Allocated 399900 (in 7999 blocks)\n");     // the first block stays
  EXPECT_TRUE(pmm_owns(pool, units[0]));
  EXPECT_FALSE(pmm_any_owns(units[50]));
  for (size_t k = 100; k < units.size(); k++) ASSERT_EQ(pmm_free(pool, units[k]), 0);
  EXPECT_EQ(printed(pool, 0), "Allocated     0 (in 1 blocks)\n");
  EXPECT_TRUE(errors.empty());
  pmm_destroy(pool);
}

TEST_F(Pmm, VerbosePrint) {
  EXPECT_EQ(printed(nullptr, 1), "PMM_NO_POOL\n");
  PMM_POOL *pool = pmm_create(8, 2, 5);
  void *unit = pmm_alloc(pool);
  EXPECT_EQ(printed(pool, 1),
            "alloc_size: 2\n"
            "oflow     : 5\n"
            "block     : del_empty  0\n"
            "            fixed_size 1\n"
            "            units      4\n"
            "            allocated  2\n"
            "            free       2\n"
            "Allocated     1 (in 1 blocks)\n");
  pmm_free(pool, unit);
  pmm_destroy(pool);
  PMM_POOL *empty = pmm_create(8, 0, 1);
  EXPECT_EQ(printed(empty, 1), "alloc_size: 2\noflow     : 1\nblock     : NULL\nAllocated     0 (in 0 blocks)\n");
  pmm_destroy(empty);
}

}  // namespace
