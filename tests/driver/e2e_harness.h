#pragma once
// Runs the built qaven (the test build's, or the Release one) without a
// shell: argv, environment and standard input as given, standard output and
// standard error captured byte for byte.

#include <fcntl.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/msg_lines.h"

namespace e2e {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

struct run_spec {
  std::vector<std::string> args;        // after argv[0]
  std::vector<std::string> env;         // the whole environment, "NAME=value"
  std::string input;                    // standard input (closed after it)
  std::string argv0 = "qaven";          // the invocation name
  std::string stdout_path;              // empty: captured; else stdout goes to this file
  int ignore_signal = 0;                // a signal set to be ignored before exec
  int send_signal = 0;                  // sent once standard output holds wait_for
  std::string wait_for;                 // the marker that the program reads its input
  bool keep_input_open = false;         // stdin stays open until the signal was sent
  long long file_size_limit = -1;       // RLIMIT_FSIZE of the run in bytes; -1: none
  // The memory of the run in bytes, -1: none. It bounds the address space
  // (RLIMIT_AS), or under AddressSanitizer, whose shadow takes terabytes of
  // addresses, the resident size (hard_rss_limit_mb).
  long long memory_limit = -1;
  // Permission bits hold for root too: the run loses the capabilities that
  // override them (exit code 126 when it cannot).
  bool keep_permissions = false;
  // Called each time the program stops itself (SIGSTOP); it goes on afterwards.
  std::function<void()> when_stopped;
  // Called with the program's pid once its input is written; the run is
  // waited for when it returns.
  std::function<void(pid_t)> while_running;
};

struct run_result {
  int exit_code = -1;                   // -1: not a normal exit
  int term_signal = 0;
  std::string out, err;
};

inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A fresh empty directory, removed with everything in it by the destructor.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char tmpl[] = "/tmp/qaven_e2e_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~scratch_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string at(const std::string &name) const { return path + "/" + name; }
};

// Appends what fd delivers to text until text holds marker (empty: until
// the end); false when the writer closed it first.
inline bool read_until(int fd, std::string &text, const std::string &marker) {
  char buffer[4096];
  while (marker.empty() || text.find(marker) == std::string::npos) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// A test registered for the Release program: QAVEN_E2E_BINARY names it
// (see tests/CMakeLists.txt).
inline bool release_run() {
  const char *release = getenv("QAVEN_E2E_BINARY");
  return release && *release;
}

// The program the runs execute: the Release program, or the test build's.
inline const char *binary() { return release_run() ? getenv("QAVEN_E2E_BINARY") : QAVEN_BINARY; }

// A test that drives the test build's fault-injection hooks (the QAVEN_TEST_*
// environment variables) skips under the Release program, which has none.
#define E2E_NEEDS_TEST_HOOKS()                                                               \
  do {                                                                                       \
    if (e2e::release_run()) GTEST_SKIP() << "the Release program has no QAVEN_TEST_* hooks"; \
  } while (0)

// Runs binary() in directory cwd. With send_signal, standard output is a
// pipe read until it holds wait_for, which the program prints just before it
// blocks reading standard input; the signal is sent then. Once kill returns,
// the signal is pending (or, when ignored, discarded), so the program handles
// it before any read of its input can return: closing the input after it
// cannot win a race, and no wait of any length is needed.
inline run_result run(const run_spec &spec, const std::string &cwd) {
  std::string out_path = cwd + "/.stdout", err_path = cwd + "/.stderr";
  const bool watch = spec.send_signal != 0;
  int in_pipe[2], out_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0) return {};
  if (watch && pipe(out_pipe) != 0) return {};
  std::vector<std::string> argv_text = {spec.argv0};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char *> argv, envp;
  for (auto &a : argv_text) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // The sanitizers' settings pass through, leak detection included.
  std::vector<std::string> env = spec.env;
  std::string asan_options = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  if (address_sanitizer && spec.memory_limit >= 0)
    asan_options += (asan_options.empty() ? "" : ":") + std::string("hard_rss_limit_mb=") +
                    std::to_string(spec.memory_limit >> 20);
  if (!asan_options.empty()) env.push_back("ASAN_OPTIONS=" + asan_options);
  if (const char *ubsan = getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
  for (auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  std::string stdout_target = spec.stdout_path.empty() ? out_path : spec.stdout_path;
  const char *program = binary();

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int out = watch ? out_pipe[1] : open(stdout_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(127);
    dup2(in_pipe[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in_pipe[0]);
    close(in_pipe[1]);
    if (watch) {
      close(out_pipe[0]);
      close(out_pipe[1]);
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (spec.ignore_signal) signal(spec.ignore_signal, SIG_IGN);
    if (spec.file_size_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(spec.file_size_limit), static_cast<rlim_t>(spec.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (!address_sanitizer && spec.memory_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(spec.memory_limit), static_cast<rlim_t>(spec.memory_limit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (spec.keep_permissions && geteuid() == 0 &&
        (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE) != 0 || prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH) != 0))
      _exit(126);
    execve(program, argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  if (watch) close(out_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!spec.input.empty()) {
    ssize_t n = write(in_pipe[1], spec.input.data(), spec.input.size());
    (void)n;
  }
  if (!spec.keep_input_open) close(in_pipe[1]);
  if (spec.while_running) spec.while_running(pid);
  std::string watched;
  if (watch && read_until(out_pipe[0], watched, spec.wait_for)) kill(pid, spec.send_signal);
  if (spec.keep_input_open) close(in_pipe[1]);
  if (watch) {
    read_until(out_pipe[0], watched, "");
    close(out_pipe[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, spec.when_stopped ? WUNTRACED : 0) == pid && WIFSTOPPED(status)) {
    spec.when_stopped();
    kill(pid, SIGCONT);
  }
  run_result r;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
  r.out = watch ? watched : spec.stdout_path.empty() ? read_file(out_path) : "";
  r.err = read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return r;
}

// True once process pid has ended (it is not reaped: run still collects it).
inline bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Waits up to `seconds` for pid to end; when it does not, kills it (the run
// then reports SIGKILL) and returns false.
inline bool ends_within(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 100; i++) {
    if (has_ended(pid)) return true;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  return false;
}

// One message line as the printer lays it out: padded to 74 columns.
inline std::string line74(const std::string &text) {
  std::string s = text;
  if (s.size() < 74) s.resize(74, ' ');
  return s + "\n";
}

// The message lines of the binary's output, one line each: a line broken
// by the printer joined again (its rest starts with twelve blanks), the
// padding dropped.
inline std::vector<std::string> message_lines(const std::string &out) { return msglines::joined(out, 12); }

// The banner on standard error.
inline const std::string &banner() {
  static const std::string text =
      "KORVANE TriCore locator          v?.?r0 Build 067\n"
      "Copyright the qaven developers   \n";
  return text;
}

}  // namespace e2e
