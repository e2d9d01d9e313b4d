// The abort path at a safe point, through the real binary. A test hook makes
// the program raise the signal itself at its n-th safe point, so no test
// waits for the program.
//   abort-1.*: a signal before the description phase and in the middle of a
//              description, interrupt and termination: newline, V003, exit 2
//   abort-2.*: a signal ignored at start stays ignored at every safe point
#include <gtest/gtest.h>

#include "e2e/harness.h"

using e2e::line74;

namespace {

const std::string quiet = "COPYRIGHT=KORVANE";
const std::string aborted = "\n" + line74("qaven V003 (0): Abort !");

struct abort_run {
  e2e::scratch_dir dir;
  e2e::run_spec spec;
  abort_run() {
    e2e::write_file(dir.at("t.dsc"), "// one\n// two\n// three\n// four\n// five\ncpu { }\n");
    spec.args = {"-E", "-dt.dsc"};
    spec.env = {quiet, "TMPDIR=" + dir.path};
  }
  e2e::run_result signal_at(int poll, int sig) {
    e2e::run_spec s = spec;
    s.env.push_back("QAVEN_TEST_SIGNAL_AT_POLL=" + std::to_string(poll) + "," + std::to_string(sig));
    return e2e::run(s, dir.path);
  }
};

TEST(E2eAbort, SignalTakesTheAbortPathAtTheNextSafePoint) {
  E2E_NEEDS_TEST_HOOKS();
  abort_run a;
  e2e::run_result clean = e2e::run(a.spec, a.dir.path);
  ASSERT_EQ(clean.exit_code, 0);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    // abort-1.1: the safe point before the description phase
    e2e::run_result first = a.signal_at(1, sig);
    EXPECT_EQ(first.out, aborted);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.exit_code, 2);
    EXPECT_EQ(first.term_signal, 0);
    // abort-1.2: a line of the description: what was written stays, the rest is not read
    e2e::run_result middle = a.signal_at(4, sig);
    EXPECT_EQ(middle.exit_code, 2);
    EXPECT_EQ(middle.err, "");
    ASSERT_GE(middle.out.size(), aborted.size());
    std::string before = middle.out.substr(0, middle.out.size() - aborted.size());
    EXPECT_EQ(middle.out.substr(before.size()), aborted);
    EXPECT_LT(before.size(), clean.out.size());
    EXPECT_EQ(clean.out.compare(0, before.size(), before), 0) << before;
  }
}

TEST(E2eAbort, SignalIgnoredAtStartStaysIgnoredAtSafePoints) {  // abort-2.1
  E2E_NEEDS_TEST_HOOKS();
  abort_run a;
  e2e::run_result clean = e2e::run(a.spec, a.dir.path);
  a.spec.ignore_signal = SIGINT;
  e2e::run_result r = a.signal_at(3, SIGINT);
  EXPECT_EQ(r.out, clean.out);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
