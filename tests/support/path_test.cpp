/*
 * Host paths and names.
 *   PathNames.*      base names, extensions cut and changed, lower case, templates
 *   PathJoin.*       joining a path to a directory, "./" and "../" folded
 *   PathProgram.*    the program's directory: from the invocation name, cached, along PATH
 *   PathRemove.*     removal of files only: links go, their targets, devices and FIFOs stay
 */
#include "support/path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"

namespace {

// Turns a heap-allocated result into a std::string and frees it. A null result becomes "(none)",
// so a failed call shows up as a readable mismatch in EXPECT_EQ instead of building a string from
// null.
std::string take(char *heap_text) {
  std::string s = heap_text ? heap_text : "(none)";
  free(heap_text);
  return s;
}

// '/', '\\' and ':' each count as a separator, so the base name is whatever follows the last one
// of any kind. "a\\b/c:d.dsc" gives "d.dsc", and a trailing separator leaves an empty name.
TEST(PathNames, BaseNames) {
  const struct {
    const char *path, *want;
  } cases[] = {
      {"dir\\sub\\file.out", "file.out"}, {"c:file.out", "file.out"}, {"../out/prog", "prog"},
      {"/opt/x.y/bin/qaven", "qaven"},     {"plain.out", "plain.out"}, {"dir/", ""},
      {"a\\b/c:d.dsc", "d.dsc"},
  };
  for (auto &c : cases) EXPECT_STREQ(path_basename(c.path), c.want) << c.path;
  for (char c : std::string("/\\:")) EXPECT_TRUE(path_is_separator(c)) << c;
  for (char c : std::string(".a; ")) EXPECT_FALSE(path_is_separator(c)) << c;
}

TEST(PathNames, Extensions) {
  const struct {
    const char *id, *path, *stripped, *map_name;
  } cases[] = {
      {"path-1.1", "prog.out", "prog", "prog.map"},
      {"path-1.2", "./qaven.exe", "./qaven", "./qaven.map"},
      {"path-1.3", "../out/prog", "../out/prog", "../out/prog.map"},   // no "." in the base name
      {"path-1.4", "out.d/prog", "out.d/prog", "out.d/prog.map"},
      {"path-1.5", "a.b\\name", "a.b\\name", "a.b\\name.map"},
      {"path-1.6", "x.y.abs", "x.y", "x.y.map"},
      {"path-1.7", "dir/.hidden", "dir/", "dir/.hidden.map"},          // a leading "." is no extension
  };
  for (auto &c : cases) {
    // path_strip_ext writes into its argument, so the literal is first copied into a writable
    // string. Only the last extension goes: "x.y.abs" becomes "x.y".
    std::string text = c.path;
    path_strip_ext(text.data());
    EXPECT_STREQ(text.c_str(), c.stripped) << c.id;
    EXPECT_EQ(take(path_change_ext(c.path, ".map")), c.map_name) << c.id;
  }
}

TEST(PathNames, LowerCaseAndTemplates) {
  // Only ASCII letters change case; the byte \xC4 passes through as it is.
  char text[] = "PROG.Out\xC4Z";
  str_lowercase(text);
  EXPECT_STREQ(text, "prog.out\xC4z");
  const struct {
    const char *name;
    int want;
  } cases[] = {{"f{m}", 1}, {"ab{}", 1}, {"{m}", 0}, {"f{m", 0}, {"f}", 0}, {"", 0}};
  // A brace pair counts only when at least one character comes before it and the "}" closes it, so
  // "{m}", "f{m" and "f}" are all 0.
  for (auto &c : cases) EXPECT_EQ(name_is_template(c.name), c.want) << c.name;
}

// Backslashes become '/', and each ".." drops one directory component. Once none are left the ".."
// is kept: "a/b/" with "../../../c" gives "../c". An absolute path ignores the directory, and the
// directory's trailing '/' is optional.
TEST(PathJoin, JoinNormalise) {
  const struct {
    const char *id, *directory, *path, *want;
  } cases[] = {
      {"path-2.1", "/x/bin/", "../etc/tri.dsc", "/x/etc/tri.dsc"},
      {"path-2.2", "/x/bin", "../etc/tri.dsc", "/x/etc/tri.dsc"},
      {"path-2.3", "x\\bin\\", "..\\etc\\tri.dsc", "x/etc/tri.dsc"},
      {"path-2.4", "", "../etc/tri.dsc", "../etc/tri.dsc"},
      {"path-2.5", "./", "../etc/", "../etc/"},
      {"path-2.6", "a/b/", "../../../c", "../c"},
      {"path-2.7", "/x/", "/abs/./f", "/abs/f"},
      {"path-2.8", "/x/y/", "./z", "/x/y/z"},
  };
  for (auto &c : cases) EXPECT_EQ(take(path_join_normalise(c.directory, c.path)), c.want) << c.id;
  // rest starts non-zero so the test shows that the call writes it. It becomes 1 for a rooted path
  // ("\\a\\b" has the one-character root "/") and 0 for a relative one.
  size_t rest = 9;
  EXPECT_EQ(take(path_split_root("\\a\\b", &rest)), "/a/b");
  EXPECT_EQ(rest, 1u);
  EXPECT_EQ(take(path_split_root("a\\b", &rest)), "a/b");
  EXPECT_EQ(rest, 0u);
}

TEST(PathProgram, ProgramDirectory) {
  e2e::scratch_dir scratch;
  const std::string &dir = scratch.path;
  // The first call caches "/opt/tools/bin/", and the second, with no name, joins "../etc/" onto
  // that cache, so these two calls must stay in this order.
  EXPECT_EQ(take(path_search_exe("/opt/tools/bin/qaven", nullptr, nullptr)), "/opt/tools/bin/");
  EXPECT_EQ(take(path_search_exe(nullptr, nullptr, "../etc/")), "/opt/tools/etc/");   // cached
  EXPECT_EQ(take(path_search_exe("", "./qaven", nullptr)), "./");
  EXPECT_EQ(take(path_search_exe("c:\\tools\\bin\\qaven", nullptr, nullptr)), "c:/tools/bin/");
  // a bare name is looked for along PATH
  std::string exe = dir + "/mytool";
  FILE *f = fopen(exe.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // The empty file is made executable so the PATH search can accept it. "/nonexistent" comes
  // first, so the search has to pass over a missing directory.
  chmod(exe.c_str(), 0755);
  const char *old = getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", ("/nonexistent:" + dir).c_str(), 1);
  // The expected directory is built with path_join_normalise from the scratch path, because that
  // path differs on every run.
  EXPECT_EQ(take(path_search_exe("mytool", nullptr, "../etc/")),
            take(path_join_normalise((dir + "/").c_str(), "../etc/")));
  setenv("PATH", saved.c_str(), 1);
}

// Only plain files and symbolic links are removed. A FIFO, a device and a directory each give -1
// and stay in place, and a path that is already gone also gives -1.
TEST(PathRemove, OnlyFilesAndLinks) {
  e2e::scratch_dir scratch;
  const std::string &dir = scratch.path;
  std::string file = dir + "/f", link = dir + "/l", fifo = dir + "/p";
  std::fclose(std::fopen(file.c_str(), "w"));
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(path_remove_file(link.c_str()), 0) << "a symbolic link is removed";
  EXPECT_EQ(access(file.c_str(), F_OK), 0) << "not what it points to";
  EXPECT_EQ(path_remove_file(fifo.c_str()), -1) << "a FIFO stays";
  EXPECT_EQ(access(fifo.c_str(), F_OK), 0);
  EXPECT_EQ(path_remove_file("/dev/null"), -1) << "a device stays";
  EXPECT_EQ(access("/dev/null", F_OK), 0);
  EXPECT_EQ(path_remove_file(dir.c_str()), -1) << "a directory stays";
  EXPECT_EQ(path_remove_file(file.c_str()), 0);
  EXPECT_EQ(access(file.c_str(), F_OK), -1);
  EXPECT_EQ(path_remove_file(file.c_str()), -1) << "nothing to remove";
}

}  // namespace
