// How failures are reported, through the binary on the inputs of
// tests/fixtures/hostile:
//   reports-1.*: a message line held to the printer's buffer of 1024 bytes
//   reports-2.*: a full device under ELF output: one report
//   reports-3.*: out of memory, however it comes: F411 on the message stream
//                (standard output or the -err file), then the exit routine,
//                which removes the map and the output with -e
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/hostile_fixtures.h"

using e2e::line74;

namespace {

using strings = std::vector<std::string>;

TEST(E2eReports, MessageLineIsCutAtTheLineBuffer) {  // reports-1.1
  hostile::run_folder f({"big.dsc", "name64k-module.out"}, {"-dbig.dsc", "name64k-module.out"});
  e2e::run_result r = e2e::run(f.spec, f.dir.path);
  // The module is named by 65,535 letters n. Prefix and text take the
  // buffer's 1023 characters: "qaven W108 (6) name64k-module.out: Object
  // name (" is 48 of them, so 975 letters of the name follow. The line
  // breaks at the blank at 46; the rest is the indent and everything after it.
  EXPECT_EQ(r.out, line74("qaven W108 (6) name64k-module.out: Object name") + std::string(12, ' ') + "(" +
                       std::string(975, 'n') + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(E2eReports, FullDeviceUnderElfOutputIsReportedOnce) {  // reports-2.1
  hostile::run_folder f({"t.dsc", "m012.out"}, {"-dt.dsc", "m012.out", "-f4", "-o", "full"});
  ASSERT_EQ(symlink("/dev/full", f.dir.at("full").c_str()), 0);
  e2e::run_result r = e2e::run(f.spec, f.dir.path);
  EXPECT_EQ(r.out, line74("qaven W108 (6) m012.out: Object name (m.out) differs from filename") +
                       line74("qaven F421 (0): Error writing file full"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 2);
}

// F411 as the last line of the messages; the file in progress may be named,
// and the program's name is not known yet when memory runs out before it.
bool ends_with_out_of_memory(const std::string &messages) {
  static const std::regex f411("(qaven)? F411 \\(0\\)( [^ :]+)?: Out of memory\\.");
  strings lines = e2e::message_lines(messages);
  return !lines.empty() && std::regex_match(lines.back(), f411);
}

struct memory_run : hostile::run_folder {
  using run_folder::run_folder;
  void clear_outputs() {
    unlink(dir.at("a.abs").c_str());
    unlink(dir.at("a.map").c_str());
    unlink(dir.at("a.elc").c_str());
  }
  // What a run that ran out of memory leaves: F411 last on the message
  // stream, nothing on standard error, exit code 2, and no map, output or
  // temporary file (with -e). Only argument-file expansion, which comes
  // before anything is opened, reports it itself, with exit code 1.
  void expect_out_of_memory(const e2e::run_result &r, bool error_file) {
    if (r.exit_code == 1) {
      EXPECT_EQ(r.err, "qlb_argfile: not enough memory available\n");
      EXPECT_EQ(r.out, "");
    } else {
      std::string elc = e2e::read_file(dir.at("a.elc"));
      EXPECT_TRUE(ends_with_out_of_memory(error_file && !elc.empty() ? elc : r.out)) << r.out << elc;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_code, 2);
    }
    EXPECT_FALSE(e2e::file_exists(dir.at("a.map"))) << "the exit routine ran: -e removes the map";
    EXPECT_FALSE(e2e::file_exists(dir.at("a.abs")));
    EXPECT_EQ(temporaries(), strings{});
  }
};

// The address space limited in steps of 256 KB, from the least that starts
// the program up to where runs complete: memory runs out at every point of
// the run in turn, while messages are printed too (which limits show that
// depends on the host's libraries). Every run ends either as the clean run
// or with F411 and the exit routine.
TEST(E2eReports, OutOfMemoryUnderAnAddressSpaceLimit) {  // reports-3.1
  if (e2e::address_sanitizer) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
  memory_run m({"big.dsc", "sect20k-data.out.gz"}, {"-dbig.dsc", "sect20k-data.out", "-M", "-e"});
  e2e::run_result clean = e2e::run(m.spec, m.dir.path);
  ASSERT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  int failed = 0, completed_in_a_row = 0;
  for (long long kb = 4096; kb <= 64 * 1024 && completed_in_a_row < 2; kb += 256) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    m.clear_outputs();
    e2e::run_spec spec = m.spec;
    spec.memory_limit = kb << 10;
    e2e::run_result r = e2e::run(spec, m.dir.path);
    if (r.err.find("error while loading shared libraries") != std::string::npos) continue;  // not started
    if (r.exit_code == 0) {
      completed_in_a_row++;
      EXPECT_EQ(r.out, clean.out);
      EXPECT_TRUE(e2e::file_exists(m.dir.at("a.map")));
      continue;
    }
    completed_in_a_row = 0;
    failed++;
    m.expect_out_of_memory(r, false);
  }
  EXPECT_GT(failed, 0) << "no limit was low enough";
  EXPECT_EQ(completed_in_a_row, 2) << "no limit was high enough";
}

// Allocation 1, 2, 4, ... made to fail until the run no longer reaches it,
// with messages on standard output and in the -err file.
TEST(E2eReports, OutOfMemoryAtAnyAllocationRunsTheExitRoutine) {  // reports-3.2
  E2E_NEEDS_TEST_HOOKS();
  for (bool error_file : {false, true}) {
    SCOPED_TRACE(error_file ? "-err" : "standard output");
    memory_run m({"t.dsc", "m012.out"}, {"-dt.dsc", "m012.out", "-M", "-e"});
    if (error_file) m.spec.args.push_back("-err");
    const std::string unreached = "qaven test: allocation not reached\n";
    for (long n = 1;; n *= 2) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      m.clear_outputs();
      e2e::run_spec spec = m.spec;
      spec.env.push_back("QAVEN_TEST_FAIL_ALLOC=" + std::to_string(n));
      e2e::run_result r = e2e::run(spec, m.dir.path);
      if (r.err == unreached) {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(e2e::file_exists(m.dir.at("a.map")));
        break;
      }
      m.expect_out_of_memory(r, error_file);
      ASSERT_LT(n, 1L << 24) << "the runs never end";
    }
  }
}

}  // namespace
