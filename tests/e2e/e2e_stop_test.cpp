// Interrupt and termination where a run once missed them, through the binary
// on the inputs of tests/fixtures/hostile:
//   stop-1.*: a run that stops after pass 1 with errors, signalled at its
//             last safe point: the errors, then the abort; -e removes the map
//   stop-2.*: the output a FIFO that nobody opens: signalled while the
//             program waits in the open
//   stop-3.*: the output a FIFO that nobody reads: signalled while the
//             program waits in a write, at the end of the run and in pass 2
// Every run ends with a newline, V003 "Abort !", exit code 2 and no
// temporary file left. A run that does not end is killed after 20 s.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/hostile_fixtures.h"

using e2e::line74;

namespace {

using strings = std::vector<std::string>;

const int signals[] = {SIGTERM, SIGINT};

std::string abort_lines(const std::string &file) {
  return "\n" + line74("qaven V003 (0)" + (file.empty() ? "" : " " + file) + ": Abort !");
}

// True when the process sleeps in the system call `call`, as /proc tells:
// its syscall file, or where the kernel does not show that, its wait channel.
bool sleeps_in(pid_t pid, long call, const strings &wait_channels) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string stat = e2e::read_file(proc + "/stat");
  size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S') return false;
  std::string syscall_text = e2e::read_file(proc + "/syscall");
  if (!syscall_text.empty() && isdigit(static_cast<unsigned char>(syscall_text[0])))
    return std::stol(syscall_text) == call;
  std::string channel = e2e::read_file(proc + "/wchan");
  for (const std::string &w : wait_channels)
    if (channel == w) return true;
  return false;
}

// Waits until pid sleeps in the call; false when it ends first or 20 s pass.
bool wait_until_blocked(pid_t pid, long call, const strings &wait_channels) {
  for (int i = 0; i < 2000; i++) {
    if (e2e::has_ended(pid)) return false;
    if (sleeps_in(pid, call, wait_channels)) return true;
    usleep(10000);
  }
  return false;
}

// Sends sig once the program is blocked in the call, then waits for its end.
struct signal_when_blocked {
  long call;
  strings wait_channels;
  int sig;
  bool blocked = false, ended = false;
  void operator()(pid_t pid) {
    blocked = wait_until_blocked(pid, call, wait_channels);
    if (blocked) kill(pid, sig);
    ended = e2e::ends_within(pid, 20);
  }
};

bool is_fifo(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(E2eStop, SignalAfterTheErrorsOfPassOneIsAnAbort) {  // stop-1.1
  E2E_NEEDS_TEST_HOOKS();
  hostile::run_folder r({"big.dsc", "ext50k.out.gz"}, {"-dbig.dsc", "ext50k.out", "-M", "-e"});
  // The module refers to the externals e0 to e49999 and defines none.
  std::string errors = line74("qaven E238 (0) ext50k.out: Found unresolved external(s):");
  for (int i = 0; i < 50000; i++) errors += std::string(12, ' ') + "e" + std::to_string(i) + "\n";
  // The run without a signal, which tells how many safe points it meets.
  e2e::run_spec counting = r.spec;
  counting.env.push_back("QAVEN_TEST_COUNT_POLLS=1");
  e2e::run_result clean = e2e::run(counting, r.dir.path);
  EXPECT_EQ(clean.out, errors);
  EXPECT_EQ(clean.exit_code, 1);
  long long polls = 0;
  ASSERT_EQ(sscanf(clean.err.c_str(), "qaven test: %lld safe points", &polls), 1) << clean.err;
  // Termination at the last of them: every error is printed by then.
  r.spec.env.push_back("QAVEN_TEST_SIGNAL_AT_POLL=" + std::to_string(polls) + "," + std::to_string(SIGTERM));
  e2e::run_result res = e2e::run(r.spec, r.dir.path);
  EXPECT_EQ(res.out, errors + abort_lines("ext50k.out"));
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(res.exit_code, 2);
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.map"))) << "-e removes the map";
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs")));
  EXPECT_EQ(r.temporaries(), strings{});
}

const std::string w108_m012 = line74("qaven W108 (6) m012.out: Object name (m.out) differs from filename");

TEST(E2eStop, SignalWhileTheOutputFifoWaitsForAReader) {  // stop-2.1
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    hostile::run_folder r({"t.dsc", "m012.out"}, {"-dt.dsc", "m012.out", "-o", "fifo"});
    ASSERT_EQ(mkfifo(r.dir.at("fifo").c_str(), 0644), 0);
    signal_when_blocked when{SYS_openat, {"wait_for_partner", "fifo_open"}, sig};
    r.spec.while_running = [&](pid_t pid) { when(pid); };
    e2e::run_result res = e2e::run(r.spec, r.dir.path);
    EXPECT_TRUE(when.blocked) << "never waited in the open";
    EXPECT_TRUE(when.ended) << "did not end after the signal";
    // The output is opened at the end of pass 1, the module still current.
    EXPECT_EQ(res.out, w108_m012 + abort_lines("m012.out"));
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.exit_code, 2);
    EXPECT_TRUE(is_fifo(r.dir.at("fifo"))) << "the FIFO stays what it was";
    EXPECT_EQ(r.temporaries(), strings{});
  }
}

struct write_case {
  const char *what;
  strings fixtures, args;
  std::string before_abort;   // the messages printed before the signal
  std::string current_file;   // named by V003
};

TEST(E2eStop, SignalWhileAWriteToTheOutputFifoWaits) {  // stop-3.1
  const write_case cases[] = {
      // 577 bytes of IEEE 695: the first write is the exit routine's flush
      {"at the end of the run", {"t.dsc", "m012.out"}, {"-dt.dsc", "m012.out", "-o", "fifo"}, w108_m012, ""},
      // megabytes of S records: the writes begin in pass 2
      {"in pass 2",
       {"big.dsc", "sect20k-data.out.gz"},
       {"-dbig.dsc", "sect20k-data.out", "-f2", "-o", "fifo"},
       line74("qaven W108 (6) sect20k-data.out: Object name (sect20k_data.out) differs") +
           std::string(12, ' ') + "from filename\n",
       "sect20k-data.out"},
  };
  for (const write_case &c : cases) {
    for (int sig : signals) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(sig));
      hostile::run_folder r(c.fixtures, c.args);
      ASSERT_EQ(mkfifo(r.dir.at("fifo").c_str(), 0644), 0);
      // The test holds both ends and fills the FIFO: the program's open
      // goes through, and its first write waits.
      int fifo = open(r.dir.at("fifo").c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(fifo, 0);
      const std::string block(4096, 'x');
      while (write(fifo, block.data(), block.size()) > 0) {
      }
      signal_when_blocked when{SYS_write, {"pipe_write"}, sig};
      r.spec.while_running = [&](pid_t pid) { when(pid); };
      e2e::run_result res = e2e::run(r.spec, r.dir.path);
      close(fifo);
      EXPECT_TRUE(when.blocked) << "never waited in a write";
      EXPECT_TRUE(when.ended) << "did not end after the signal";
      EXPECT_EQ(res.out, c.before_abort + abort_lines(c.current_file));
      EXPECT_EQ(res.err, "");
      EXPECT_EQ(res.exit_code, 2);
      EXPECT_EQ(r.temporaries(), strings{}) << "the data part's temporary file is removed";
    }
  }
}

}  // namespace
