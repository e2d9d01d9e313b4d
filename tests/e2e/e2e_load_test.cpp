// Loading the description through the real binary: standard output and the
// exit code of each run, with the description files written for the case.
//   load-1.*: sound descriptions, the search, not found (also an included file)
//   load-2.*: faulty descriptions: the messages of the model passes, the stop
//   load-3.*: the bundled example
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "fixtures/boards.h"

using e2e::line74;

namespace {

// Each run's environment holds this one variable and nothing else, apart from what a case adds
// itself.
const std::string quiet = "COPYRIGHT=KORVANE";
// No run here names an object file, so every description that loads without error ends with this
// warning. Load-2.8 shows it coming after other warnings, and load-1.2 shows -WAE turning it into
// exit code 1.
const std::string no_objects = "qaven W113 (1): No .out files found to locate";

// The messages of a run, one line each: a broken line joined again, the
// padding dropped, and the file name of an E264 dropped (which file an
// error of the model passes names is not fixed).
std::vector<std::string> messages_of(const std::string &out) {
  // The harness has already joined broken lines and dropped padding. Only the file name of an E264
  // is left to remove.
  std::vector<std::string> lines = e2e::message_lines(out);
  for (std::string &line : lines) {
    // level finds the ") " that closes the level field and colon finds the first ": ". For "qaven
    // E264 (0) t.dsc: Cannot find bus 'zz'…", the part up to level + 1 is "qaven E264 (0)" and the
    // part from colon on starts with ": Cannot". Joined, they give "qaven E264 (0): Cannot find
    // bus 'zz'…", the form e264 builds.
    size_t level = line.find(") "), colon = line.find(": ");
    // An E264 that names no file starts "qaven E264 (0):" and fails the prefix test, so it stays
    // as it is. Other codes are never touched.
    if (line.rfind("qaven E264 (0) ", 0) == 0 && colon != std::string::npos) line = line.substr(0, level + 1) + line.substr(colon);
  }
  return lines;
}

using strings = std::vector<std::string>;

// One case is one run: its files, its arguments, and the exact list and order of messages it must
// print.
struct load_case {
  const char *id;
  std::vector<std::pair<std::string, std::string>> files;  // written into the run's directory
  strings args;
  strings messages;                                        // as messages_of shows them
  int exit_code;
};

// Each case gets a fresh scratch directory, so no file written for one case is seen by another.
void expect_runs(const load_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const load_case &c = cases[i];
    e2e::scratch_dir dir;
    for (const auto &f : c.files) e2e::write_file(dir.at(f.first), f.second);
    e2e::run_spec spec;
    spec.args = c.args;
    spec.env = {quiet};
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(messages_of(r.out), c.messages) << c.id;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.id;
    EXPECT_EQ(r.term_signal, 0) << c.id;
    // Standard error is not compared in full here. The check only makes sure that no failed
    // assertion of the program reached it.
    EXPECT_EQ(r.err.find("Assertion failed"), std::string::npos) << c.id;
  }
}

// The smallest description that loads with no message of its own.
const std::string sound = "software { }\n";
const std::string f401 = "qaven F401 (0): Cannot open ";

TEST(E2eLoad, SoundDescriptionsAndTheSearch) {
  const load_case cases[] = {
      {"load-1.1 a sound description prints nothing itself", {{"t.dsc", sound}}, {"t.dsc"}, {no_objects}, 0},
      {"load-1.2 warnings count with -WAE", {{"t.dsc", sound}}, {"-WAE", "t.dsc"}, {no_objects}, 1},
      {"load-1.3 named with -d", {{"t.dsc", sound}}, {"-dt.dsc"}, {no_objects}, 0},
      {"load-1.4 the default name with .dsc added", {{"tri.dsc", sound}}, {"-s"}, {no_objects}, 0},
      {"load-1.5 the default name not found", {}, {"-s"}, {f401 + "default description file tri"}, 2},
      {"load-1.6 a named description not found", {}, {"none.dsc"}, {f401 + "description file none.dsc"}, 2},
      {"load-1.7 an included file not found", {{"t.dsc", "#include \"inc.dsc\"\n"}}, {"t.dsc"},
       {f401 + "description file inc.dsc"}, 2},
      {"load-1.8 included next to the description", {{"t.dsc", "#include \"inc.dsc\"\n"}, {"inc.dsc", sound}},
       {"t.dsc"}, {no_objects}, 0},
  };
  // The table only sees messages as messages_of reshapes them. The run below compares the raw
  // output, padding included, against the single padded warning.
  expect_runs(cases, std::size(cases));
  e2e::scratch_dir dir;
  e2e::write_file(dir.at("t.dsc"), sound);
  e2e::run_spec spec;
  spec.args = {"t.dsc"};
  spec.env = {quiet};
  EXPECT_EQ(e2e::run(spec, dir.path).out, line74(no_objects)) << "load-1.1 the whole output";
}

// A memory with one chip r1 and a bus m that maps onto it. It is appended to cpu descriptions
// whose spaces name bus m, so only the fault under test is left in them.
const char *const one_chip = " memory { chips r1 size=0x2000 attr=w; bus m { mem addr=0 chips=r1; } }\n";
const std::string e264 = "qaven E264 (0): ";

TEST(E2eLoad, FaultyDescriptions) {
  // Space s mapped onto bus m, which one_chip supplies.
  const std::string s_on_m = "cpu { space s { map src=0 size=0x10 dst=0 bus=m; } }";
  const load_case cases[] = {
      {"load-2.1 a space onto a missing bus", {{"t.dsc", "cpu { space s { map src=0 size=0x10 dst=0 bus=zz; } }\n"}},
       {"t.dsc"}, {e264 + "Cannot find bus 'zz' in definition for space 's'"}, 1},
      {"load-2.2 a bus falling back on itself",
       {{"t.dsc", "cpu { space data { map src=0 size=0x100 dst=0 bus=b; } } memory { bus b { map src=0 size=0x100 dst=0 bus=zz; } }\n"}},
       {"t.dsc"}, {e264 + "Cannot find bus 'zz' in definition for bus 'b'"}, 1},
      {"load-2.3 a mode falling back on itself", {{"t.dsc", "cpu { amode a { map src=0 size=0x100 amode=zz; } }\n"}},
       {"t.dsc"}, {e264 + "Cannot find amode 'zz' in definition for amode 'a'"}, 1},
      {"load-2.4 modes mapped onto each other",
       {{"t.dsc", "cpu { amode a { map src=0 size=0x10 dst=0 amode=b; } amode b { map src=0 size=0x10 dst=0 amode=a; } }\n"}},
       {"t.dsc"}, {e264 + "Mapping cycle in definition for amode 'b'"}, 1},
      {"load-2.5 a missing part of a combined bus",
       {{"t.dsc", "cpu { space s { map src=0 size=0x10 dst=0 bus=m|zz; } }" + std::string(one_chip)}}, {"t.dsc"},
       {e264 + "Cannot find bus 'zz' in definition for mapping '-'"}, 1},
      {"load-2.6 a layout space and a mode that do not exist",
       {{"t.dsc", s_on_m + one_chip + "software { layout { space zz { block r1 { cluster c { amode q { section x; } } } } } }\n"}},
       {"t.dsc"},
       {e264 + "Cannot find space 'zz' in layout definition for cluster 'c'",
        e264 + "Cannot find amode 'q' in layout definition for cluster 'c'",
        e264 + "Cannot find space 'zz' in layout definition for cluster 'c'"},
       1},
      {"load-2.7 an overlap", {{"t.dsc", "cpu { space s { map src=0 size=0x100 dst=0 bus=m; map src=0x80 size=0x100 dst=0x1000 bus=m; } }" + std::string(one_chip)}},
       {"t.dsc"}, {e264 + "Overlap in logical space s for chip-cluster r1 (0x80) and chip-cluster r1 (0x0)"}, 1},
      {"load-2.8 a memory range the space lacks",
       {{"t.dsc", s_on_m + one_chip + "software { layout { space s { block rom { cluster c; } } } }\n"}}, {"t.dsc"},
       {"qaven W139 (2): Cannot find mapping 'rom' in cluster definition for space 's'", no_objects}, 0},
      {"load-2.9 a unit size that is no power of two", {{"t.dsc", "cpu {\n  space s { mau 12; }\n}\n"}}, {"t.dsc"},
       {e264 + "Unit size must be a power of 2 at line 2"}, 1},
  };
  expect_runs(cases, std::size(cases));
}

TEST(E2eLoad, AnOverlapIsReportedWithoutAFileName) {
  // 16 + 79 characters: broken at the blank before the 75th.
  e2e::scratch_dir dir;
  e2e::write_file(dir.at("t.dsc"), "cpu { space s { map src=0 size=0x100 dst=0 bus=m; map src=0x80 size=0x100 dst=0x1000 bus=m; } }" +
                                       std::string(one_chip));
  e2e::run_spec spec;
  spec.args = {"t.dsc"};
  spec.env = {quiet};
  // The output is compared raw, because messages_of would join the broken line again. The second
  // line is indented by twelve blanks and carries no padding.
  EXPECT_EQ(e2e::run(spec, dir.path).out,
            line74(e264 + "Overlap in logical space s for chip-cluster r1 (0x80) and") + "            chip-cluster r1 (0x0)\n")
      << "load-2.7";
}

TEST(E2eLoad, ALayoutCutShort) {
  // The cluster's statements reached the section list, the cluster never
  // reached the cluster list: an error, never a failed consistency check.
  e2e::scratch_dir dir;
  e2e::write_file(dir.at("t.dsc"), boards::small_cpu() + one_chip +
                                   "software { layout { space s { block r1 { cluster c { amode a { section x; } }\n");
  e2e::run_spec spec;
  spec.args = {"t.dsc"};
  spec.env = {quiet};
  // Exit code 1 is an error of the model passes. A failed consistency check would be expected to
  // show as "Assertion failed" or a signal, which the checks below rule out.
  e2e::run_result r = e2e::run(spec, dir.path);
  EXPECT_EQ(r.exit_code, 1) << "load-2.10";
  EXPECT_EQ(r.term_signal, 0);
  strings messages = messages_of(r.out);
  // Other messages about the cut-short layout may come around this one, so only its presence is
  // checked, not the full list.
  EXPECT_NE(std::find(messages.begin(), messages.end(), e264 + "Cannot find cluster 'c' in layout definition for cluster 'c'"),
            messages.end())
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(E2eLoad, TheBundledExample) {
  e2e::scratch_dir dir;
  // Both example files are copied into the scratch directory, so the run reads copies and writes
  // nowhere near the example directory.
  for (const char *name : {"tri.dsc", "tc_cpu.dsc"})
    e2e::write_file(dir.at(name), e2e::read_file(std::string(QAVEN_EXAMPLES) + "/" + name));
  e2e::run_spec spec;
  spec.args = {"tri.dsc"};
  spec.env = {quiet};
  e2e::run_result r = e2e::run(spec, dir.path);
  // Comparing the whole output shows the example prints nothing but the padded warning, and exit
  // code 0 shows it raised no error.
  EXPECT_EQ(r.out, line74(no_objects)) << "load-3.1 loads clean";
  EXPECT_EQ(r.exit_code, 0);
}

} // namespace
