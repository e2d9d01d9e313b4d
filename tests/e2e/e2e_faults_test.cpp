// Running out of memory, through the real binary: each allocation of a run
// fails in turn.
//   faults-1.*: a small -E run (macros, an included file)
//   faults-2.*: the option reader (an argument file, an invocation file, options with texts)
// Every run must end in one of the ways a lack of memory may end it: F411
// "Out of memory." with exit code 2 (or, inside argument-file expansion, its
// own "not enough memory available" with exit code 1), nothing half written,
// no temporary file left; a run that does not reach the failing allocation
// must be the clean run itself.
#include <gtest/gtest.h>

#include <dirent.h>

#include "e2e/harness.h"

using e2e::line74;

namespace {

const std::string quiet = "COPYRIGHT=KORVANE";

// Names in dir ending in ".tld".
std::vector<std::string> temp_files(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tld") == 0) names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// Runs spec with the n-th allocation failing, n = 1, 2, ... until a run no
// longer reaches it; returns how many runs reached their failure.
int fail_each_allocation(const e2e::run_spec &clean_spec, const e2e::scratch_dir &dir) {
  e2e::run_result clean = e2e::run(clean_spec, dir.path);
  EXPECT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  const std::string f411 = line74("qaven F411 (0): Out of memory.");
  const std::string argf_memory = "qlb_argfile: not enough memory available\n";
  const std::string unreached = "qaven test: allocation not reached\n";
  for (int n = 1;; n++) {
    e2e::run_spec spec = clean_spec;
    spec.env.push_back("QAVEN_TEST_FAIL_ALLOC=" + std::to_string(n));
    e2e::run_result r = e2e::run(spec, dir.path);
    SCOPED_TRACE("allocation " + std::to_string(n));
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_TRUE(temp_files(dir.path).empty());
    if (r.err == clean.err + unreached) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, clean.out);     // nothing cut, nothing lost
      return n - 1;
    }
    if (r.exit_code == 1) {
      EXPECT_EQ(r.err, argf_memory);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
      // F411 is the last line: the output before it is a part of the clean
      // output, never a line of its own making.
      size_t cut = r.out.size() >= f411.size() ? r.out.size() - f411.size() : 0;
      EXPECT_EQ(r.out.substr(cut), f411) << r.out << r.err;
      std::string before = r.out.substr(0, cut);
      EXPECT_EQ(clean.out.compare(0, before.size(), before), 0) << before;
      EXPECT_EQ(r.err, "");
    }
    if (n > 100000) {
      ADD_FAILURE() << "the runs never end";
      return n;
    }
  }
}

TEST(E2eFaults, EveryAllocationOfAPreprocessOnlyRun) {
  E2E_NEEDS_TEST_HOOKS();
  e2e::scratch_dir dir;
  // The long line makes the line reader grow its buffer: a failure there
  // must not cut the line.
  e2e::write_file(dir.at("t.dsc"),
                  "#define SIZE(n) (n * 2)\n"
                  "#include \"cpu.inc\"\n"
                  "memory { chip rom size = SIZE(0x100); }\n" +
                      std::string(1500, 'x') + "\n");
  e2e::write_file(dir.at("cpu.inc"), "#ifndef CPU\ncpu { }\n#endif\n");
  e2e::run_spec spec;
  spec.args = {"-E", "-dt.dsc"};
  spec.env = {quiet, "TMPDIR=" + dir.path};
  EXPECT_GT(fail_each_allocation(spec, dir), 0);
}

TEST(E2eFaults, EveryAllocationOfTheOptionReader) {
  E2E_NEEDS_TEST_HOOKS();
  e2e::scratch_dir dir;
  e2e::write_file(dir.at("t.dsc"), "cpu { }\n");
  e2e::write_file(dir.at("args"), "-o out.abs \"-Ssp one\" -emA=1\n");
  e2e::write_file(dir.at("12"), "-M -dt.dsc\n");
  e2e::run_spec spec;
  spec.args = {"-fargs", "-f12", "-E", "-emB", "-w2"};
  spec.env = {quiet, "TMPDIR=" + dir.path};
  EXPECT_GT(fail_each_allocation(spec, dir), 0);
}

}  // namespace
