// Start-up.
//   locator-1.*: banner and program name
#include <gtest/gtest.h>

#include "driver/run_reset.h"
#include "driver/startup.h"
#include "run/run_exit.h"

namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { run_reset(); }
  void TearDown() override { run_reset(); }
};

TEST_F(StartupTest, Banner) {
  EXPECT_STREQ(banner_product_line(), "KORVANE TriCore locator");
  EXPECT_STREQ(banner_text(),
               "KORVANE TriCore locator          v?.?r0 Build 067\n"
               "Copyright the qaven developers   \n");
}

// A variant word stands between the brand and the product's name; the
// notice is still the longer line, so the columns stay.
TEST_F(StartupTest, BannerWithAVariant) {
  banner_set_variant("Lite");
  EXPECT_STREQ(banner_product_line(), "KORVANE Lite TriCore locator");
  EXPECT_STREQ(banner_text(),
               "KORVANE Lite TriCore locator     v?.?r0 Build 067\n"
               "Copyright the qaven developers   \n");
}

void no_usage(FILE *) { ADD_FAILURE() << "no usage wanted"; }

// Without argument files the words are copied as they are (an -f word that
// names no file included), and without the banner nothing is printed unless
// -V asks for it. The front end's vector goes with the reset.
TEST_F(StartupTest, FrontWithoutArgumentFilesOrBanner) {
  startup_no_argfiles();
  startup_no_banner();
  char program[] = "qaven", list[] = "-f/nonexistent/list", version[] = "-V";
  char *words[] = {program, list, nullptr};
  int argc = 2;
  char **argv = words;
  testing::internal::CaptureStderr();
  EXPECT_EQ(startup_front(&argc, &argv, no_usage), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(argc, 2);
  EXPECT_NE(argv, words);
  EXPECT_STREQ(argv[0], "qaven");
  EXPECT_STREQ(argv[1], "-f/nonexistent/list");
  EXPECT_EQ(argv[2], nullptr);
  run_reset();
  startup_no_banner();
  char *asked[] = {program, version, nullptr};
  argc = 2;
  argv = asked;
  testing::internal::CaptureStderr();
  EXPECT_EQ(startup_front(&argc, &argv, no_usage), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), banner_text());
}

TEST_F(StartupTest, ProgramName) {
  struct name_case {
    const char *invocation, *name;
  };
  const name_case cases[] = {
      {"./qaven", "qaven"},         {"/opt/x.y/bin/qaven", "qaven"},
      {"QAVEN.EXE", "qaven"},       {"c:\\tools\\Loc.Exe", "loc"},
      {"dir/.hidden", ""},          {"", ""},
      {"a.b.c", "a.b"},
  };
  for (const name_case &c : cases) {
    startup_set_prog_name(c.invocation);
    EXPECT_STREQ(run_exit.prog_name, c.name) << c.invocation;
  }
}

}  // namespace
