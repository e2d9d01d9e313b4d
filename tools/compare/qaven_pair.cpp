// A stand-in `qaven` that runs two qaven programs on one invocation and
// reports where they differ, for comparing a program before and after a
// change on every end-to-end run of the tests.
//
// It runs NEW in the working folder with the invocation's own standard
// streams, name (argv[0]), arguments, environment and limits, passing on
// the signals it receives (in order with the end of its standard input),
// and ends as NEW ended: the tests see NEW alone. When NEW was not
// signalled, it then runs OLD the same way in a copy of the working folder
// taken before NEW ran (arguments naming the folder by its absolute path
// name the copy), with a copy of the standard input NEW read and a device
// where NEW's standard output or error was one, and compares exit status,
// standard output and error (when they were files) and every file of the
// two folders with tools/compare/outcmp.py.
// Differences are appended to LOG, with one "RUN" line per invocation
// compared and one "SKIP" line per invocation that could not be.
//
// The settings come from the file "pair.conf" beside this program (the
// tests hand the program an environment of their own), one NAME=value a
// line: OLD, NEW (the two programs), LOG, OUTCMP (outcmp.py) and PYTHON.
// tools/pair_setup.sh builds the program and writes the file; see there
// how to run the tests' "Release." runs through it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int forwarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

// The signal mask the programs start with: this process blocks the
// signals it passes on and SIGCHLD, and takes them from a signalfd.
sigset_t start_mask;
// The invocation's SIGXFSZ disposition, given back to the programs: this
// process ignores it, so that a file size limit meant for the programs
// makes the copy fail rather than end the run.
struct sigaction file_size_action;

std::map<std::string, std::string> read_conf() {
  std::map<std::string, std::string> conf;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return conf;
  self[n] = '\0';
  std::ifstream f(fs::path(self).parent_path() / "pair.conf");
  for (std::string line; std::getline(f, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return conf;
}

void append_log(const std::string &log, const std::string &text) {
  int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  ssize_t n = write(fd, text.data(), text.size());  // one write: parallel runs do not mix
  (void)n;
  close(fd);
}

bool write_all(int fd, const std::string &text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Runs NEW (pid) to its end: passes standard input on to `to`, keeping a
// copy in `input`, and the signals of sfd on to NEW. A signal sent before
// standard input was closed reaches NEW before the end of its input does,
// as it would have without this process between. Gives NEW's wait status;
// `signalled` is the last signal passed on, 0 for none.
int run_new(pid_t pid, int to, int sfd, std::string &input, int &signalled) {
  bool reading = true, open_to = true;
  char buffer[4096];
  auto pass_signals = [&] {
    signalfd_siginfo info;
    while (read(sfd, &info, sizeof info) == sizeof info)
      if (info.ssi_signo != SIGCHLD) {
        signalled = static_cast<int>(info.ssi_signo);
        kill(pid, signalled);
      }
  };
  for (;;) {
    pass_signals();
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (reading) close(to);
      return status;
    }
    pollfd fds[2] = {{sfd, POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, reading ? 2 : 1, -1) < 0 || !reading || fds[1].revents == 0) continue;
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      input.append(buffer, static_cast<size_t>(n));
      if (open_to) open_to = write_all(to, std::string(buffer, static_cast<size_t>(n)));
      continue;
    }
    pass_signals();  // the end of the input comes after any signal sent before it
    close(to);
    reading = false;
  }
}

std::string read_all(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Starts program as argv[0] = name with stdin from `in`; stdout and stderr
// are `out` and `err` (-1: inherited). Gives the child's pid.
pid_t start(const std::string &program, std::vector<std::string> argv, const std::string &cwd, int in, int out,
            int err) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  sigaction(SIGXFSZ, &file_size_action, nullptr);
  sigprocmask(SIG_SETMASK, &start_mask, nullptr);
  if (chdir(cwd.c_str()) != 0) _exit(127);
  dup2(in, 0);
  if (out >= 0) dup2(out, 1);
  if (err >= 0) dup2(err, 2);
  close_range(3, ~0U, 0);  // a pipe's write end left open would keep its reader waiting
  std::vector<char *> args;
  for (std::string &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  execve(program.c_str(), args.data(), environ);
  _exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string status_text(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status)) + "\n";
  return "exit " + std::to_string(WEXITSTATUS(status)) + "\n";
}

// Ends this process as the child ended.
[[noreturn]] void end_as(int status) {
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    sigprocmask(SIG_SETMASK, &start_mask, nullptr);
    raise(WTERMSIG(status));
    _exit(128 + WTERMSIG(status));  // the signal was blocked when the run began
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// The contents of an inherited standard stream when it is a regular file
// (as the tests capture them); false: not compared.
bool stream_file(int fd, std::string &text) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  text = read_all("/proc/self/fd/" + std::to_string(fd));
  return true;
}

// OLD's standard stream for NEW's stream fd: the same device when NEW's is a
// device (a test may point it at /dev/full), else the file `path`.
int old_stream(int fd, const std::string &path) {
  struct stat st;
  char device[PATH_MAX];
  ssize_t n = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)
                  ? readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), device, sizeof device - 1)
                  : -1;
  if (n <= 0) return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  device[n] = '\0';
  return open(device, O_WRONLY);
}

}  // namespace

int main(int argc, char **argv) {
  std::map<std::string, std::string> conf = read_conf();
  const std::string old_program = conf["OLD"], new_program = conf["NEW"], log = conf["LOG"];
  if (old_program.empty() || new_program.empty() || log.empty()) {
    static const char text[] = "qaven_pair: pair.conf beside the program names no OLD, NEW and LOG\n";
    write_all(2, text);
    return 127;
  }
  std::vector<std::string> args(argv, argv + argc);
  std::string label;
  for (int i = 1; i < argc; i++) label += std::string(i > 1 ? " " : "") + argv[i];
  std::error_code ec;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &file_size_action);
  const std::string cwd = fs::current_path(ec).string();

  // The copy of the working folder for OLD, taken before NEW changes it.
  char scratch_template[] = "/tmp/qaven_pair_XXXXXX";
  const char *scratch = mkdtemp(scratch_template);
  std::string copy, why_not;
  if (scratch == nullptr) {
    why_not = "no scratch folder";
  } else {
    copy = std::string(scratch) + "/cwd";
    fs::copy(cwd, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) why_not = "cannot copy the working folder: " + ec.message();
  }

  sigset_t taken;
  sigemptyset(&taken);
  sigaddset(&taken, SIGCHLD);
  for (int sig : forwarded_signals) {
    struct sigaction old_action {};
    sigaction(sig, nullptr, &old_action);
    if (old_action.sa_handler != SIG_IGN) sigaddset(&taken, sig);  // an ignored one stays so, for the programs too
  }
  sigprocmask(SIG_BLOCK, &taken, &start_mask);
  const int sfd = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);

  int in_pipe[2];
  if (sfd < 0 || pipe(in_pipe) != 0) return 127;
  std::string input;
  int signalled = 0;
  pid_t new_pid = start(new_program, args, cwd, in_pipe[0], -1, -1);
  close(in_pipe[0]);
  const int new_status = run_new(new_pid, in_pipe[1], sfd, input, signalled);

  std::string new_out, new_err;
  const bool out_compared = stream_file(1, new_out), err_compared = stream_file(2, new_err);
  if (why_not.empty() && signalled != 0) why_not = "signal " + std::to_string(signalled) + " passed on";
  if (!why_not.empty()) {
    append_log(log, "SKIP " + cwd + ": " + label + ": " + why_not + "\n");
    if (scratch != nullptr) fs::remove_all(scratch, ec);
    end_as(new_status);
  }
  // The tests close standard input once written: the rest of it, if NEW did not wait for it.
  for (char buffer[4096];;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.append(buffer, static_cast<size_t>(n));
  }

  // OLD in the copy; an argument naming the working folder names the copy.
  std::vector<std::string> old_args = args;
  for (size_t i = 1; i < old_args.size(); i++)
    for (size_t at = 0; (at = old_args[i].find(cwd, at)) != std::string::npos; at += copy.size())
      old_args[i].replace(at, cwd.size(), copy);
  const std::string streams = std::string(scratch) + "/streams";
  fs::create_directories(streams + "/old", ec);
  fs::create_directories(streams + "/new", ec);
  int old_in[2];
  if (pipe(old_in) != 0) return 127;
  int out = old_stream(1, streams + "/old/stdout"), err = old_stream(2, streams + "/old/stderr");
  pid_t old_pid = start(old_program, old_args, copy, old_in[0], out, err);
  close(old_in[0]);
  close(out);
  close(err);
  std::thread feed([&] {
    write_all(old_in[1], input);
    close(old_in[1]);
  });
  const int old_status = wait_for(old_pid);
  feed.join();
  if (!out_compared) fs::remove(streams + "/old/stdout", ec);
  else write_text(streams + "/new/stdout", new_out);
  if (!err_compared) fs::remove(streams + "/old/stderr", ec);
  else write_text(streams + "/new/stderr", new_err);
  write_text(streams + "/old/status", status_text(old_status));
  write_text(streams + "/new/status", status_text(new_status));

  // The tests capture the streams in .stdout and .stderr of the working folder.
  std::vector<std::string> compare = {conf["PYTHON"].empty() ? "/usr/bin/python3" : conf["PYTHON"],
                                      conf["OUTCMP"], "--label", cwd + ": " + label, "--log", log,
                                      "--ignore", ".stdout", "--ignore", ".stderr", "--old-path", copy,
                                      "--new-path", cwd, streams + "/old", streams + "/new", copy, cwd};
  int null_fd = open("/dev/null", O_RDWR);
  const int compared = wait_for(start(compare[0], compare, cwd, null_fd, null_fd, null_fd));
  close(null_fd);
  if (!WIFEXITED(compared) || WEXITSTATUS(compared) > 1)
    append_log(log, "SKIP " + cwd + ": " + label + ": the comparison failed, " + status_text(compared));
  else
    append_log(log, "RUN " + cwd + ": " + label + (WEXITSTATUS(compared) == 0 ? ": same\n" : ": differs\n"));
  fs::remove_all(scratch, ec);
  end_as(new_status);
}
