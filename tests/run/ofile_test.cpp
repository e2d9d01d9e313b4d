// File registry, temporary names and extensions.
//   ofile-1.*: the four extensions and their settings
//   ofile-2.*: temporary names: stamp, counter, TMPDIR, exhausted names
//   ofile-3.*: the registry: open, close, removal at exit, write errors
#include "run/ofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/run_reset.h"
#include "e2e/harness.h"
#include "run/run_exit.h"
#include "support/path.h"
#include "support/strbuf.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string take(char *heap_text) {
  std::string s = heap_text ? heap_text : "(none)";
  free(heap_text);
  return s;
}

// The stamp digits of a temporary name made of head, hex digits and counter
// "a" with extension ".tld"; empty for another name.
std::string stamp_of(const std::string &name, const std::string &head) {
  static const std::regex tail("[0-9a-f]+a\\.tld");
  if (name.compare(0, head.size(), head) != 0 || !std::regex_match(name.substr(head.size()), tail)) return "";
  return name.substr(head.size(), name.size() - head.size() - 5);
}

// The real clock in the 50 ms steps of the stamp, masked to 28 bits.
long long clock_steps() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000) / 50 & 0xFFFFFFF;
}

class OfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_reset();
    run_exit_set_prog_name("qaven");
    run_exit_set_streams(stderr, stdout);
  }
  void TearDown() override {
    run_reset();
    unsetenv("TMPDIR");
  }
  std::string touch(const std::string &name) {
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "w");
    if (f) fclose(f);
    return path;
  }
  e2e::scratch_dir scratch;
  std::string dir = scratch.path;
};

TEST_F(OfileTest, Extensions) {
  EXPECT_STREQ(ext_object(), ".out");
  EXPECT_STREQ(ext_map(), ".map");
  EXPECT_STREQ(ext_desc(), ".dsc");
  EXPECT_STREQ(ext_errors(), ".elc");
  EXPECT_EQ(take(path_change_ext("../out/prog", ext_errors())), "../out/prog.elc");
  STRBUF *setting = nullptr;
  EXPECT_EQ(ext_get(&setting, nullptr), nullptr);
  EXPECT_STREQ(ext_get(&setting, ".x"), ".x");
  ext_set(&setting, ".y");
  EXPECT_STREQ(ext_get(&setting, ".x"), ".y");
  strbuf_destroy(setting);
  // each setter replaces its own text only, before or after first use
  ext_set_map(".lst");
  ext_set_errors(".err");
  EXPECT_STREQ(ext_object(), ".out");
  EXPECT_STREQ(ext_map(), ".lst");
  EXPECT_STREQ(ext_desc(), ".dsc");
  EXPECT_STREQ(ext_errors(), ".err");
  ext_set_object(".obj");
  ext_set_desc(".ld");
  EXPECT_STREQ(ext_object(), ".obj");
  EXPECT_STREQ(ext_desc(), ".ld");
  EXPECT_STREQ(ext_map(), ".lst");
}

// A run's reset forgets what the setters gave.
TEST_F(OfileTest, ResetForgetsExtensionSettings) {
  ext_set_object(".obj");
  run_reset();
  EXPECT_STREQ(ext_object(), ".out");
}

TEST_F(OfileTest, TemporaryNames) {
  std::string d = dir + "/";
  // a prefix of two leaves the stamp's last five digits, then the counter
  std::string s = stamp_of(take(path_temp_name(dir.c_str(), "CD", ".tld")), d + "CD");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(take(path_temp_name((dir + "/").c_str(), "CD", ".tld")), d + "CD" + s + "b.tld");
  touch("qd" + s + "c.tld");   // an existing name is passed over
  EXPECT_EQ(take(path_temp_name(dir.c_str(), "qd", ".tld")), d + "qd" + s + "d.tld");
  // after "z" the counter carries into a second letter, first letter fastest
  for (int i = 0; i < 21; i++) free(path_temp_name(dir.c_str(), "CD", ".tld"));
  EXPECT_EQ(take(path_temp_name(dir.c_str(), "CD", ".tld")), d + "CD" + s + "z.tld");
  EXPECT_EQ(take(path_temp_name(dir.c_str(), "CD", ".tld")), d + "CD" + s.substr(1) + "aa.tld");
  EXPECT_EQ(take(path_temp_name(dir.c_str(), "CD", ".tld")), d + "CD" + s.substr(1) + "ba.tld");
}

TEST_F(OfileTest, TemporaryStampAndLongPrefixes) {
  // the stamp is the clock when the first name is made, in 50 ms steps masked to 28 bits
  long long before = clock_steps();
  std::string stamp = stamp_of(take(path_temp_name("", "", ".tld")), "");
  long long after = clock_steps();
  ASSERT_EQ(stamp.size(), 7u);
  long long at = std::stoll(stamp, nullptr, 16);
  EXPECT_TRUE(before <= after ? before <= at && at <= after : at >= before || at <= after) << stamp;
  EXPECT_EQ(take(path_temp_name(nullptr, "abcdefg", ".tld")), "abcdefgb.tld");
  // a prefix of 8 or more characters leaves no stamp: one name only
  std::string name = take(path_temp_name(dir.c_str(), "LONGPREF", ".tld"));
  EXPECT_EQ(name, dir + "/LONGPREF.tld");
  touch("LONGPREF.tld");
  EXPECT_EQ(path_temp_name(dir.c_str(), "LONGPREF", ".tld"), nullptr);
}

TEST_F(OfileTest, TemporaryFilesInTmpdir) {
  setenv("TMPDIR", dir.c_str(), 1);
  char *name = nullptr;
  FILE *f = ofile_open_temp("CD", &name);
  ASSERT_NE(f, nullptr);
  std::string s = stamp_of(name, dir + "/CD");
  EXPECT_EQ(s.size(), 5u) << name;
  EXPECT_TRUE(ofile_is_open(f));
  char *plain = nullptr;
  FILE *g = ofile_create_temp("qd", &plain);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(ofile_is_open(g));
  fclose(g);
  EXPECT_EQ(std::string(plain), dir + "/qd" + s + "b.tld");
  fputs("data", f);
  ofile_close_all_remove_temps();
  EXPECT_FALSE(exists(name));
  EXPECT_TRUE(exists(plain));
  free(name);
  free(plain);
  // no name left: F400 names the would-be file
  touch("LONGPREFIX.tld");
  EXPECT_EXIT(ofile_open_temp("LONGPREFIX", nullptr), ::testing::ExitedWithCode(2),
              "qaven F400 \\(0\\): Cannot create file .*LONGPREFIX.tld");
}

TEST_F(OfileTest, RegistryRemovalAtExit) {
  std::string kept = dir + "/kept.abs", temp = dir + "/t.tld", input = touch("in.out");
  FILE *a = ofile_open(kept.c_str(), "w");
  FILE *t = ofile_open_reg(temp.c_str(), "w+b", 1);
  FILE *in = ofile_open(input.c_str(), "rb");
  ASSERT_TRUE(a && t && in);
  EXPECT_TRUE(ofile_is_open(a) && ofile_is_open(t) && ofile_is_open(in));
  ofile_close(in);
  EXPECT_FALSE(ofile_is_open(in));
  ofile_close_all_remove_temps();
  EXPECT_TRUE(exists(kept));
  EXPECT_FALSE(exists(temp));
  EXPECT_TRUE(exists(input));
  // with -e every file written is removed; an input is only closed
  a = ofile_open(kept.c_str(), "w");
  in = ofile_open(input.c_str(), "r");
  ofile_close_all_remove();
  EXPECT_FALSE(exists(kept));
  EXPECT_TRUE(exists(input));
  EXPECT_FALSE(ofile_is_open(a));
  FILE *r = ofile_open(kept.c_str(), "w");
  ofile_close_remove(r);
  EXPECT_FALSE(exists(kept));
  EXPECT_EQ(ofile_open(nullptr, "r"), nullptr);
  EXPECT_EQ(ofile_open("x", nullptr), nullptr);
}

TEST_F(OfileTest, ManyFiles) {
  std::vector<FILE *> streams;
  for (int i = 0; i < 40; i++)
    streams.push_back(ofile_open_reg((dir + "/f" + std::to_string(i)).c_str(), "w", i % 2));
  for (FILE *f : streams) EXPECT_TRUE(ofile_is_open(f));
  for (size_t i = 0; i < streams.size(); i += 3) ofile_close(streams[i]);
  for (size_t i = 0; i < streams.size(); i++) EXPECT_EQ(ofile_is_open(streams[i]), i % 3 != 0) << i;
  ofile_close_all_remove_temps();
  for (int i = 0; i < 40; i++) EXPECT_EQ(exists(dir + "/f" + std::to_string(i)), i % 3 == 0 || i % 2 == 0) << i;
}

TEST_F(OfileTest, OpenFailures) {
  const std::string missing = dir + "/missing.out";
  EXPECT_EXIT(ofile_open(missing.c_str(), "rb"), ::testing::ExitedWithCode(2),
              "qaven F401 \\(0\\): Cannot open .*missing.out");
  EXPECT_EXIT(ofile_open_reg((dir + "/no/x.abs").c_str(), "wb", 0), ::testing::ExitedWithCode(2),
              "qaven F400 \\(0\\): Cannot create file .*/no/x.abs");
}

TEST_F(OfileTest, WriteErrors) {
  EXPECT_EXIT(
      {
        FILE *f = ofile_open("/dev/full", "w");
        fputs("lost", f);
        ofile_close(f);
      },
      ::testing::ExitedWithCode(2), "qaven F421 \\(0\\): Error writing file /dev/full");
  EXPECT_EXIT(
      {
        FILE *f = fopen("/dev/full", "w");
        fputs("lost", f);
        ofile_check_write(f, nullptr);
      },
      ::testing::ExitedWithCode(2), "qaven F421 \\(0\\): Error writing file \\?");
  // in the exit routine, a write error is reported and the other files are
  // still closed and removed; the run ends as fatal
  std::string temp = dir + "/t.tld";
  EXPECT_EXIT(
      {
        FILE *f = ofile_open("/dev/full", "w");
        fputs("lost", f);
        ofile_open_reg(temp.c_str(), "w+b", 1);
        locator_exit();
      },
      ::testing::ExitedWithCode(2), "qaven F421 \\(0\\): Error writing file /dev/full");
  EXPECT_FALSE(exists(temp));
}

}  // namespace
