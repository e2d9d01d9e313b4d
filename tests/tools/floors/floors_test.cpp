// The floors check on small trees: a README whose Layout names the floors,
// a few files under src/ and an allow-list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "floors.h"

namespace fs = std::filesystem;

namespace {

const char readme[] =
    "# demo\n\n## Layout\n\n"
    "    src/support      pools\n"
    "    src/run          shared state (no files yet)\n"
    "    src/sections     sections\n"
    "    src/driver       main\n"
    "    tests/           tests\n\n"
    "## Elsewhere\n\n    src/output       not a floor: outside the Layout section\n";

// Builds a throwaway tree in a fresh temporary directory: the shared README plus each given file,
// and removes the whole directory when the object goes out of scope.
struct tree {
  fs::path root;
  explicit tree(const std::vector<std::pair<std::string, std::string>> &files) {
    // mkdtemp fills in the X's of this writable array in place, so each tree gets its own
    // directory name.
    char name[] = "/tmp/floors_test_XXXXXX";
    root = mkdtemp(name);
    write("README.md", readme);
    for (const auto &[path, text] : files) write(path, text);
  }
  ~tree() { fs::remove_all(root); }
  void write(const std::string &path, const std::string &text) const {
    // Creating the parent directories first lets cases name nested paths such as
    // src/sections/sect.cpp without setting up folders.
    fs::create_directories((root / path).parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the check reads it.
    std::ofstream(root / path) << text;
  }
  std::string at(const std::string &path) const { return (root / path).string(); }
};

TEST(Floors, LayoutOrderIsTheSrcLinesOfTheLayoutSection) {
  EXPECT_EQ(floors::layout_order(readme), (std::vector<std::string>{"support", "run", "sections", "driver"}));
  // A Layout with no src/ lines yields an empty order, since tests/ does not count as a floor.
  EXPECT_TRUE(floors::layout_order("## Layout\n\n    tests/  only tests\n").empty());
}

TEST(Floors, IncludesAgainstTheOrder) {
  const std::string allow_path = "ALLOW";
  struct check_case {
    const char *id;
    std::vector<std::pair<std::string, std::string>> files;
    std::string allow;
    std::vector<std::string> problems;
  };
  // One include of its own subsystem, which passes, and one of driver, which sits above sections
  // in the Layout order and so counts as upward.
  const std::string sect_up = "#include \"sections/sect.h\"\n#include \"driver/msg.h\"\n";
  // Each case supplies its files, the allow-list text and the exact problems expected, in the
  // order the check is expected to return them.
  const check_case cases[] = {
      {"downward and own subsystem",
       {{"src/support/pool.h", ""},
        {"src/sections/sect.cpp", "#include \"sections/sect.h\"\n  #  include \"support/pool.h\" // x\n"},
        {"src/driver/main.cpp", "#include \"sections/sect.h\"\n#include <vector>\n#include \"local.h\"\n"}},
       "",
       {}},
      {"upward, not listed",
       {{"src/sections/sect.cpp", sect_up}, {"src/support/pool.h", "#include \"run/state.h\"\n"}},
       "",
       {"src/sections/sect.cpp includes driver/msg.h: driver is not below sections",
        "src/support/pool.h includes run/state.h: run is not below support"}},
      {"upward, listed", {{"src/sections/sect.cpp", sect_up}}, "# kept\n\nsrc/sections/sect.cpp -> driver/msg.h\n", {}},
      {"listed, gone",
       {{"src/sections/sect.cpp", "#include \"support/pool.h\"\n"}},
       "src/sections/sect.cpp -> driver/msg.h\nsrc/sections/sect.cpp -> support/pool.h\n",
       {"ALLOW: src/sections/sect.cpp -> driver/msg.h is no upward include any more: drop the line",
        "ALLOW: src/sections/sect.cpp -> support/pool.h is no upward include any more: drop the line"}},
      {"cycle",
       {{"src/sections/sect.cpp", sect_up}, {"src/driver/main.cpp", "#include \"sections/sect.h\"\n"}},
       "",
       {"src/sections/sect.cpp includes driver/msg.h: driver is not below sections",
        "include cycle between driver, sections"}},
      {"cycle through a floor between",
       {{"src/support/pool.h", "#include \"sections/sect.h\"\n"},
        {"src/sections/sect.cpp", "#include \"run/state.h\"\n"},
        {"src/run/state.h", "#include \"support/pool.h\"\n"}},
       "",
       {"src/support/pool.h includes sections/sect.h: sections is not below support",
        "include cycle between run, sections, support"}},
      {"a folder outside the Layout, a malformed line",
       {{"src/output/fmt.cpp", "#include \"driver/msg.h\"\n"}},
       "src/output/fmt.cpp driver/msg.h\n",
       {"src/output is not in the README's Layout", "ALLOW:1: not \"file -> header\": src/output/fmt.cpp driver/msg.h"}},
  };
  // Every case runs on its own fresh tree, so files from one case never leak into the next.
  for (const check_case &c : cases) {
    tree t(c.files);
    t.write(allow_path, c.allow);
    floors::report r = floors::check(t.root.string(), t.at(allow_path));
    std::vector<std::string> problems;
    // Problems about the allow-list begin with its absolute temporary path; swapping that prefix
    // for "ALLOW" keeps the expectations free of the random directory name, e.g.
    // "/tmp/floors_test_Ab12Cd/ALLOW:1: ..." becomes "ALLOW:1: ...".
    const std::string prefix = t.at(allow_path);
    for (std::string p : r.problems) {
      if (p.rfind(prefix, 0) == 0) p = "ALLOW" + p.substr(prefix.size());
      problems.push_back(p);
    }
    EXPECT_EQ(problems, c.problems) << c.id;
  }
}

// sect.cpp includes driver/msg.h twice but yields a single line, while run's downward include of
// support/pool.h yields none; the listed include is still reported.
TEST(Floors, UpwardListsEveryIncludeAgainstTheOrderListedOrNot) {
  tree t({{"src/sections/sect.cpp", "#include \"driver/msg.h\"\n#include \"driver/msg.h\"\n"},
          {"src/run/state.cpp", "#include \"sections/sect.h\"\n#include \"support/pool.h\"\n"}});
  t.write("ALLOW", "src/run/state.cpp -> sections/sect.h\n");
  floors::report r = floors::check(t.root.string(), t.at("ALLOW"));
  std::vector<std::string> upward;
  // allow_line turns an include into the "file -> header" form that allow-list lines use.
  for (const floors::include_line &include : r.upward) upward.push_back(floors::allow_line(include));
  EXPECT_EQ(upward, (std::vector<std::string>{"src/run/state.cpp -> sections/sect.h",
                                              "src/sections/sect.cpp -> driver/msg.h"}));
}

}  // namespace
