// Test plan:
//   qor_load-1.*: the search of the description: as given, ".dsc" added, not found
//   qor_load-2.*: included files next to the description and under "../etc/"
//   qor_load-3.*: the run's reset forgets the macros and the directories given before
#include <sys/stat.h>

#include "cpp_test_util.h"
#include "description/cpp_macro.h"
#include "description/qor_load.h"

namespace {

TEST(qor_load, dsc_added_only_without_a_dot) {
  cpptest::reset();
  cpptest::scratch s;
  s.write("only.dsc", "x\n");
  auto r = cpptest::run_in(s, "only");
  EXPECT_EQ(r.result, QOR_LOAD_OK);
  EXPECT_STREQ(qor_dsc_name(), "only.dsc");
  EXPECT_EQ(r.out, "\n#line\t1\t\"only.dsc\"\nx\n\n\n");
  s.write("v1.2", "x\n");
  auto dotted = cpptest::run_in(s, "v1");            // "v1" has no dot: "v1.dsc" is tried, not "v1.2"
  EXPECT_EQ(dotted.result, QOR_LOAD_NOT_FOUND);
  EXPECT_EQ(cpptest::run_in(s, "only.x").result, QOR_LOAD_NOT_FOUND);  // a dot: no retry
  EXPECT_STREQ(qor_dsc_name(), "only.x");
}

TEST(qor_load, default_name_not_found) {
  cpptest::reset();
  cpptest::scratch s;
  auto r = cpptest::run_in(s, "tri");
  EXPECT_EQ(r.result, QOR_LOAD_NOT_FOUND);
  EXPECT_STREQ(qor_dsc_name(), "tri");
  EXPECT_TRUE(r.msgs.empty());
  EXPECT_EQ(r.out, "");
}

TEST(qor_load, include_next_to_the_description) {
  cpptest::reset();
  cpptest::scratch s;
  mkdir((s.dir + "/sub").c_str(), 0755);
  s.write("sub/t.dsc", "#include \"b.inc\"\n");
  s.write("sub/b.inc", "inside\n");
  auto r = cpptest::run_in(s, "sub/t.dsc");
  EXPECT_EQ(r.result, QOR_LOAD_OK);
  EXPECT_NE(r.out.find("#line\t1\t\"b.inc\"\ninside\n"), std::string::npos) << r.out;
}

TEST(qor_load, found_under_etc_beside_the_program) {
  cpptest::reset();
  cpptest::scratch s;
  mkdir((s.dir + "/bin").c_str(), 0755);
  mkdir((s.dir + "/etc").c_str(), 0755);
  s.write("etc/sys.dsc", "from etc\n");
  qor_set_program_dir((s.dir + "/bin/").c_str());
  auto r = cpptest::run_in(s, "sys.dsc");
  qor_set_program_dir("");
  std::string path = s.dir + "/bin/../etc/sys.dsc";
  EXPECT_EQ(r.result, QOR_LOAD_OK);
  EXPECT_EQ(r.msgs, std::vector<std::string>{"0 -: Found file <sys.dsc> via path " + path});
  EXPECT_STREQ(qor_dsc_name(), path.c_str());
  EXPECT_NE(r.out.find("from etc\n"), std::string::npos);
}

TEST(qor_load, regular_files_only) {
  cpptest::reset();
  cpptest::scratch s;
  mkdir((s.dir + "/t.dsc").c_str(), 0755);       // a directory of that name is not a file
  EXPECT_EQ(cpptest::run_in(s, "t.dsc").result, QOR_LOAD_NOT_FOUND);
}

TEST(qor_load, run_reset_forgets_the_macros_and_the_directories) {
  cpptest::reset();
  qor_define_macro("KEPT", "1", 0);
  qor_set_etc_dir("elsewhere/");
  run_reset();
  EXPECT_FALSE(cpp_is_defined("KEPT")) << "qor_load-3.1";
  EXPECT_STREQ(qor_etc_dir(), "../etc/") << "qor_load-3.2";
}

} // namespace
