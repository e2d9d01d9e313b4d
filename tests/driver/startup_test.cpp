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
