// The exit routine and the abort path.
//   exit-2.*: exit codes of every outcome
//   exit-3.*: the exit routine's files: write checks, -e removal, the error file
//   exit-4.*: a signal waits for the next safe point; one met after the
//             last safe point still ends the run as an abort
//   exit-5.*: fatal messages while the exit routine runs and while a stop is pending
#include "run/run_exit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/opt.h"
#include "driver/run_reset.h"
#include "driver/startup.h"
#include "driver/target.h"
#include "e2e/harness.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/scratch_messages.h"
#include "run/tgt.h"
#include "support/check.h"
#include "support/interrupt.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The options of a run as the option reader takes them (words as heap
// copies: it lower-cases and joins them in place), after the TriCore
// set-up (its -WAE); messages and the proposal on standard output, as main
// leaves them.
void read_options(const std::vector<std::string> &words) {
  run_exit_set_streams(stdout, stdout);
  target_desc_new();
  target_init();
  std::vector<char *> list;
  list.push_back(strdup("qaven"));
  for (const std::string &w : words) list.push_back(strdup(w.c_str()));
  list.push_back(nullptr);
  opt_parse_args(static_cast<int>(list.size()) - 1, list.data());
  for (char *w : list) free(w);   // the settings hold copies
}

class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override { run_reset(); }
  void TearDown() override { run_reset(); }
};

// Runs locator_exit in a child with the given outcome.
void exit_with(int32_t status, int32_t warnings, int wae) {
  read_options(wae ? std::vector<std::string>{"-WAE"} : std::vector<std::string>{});
  run_exit.run_status = status;
  run_exit.warning_count = warnings;
  locator_exit();
}

TEST_F(ExitTest, ExitCodes) {
  struct code_case {
    const char *id;
    int32_t status, warnings;
    int wae, code;
  };
  const code_case cases[] = {
      {"exit-2.1 clean", RUN_OK, 0, 0, 0},
      {"exit-2.2 warnings only", RUN_OK, 2, 0, 0},
      {"exit-2.3 warnings with -WAE", RUN_OK, 1, 1, 1},
      {"exit-2.4 -WAE without warnings", RUN_OK, 0, 1, 0},
      {"exit-2.5 errors", RUN_ERRORS, 0, 0, 1},
      {"exit-2.6 fatal", RUN_FATAL, 3, 1, 2},
      {"exit-2.7 abort", RUN_ABORT, 1, 1, 2},
      {"exit-2.8 unknown status", 7, 0, 0, 2},
  };
  for (const code_case &c : cases)
    EXPECT_EXIT(exit_with(c.status, c.warnings, c.wae), ::testing::ExitedWithCode(c.code), "")
        << c.id;
}

TEST_F(ExitTest, CheckWriteError) {
  testing::internal::CaptureStdout();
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
}

// A run's files in a scratch directory: the output, one registered file,
// one temporary file, and an error file.
class ExitFiles : public ExitTest {
 protected:
  e2e::scratch_dir scratch;
  std::string dir = scratch.path, output, registered, temp;
  void SetUp() override {
    ExitTest::SetUp();
    output = dir + "/a.abs";
    registered = dir + "/chip.sre";
    setenv("TMPDIR", dir.c_str(), 1);
  }

  // The output and the options -o, -e and -e of a run; messages go to the
  // error file (dir/a.elc) when err is set.
  void open_run(std::vector<std::string> words, int minus_e, bool err) {
    words.push_back("-o" + output);
    if (minus_e) words.push_back("-e");
    if (err) words.push_back("-err");
    read_options(words);
    run_set_out_stream(fopen(output.c_str(), "wb"));
    fputs("data", run.out_stream);
  }

  // In the child: opens the files, sets the outcome and runs locator_exit.
  void exit_run(int status, int warnings, int wae, int minus_e, const char *message,
                const std::vector<std::string> &words = {}) {
    std::vector<std::string> all = words;
    if (wae) all.push_back("-WAE");
    open_run(all, minus_e, true);
    FILE *chip = ofile_open(registered.c_str(), "w");
    fputs("S0", chip);
    char *temp_name = nullptr;
    FILE *t = ofile_open_temp("qd", &temp_name);
    fputs("tmp", t);
    if (message) fputs(message, run_exit.msg_stream);
    run_exit.run_status = status;
    run_exit.warning_count = warnings;
    locator_exit();
  }

  // Whether a temporary file is in the folder.
  bool temp_files() const {
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".tld") return true;
    return false;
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
      {"exit-3.1 clean run keeps its files", RUN_OK, 0, 0, 1, nullptr, 0, true, true, false},
      {"exit-3.2 errors without -e", RUN_ERRORS, 0, 0, 0, "E\n", 1, true, true, true},
      {"exit-3.3 errors with -e", RUN_ERRORS, 0, 0, 1, "E\n", 1, false, false, true},
      {"exit-3.4 fatal with -e", RUN_FATAL, 0, 0, 1, nullptr, 2, false, false, false},
      {"exit-3.5 warnings with -e", RUN_OK, 1, 0, 1, "W\n", 0, true, true, true},
      {"exit-3.6 warnings, -WAE and -e", RUN_OK, 1, 1, 1, "W\n", 1, false, false, true},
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
    exit_run(RUN_ERRORS, 0, 0, 1, "E\n", {"-v"});
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(1), "");
  // -v also reports the format and the warning level as the options are read
  auto line = [](std::string text) {
    text.resize(74, ' ');
    return text + "\n";
  };
  std::ifstream f(dir + "/a.elc");
  std::string contents((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, line("qaven V001 (1): Output format: IEEE 695") + line("qaven V004 (1): Warning level 8") +
                          "E\n" + line("qaven V005 (1): Removing file " + output));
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
    read_options({"-ofull.abs"});
    run_set_out_stream(fopen("/dev/full", "wb"));
    fputs("data", run.out_stream);
    locator_exit();
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(2), "");
}

// An interrupt outside a blocking read is only recorded; the next safe point
// takes the abort path: newline, V003, abort status, temporary files removed.
TEST_F(ExitFiles, SignalWaitsForTheNextSafePoint) {  // exit-4.1
  auto child = [&] {
    startup_set_prog_name("qaven");
    startup_init();
    run_exit_set_streams(stderr, stdout);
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
TEST_F(ExitFiles, PendingSignalEndsTheRunBeforeABlockingRead) {  // exit-4.2
  auto child = [&] {
    startup_set_prog_name("qaven");
    startup_init();
    run_exit_set_streams(stderr, stdout);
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
TEST_F(ExitFiles, SignalMetOnTheWayOutIsAnAbort) {  // exit-4.3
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
      open_run({}, 1, false);
      FILE *t = ofile_open_temp("qd", nullptr);
      fputs("tmp", t);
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

// Messages of the exit-5 cases go to a scratch stream.
class ExitMessages : public runtest::ScratchMessages {};

std::string blanks(size_t n) { return std::string(n, ' '); }

TEST_F(ExitMessages, FatalDuringExitRaisesTheStatusOnly) {
  run_exit.exit_running = 1;
  msg_print_in_exit(MSG_F421, "a.abs");
  EXPECT_EQ(run_exit.run_status, RUN_FATAL);
  EXPECT_EQ(printed(), "qaven F421 (0): Error writing file a.abs" + blanks(34) + "\n");
  run_exit.run_status = RUN_ABORT;
  msg_print_in_exit(MSG_F421, "a.abs");
  EXPECT_EQ(run_exit.run_status, RUN_ABORT);
  msg_print(MSG_E207, "x");
  EXPECT_EQ(run_exit.run_status, RUN_ABORT);
}

TEST_F(ExitMessages, FatalEndsTheRun) {
  EXPECT_EXIT(msg_print(MSG_F411), ::testing::ExitedWithCode(2), "");
  // outside the exit routine the returning form ends the run too
  EXPECT_EXIT(msg_print_in_exit(MSG_F421, "a.abs"), ::testing::ExitedWithCode(2), "");
  // inside it, the ending form ends the process with the status's code
  run_exit.exit_running = 1;
  EXPECT_EXIT(msg_print(MSG_F411), ::testing::ExitedWithCode(2), "");
}

// A fatal message met while a stop is pending is taken for the call the
// signal cut short: the run ends as the abort, without the fatal line. Once
// the exit routine runs, the stop is already counted and the fatal line is
// printed as usual.
TEST_F(ExitMessages, FatalWhileAStopIsPendingGivesWayToTheAbort) {
  struct pending_case {
    const char *id;
    int in_exit;
    const char *want;   // standard error, the message stream here
  };
  const pending_case cases[] = {
      {"during the run", 0, "^qaven V003 \\(0\\): Abort ! {51}\n$"},
      {"in the exit routine", 1, "^qaven F401 \\(0\\): Cannot open m\\.out {41}\n$"},
  };
  for (const pending_case &c : cases) {
    auto child = [&] {
      run_exit_set_streams(stderr, stdout);
      run_exit.exit_running = c.in_exit;
      interrupt_request(SIGTERM);
      msg_print(MSG_F401, "m.out");
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(2), c.want) << c.id;
  }
}

}  // namespace
