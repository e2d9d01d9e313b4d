// Run driver.
//   locator-1.*: banner and program name
//   locator-2.*: exit codes of every outcome
//   locator-3.*: the exit routine's files: write checks, -e removal, the error file
//   locator-4.*: a signal waits for the next safe point; one met after the
//                last safe point still ends the run as an abort
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/startup.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "support/check.h"
#include "support/interrupt.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(Locator, Banner) {
  EXPECT_STREQ(banner_product_line(), "KORVANE TriCore locator");
  EXPECT_STREQ(banner_text(),
               "KORVANE TriCore locator          v?.?r0 Build 067\n"
               "Copyright the qaven developers   \n");
}

TEST(Locator, ProgramName) {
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
  startup_set_prog_name("qaven");
}

// Runs locator_exit in a child with the given outcome.
void exit_with(int32_t status, int32_t warnings, int wae) {
  run_exit.msg_stream = stdout;
  run_exit.run_status = status;
  run_exit.warning_count = warnings;
  tgt.tgt_warnings_as_errors = wae;
  locator_exit();
}

TEST(LocatorDeathTest, ExitCodes) {
  struct code_case {
    const char *id;
    int32_t status, warnings;
    int wae, code;
  };
  const code_case cases[] = {
      {"locator-2.1 clean", RUN_OK, 0, 0, 0},
      {"locator-2.2 warnings only", RUN_OK, 2, 0, 0},
      {"locator-2.3 warnings with -WAE", RUN_OK, 1, 1, 1},
      {"locator-2.4 -WAE without warnings", RUN_OK, 0, 1, 0},
      {"locator-2.5 errors", RUN_ERRORS, 0, 0, 1},
      {"locator-2.6 fatal", RUN_FATAL, 3, 1, 2},
      {"locator-2.7 abort", RUN_ABORT, 1, 1, 2},
      {"locator-2.8 unknown status", 7, 0, 0, 2},
  };
  for (const code_case &c : cases)
    EXPECT_EXIT(exit_with(c.status, c.warnings, c.wae), ::testing::ExitedWithCode(c.code), "")
        << c.id;
}

TEST(Locator, CheckWriteError) {
  testing::internal::CaptureStdout();
  run_exit.run_status = RUN_OK;
  FILE *good = tmpfile();
  fputs("x", good);
  check_write_error(good, "good.abs");
  EXPECT_EQ(run_exit.run_status, RUN_OK);
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  fputs("x", full);
  check_write_error(full, nullptr);
  EXPECT_EQ(run_exit.run_status, RUN_FATAL);
  run_exit.run_status = RUN_ABORT;
  full = fopen("/dev/full", "w");
  fputs("x", full);
  check_write_error(full, "out.abs");
  EXPECT_EQ(run_exit.run_status, RUN_ABORT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error writing file ? \nError writing file out.abs \n");
  run_exit.run_status = RUN_OK;
}

// A run's files in a scratch directory: the output, one registered file,
// one temporary file, and an error file.
class ExitFiles : public ::testing::Test {
 protected:
  std::string dir, output, registered, temp;
  void SetUp() override {
    char tmpl[] = "/tmp/qaven_exit_XXXXXX";
    dir = mkdtemp(tmpl);
    output = dir + "/a.abs";
    registered = dir + "/chip.sre";
    setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // In the child: opens the files, sets the outcome and runs locator_exit.
  void exit_run(int status, int warnings, int wae, int minus_e, const char *message) {
    run_exit.msg_stream = stdout;
    options.out_name = strdup(output.c_str());
    run.out_stream = fopen(options.out_name, "wb");
    fputs("data", run.out_stream);
    FILE *chip = ofile_open(registered.c_str(), "w");
    fputs("S0", chip);
    char *temp_name = nullptr;
    FILE *t = ofile_open_temp("qd", &temp_name);
    fputs("tmp", t);
    options.errors_to_file = 1;
    options.err_name = strdup((dir + "/a.elc").c_str());
    run_exit.msg_stream = fopen(options.err_name, "w");
    if (message) fputs(message, run_exit.msg_stream);
    options.remove_on_error = minus_e;
    run_exit.run_status = status;
    run_exit.warning_count = warnings;
    tgt.tgt_warnings_as_errors = wae;
    locator_exit();
  }

  int temp_files() const {
    std::string cmd = "ls '" + dir + "' | grep -c '\\.tld$' > /dev/null";
    return std::system(cmd.c_str()) == 0;
  }
};

TEST_F(ExitFiles, FilesKeptOrRemoved) {
  struct files_case {
    const char *id;
    int status, warnings, wae, minus_e;
    const char *message;
    int code;
    bool output_left, registered_left, error_file_left;
  };
  const files_case cases[] = {
      {"locator-3.1 clean run keeps its files", RUN_OK, 0, 0, 1, nullptr, 0, true, true, false},
      {"locator-3.2 errors without -e", RUN_ERRORS, 0, 0, 0, "E\n", 1, true, true, true},
      {"locator-3.3 errors with -e", RUN_ERRORS, 0, 0, 1, "E\n", 1, false, false, true},
      {"locator-3.4 fatal with -e", RUN_FATAL, 0, 0, 1, nullptr, 2, false, false, false},
      {"locator-3.5 warnings with -e", RUN_OK, 1, 0, 1, "W\n", 0, true, true, true},
      {"locator-3.6 warnings, -WAE and -e", RUN_OK, 1, 1, 1, "W\n", 1, false, false, true},
  };
  for (const files_case &c : cases) {
    EXPECT_EXIT(exit_run(c.status, c.warnings, c.wae, c.minus_e, c.message),
                ::testing::ExitedWithCode(c.code), "")
        << c.id;
    EXPECT_EQ(exists(output), c.output_left) << c.id;
    EXPECT_EQ(exists(registered), c.registered_left) << c.id;
    EXPECT_EQ(exists(dir + "/a.elc"), c.error_file_left) << c.id;
    EXPECT_FALSE(temp_files()) << c.id;  // temporary files never survive
    unlink(output.c_str());
    unlink(registered.c_str());
    unlink((dir + "/a.elc").c_str());
  }
}

TEST_F(ExitFiles, RemovalIsAnnouncedWithVerbose) {
  auto child = [&] {
    startup_set_prog_name("qaven");
    msg.verbose_level = 1;
    exit_run(RUN_ERRORS, 0, 0, 1, "E\n");
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(1), "");
  std::string text = "qaven V005 (1): Removing file " + output;
  text.resize(74, ' ');
  std::ifstream f(dir + "/a.elc");
  std::string contents((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "E\n" + text + "\n");
  EXPECT_FALSE(exists(output));
}

TEST_F(ExitFiles, FailedCheckStillRemovesTemporaryFiles) {
  auto child = [&] {
    startup_init();
    FILE *t = ofile_open_temp("qd", nullptr);
    fputs("tmp", t);
    FILE *chip = ofile_open(registered.c_str(), "w");
    fputs("S0", chip);
    check_failed("block != NULL", "mmi", 7);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(3),
              "Assertion failed: block != NULL, file mmi, line 7");
  EXPECT_FALSE(temp_files());
  EXPECT_TRUE(exists(registered));  // only temporary files go
}

TEST_F(ExitFiles, LostStandardOutputIsAnErroneousResultForMinusE) {
  auto child = [&] {
    if (!freopen("/dev/full", "w", stdout)) _exit(9);
    puts("// Suggested software part:");
    exit_run(RUN_OK, 0, 0, 1, nullptr);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(2), "^Error writing file stdout \n$");
  EXPECT_FALSE(exists(output));
  EXPECT_FALSE(exists(registered));
}

TEST_F(ExitFiles, WriteErrorOnTheOutputIsFatal) {
  auto child = [&] {
    run_exit.msg_stream = stdout;
    options.out_name = strdup("full.abs");
    run.out_stream = fopen("/dev/full", "wb");
    fputs("data", run.out_stream);
    run_exit.run_status = RUN_OK;
    locator_exit();
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(2), "");
}

// An interrupt outside a blocking read is only recorded; the next safe point
// takes the abort path: newline, V003, abort status, temporary files removed.
TEST_F(ExitFiles, SignalWaitsForTheNextSafePoint) {  // locator-4.1
  auto child = [&] {
    startup_set_prog_name("qaven");
    startup_init();
    run_exit.msg_stream = stderr;
    FILE *t = ofile_open_temp("qd", nullptr);
    fputs("tmp", t);
    raise(SIGINT);                       // the handler returns: the work goes on
    if (interrupt.interrupt_pending != SIGINT) _exit(9);
    fputs("after the signal\n", stderr);
    interrupt_poll();
    _exit(8);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(2),
              "^after the signal\nqaven V003 \\(0\\): Abort ! *\n$");
  EXPECT_FALSE(temp_files());
}

// A signal recorded just before a blocking read of standard input begins is
// acted on there, before the read can block.
TEST_F(ExitFiles, PendingSignalEndsTheRunBeforeABlockingRead) {  // locator-4.2
  auto child = [&] {
    startup_set_prog_name("qaven");
    startup_init();
    run_exit.msg_stream = stderr;
    raise(SIGTERM);
    interrupt_blocking_begin();
    _exit(8);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(2), "^qaven V003 \\(0\\): Abort ! *\n$");
}

// A signal that comes after the last safe point, in a run that then stops
// after errors or with a fatal message, still ends it as an abort: the
// newline and V003 come first, the exit code is the abort's, and -e
// removes the run's files. A fatal message met while the stop is pending
// is taken for the call the signal cut short: the abort replaces it.
TEST_F(ExitFiles, SignalMetOnTheWayOutIsAnAbort) {  // locator-4.3
  struct way_out {
    const char *id;
    void (*leave)();
  };
  const way_out ways[] = {
      {"errors at a check point", [] {
         run_exit.error_count = 1;
         run_exit.run_status = RUN_ERRORS;
         locator_exit();
       }},
      {"a fatal message", [] { msg_print(MSG_F401, "m.out"); }},
  };
  std::string abort_line = "qaven V003 (0): Abort !";
  abort_line.resize(74, ' ');
  const std::string printed = dir + "/printed";
  for (const way_out &w : ways) {
    auto child = [&] {
      if (!freopen(printed.c_str(), "w", stdout)) _exit(9);
      startup_set_prog_name("qaven");
      startup_init();
      run_exit.msg_stream = stdout;
      options.out_name = strdup(output.c_str());
      run.out_stream = fopen(options.out_name, "wb");
      fputs("data", run.out_stream);
      FILE *t = ofile_open_temp("qd", nullptr);
      fputs("tmp", t);
      options.remove_on_error = 1;
      raise(SIGTERM);                    // recorded only: no safe point follows
      w.leave();
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(2), "") << w.id;
    std::ifstream f(printed);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "\n" + abort_line + "\n") << w.id;
    EXPECT_FALSE(exists(output)) << w.id;
    EXPECT_FALSE(temp_files()) << w.id;
  }
}

}  // namespace
