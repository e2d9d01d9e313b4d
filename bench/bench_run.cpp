// Child runs of the benchmark: fork, exec, then a wait on the child's pidfd
// with a deadline, so a run over its bound is stopped at the bound without
// signal handlers or polling; wait4 reaps it with its resource usage.
#include "bench_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace {

using steady = std::chrono::steady_clock;

[[noreturn]] void exec_child(const std::vector<std::string> &argv, const std::string &dir, const std::string &log) {
  if (chdir(dir.c_str()) != 0) _exit(127);
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  setenv("COPYRIGHT", "KORVANE", 1);
  execvp(args[0], args.data());
  _exit(127);
}

// Waits until the child ends or the deadline passes; true when it passed.
// Without a pidfd (a kernel before 5.3) the child runs unbounded.
bool past_deadline(pid_t pid, steady::time_point deadline) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  bool passed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
    const int n = poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (n > 0 || (n < 0 && errno != EINTR)) break;
    if (n == 0) {
      passed = true;
      break;
    }
  }
  close(fd);
  return passed;
}

}  // namespace

bool bench_run_once(const std::vector<std::string> &argv, const std::string &dir, const std::string &log,
                    double bound, bench_run &r) {
  r = bench_run{};
  const auto begin = steady::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) exec_child(argv, dir, log);
  const auto deadline = begin + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(bound));
  if (bound > 0 && past_deadline(pid, deadline)) {
    kill(pid, SIGKILL);
    r.over_bound = true;
  }
  struct rusage usage {};
  if (wait4(pid, &r.status, 0, &usage) != pid) return false;
  r.seconds = std::chrono::duration<double>(steady::now() - begin).count();
  r.peak_kb = usage.ru_maxrss;
  return true;
}

std::string bench_first_line(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}
