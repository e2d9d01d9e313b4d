// Runs of the binary and the tests' scratch folders.
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/msg_lines.h"

namespace e2e {

namespace fs = std::filesystem;

// The whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Creates or truncates the file and writes the text unchanged in binary mode.
void write_file(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error on opening or stepping ends the loop quietly, leaving the names gathered so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

scratch_dir::scratch_dir() {
  // mkdtemp fills in the XXXXXX in place, so the template has to be a writable array, not a
  // literal.
  char tmpl[] = "/tmp/qaven_e2e_XXXXXX";
  const char *made = mkdtemp(tmpl);
  if (!made) ADD_FAILURE() << "no scratch folder: " << strerror(errno);
  // After a failure the path names a folder that cannot exist, which the destructor's prefix check
  // then leaves alone.
  path = made ? made : "/nonexistent";
}

// Folders a test closed to their owner open again, so that what is in them
// can go; symbolic links are not followed.
static void open_folders(const fs::path &dir) {
  std::error_code ec;
  // Owner rights go back on first, so the folder can be listed before the walk goes down into it.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) open_folders(it->path());
}

scratch_dir::~scratch_dir() {
  // Only folders made by the constructor's template are removed.
  if (path.rfind("/tmp/qaven_e2e_", 0) != 0) return;
  open_folders(path);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) ADD_FAILURE() << "scratch folder " << path << " not removed: " << ec.message();
}

bool read_until(int fd, std::string &text, const std::string &marker) {
  char buffer[4096];
  // An empty marker never matches, so the loop runs until end of file or an error and then returns
  // false; a marker already in text returns true without reading.
  while (marker.empty() || text.find(marker) == std::string::npos) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is tried again, not taken as the end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool release_run() {
  const char *release = getenv("QAVEN_E2E_BINARY");
  return release && *release;
}

// QAVEN_BINARY is the test build's program path, fixed when the tests are compiled.
const char *binary() { return release_run() ? getenv("QAVEN_E2E_BINARY") : QAVEN_BINARY; }

// The environment of a run: the variables the run asks for, with the
// sanitizers' settings passed through, leak detection included.
static std::vector<std::string> run_environment(const run_spec &spec) {
  std::vector<std::string> env = spec.env;
  std::string asan_options = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  // The limit is converted from bytes to megabytes: 268435456 >> 20 gives hard_rss_limit_mb=256.
  // Under AddressSanitizer the child then sets no RLIMIT_AS.
  if (address_sanitizer && spec.memory_limit >= 0)
    asan_options += (asan_options.empty() ? "" : ":") + std::string("hard_rss_limit_mb=") +
                    std::to_string(spec.memory_limit >> 20);
  if (!asan_options.empty()) env.push_back("ASAN_OPTIONS=" + asan_options);
  if (const char *ubsan = getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
  return env;
}

// The pointers point into the strings, so texts must outlive the array and stay unchanged; the
// trailing null ends the list for exec.
static std::vector<char *> pointers_to(std::vector<std::string> &texts) {
  std::vector<char *> p;
  for (auto &t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

static void close_pair(int fds[2]) {
  for (int i = 0; i < 2; i++)
    if (fds[i] >= 0) close(fds[i]);
}

// The child's side of run: its files, signals and limits, then the program.
[[noreturn]] static void start_child(const run_spec &spec, const std::string &cwd, int in_pipe[2], int out_pipe[2],
                                     char **argv, char **envp) {
  const bool watch = spec.send_signal != 0;
  std::string stdout_target = spec.stdout_path.empty() ? cwd + "/.stdout" : spec.stdout_path;
  std::string err_path = cwd + "/.stderr";
  if (chdir(cwd.c_str()) != 0) _exit(127);
  // While watching, standard output is the pipe's write end; otherwise it is the capture file.
  int out = watch ? out_pipe[1] : open(stdout_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0) _exit(127);
  dup2(in_pipe[0], 0);
  dup2(out, 1);
  dup2(err, 2);
  // Once duplicated onto 0 and 1, the pipe ends are closed, so the parent's reads see end of file
  // when the program exits.
  close_pair(in_pipe);
  if (watch) close_pair(out_pipe);
  // A signal ignored in the test process would stay ignored across exec; these two are put back to
  // their defaults.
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
  // Dropping both from the bounding set makes permission bits bind a root run; a failed drop exits
  // with 126.
  if (spec.keep_permissions && geteuid() == 0 &&
      (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE) != 0 || prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH) != 0))
    _exit(126);
  if (spec.program.empty())
    execve(binary(), argv, envp);
  else
    execvpe(spec.program.c_str(), argv, envp);
  // Reached only when exec fails.
  _exit(127);
}

run_result run(const run_spec &spec, const std::string &cwd) {
  std::string out_path = cwd + "/.stdout", err_path = cwd + "/.stderr";
  const bool watch = spec.send_signal != 0;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0 || (watch && pipe(out_pipe) != 0)) {
    ADD_FAILURE() << "no pipe for the run: " << strerror(errno);
    close_pair(in_pipe);
    return {};
  }
  std::vector<std::string> argv_text = {spec.argv0};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env = run_environment(spec);
  // Argument and environment arrays are built before fork, so the child uses only prepared memory.
  std::vector<char *> argv = pointers_to(argv_text), envp = pointers_to(env);

  pid_t pid = fork();
  if (pid == 0) start_child(spec, cwd, in_pipe, out_pipe, argv.data(), envp.data());
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << strerror(errno);
    close_pair(in_pipe);
    close_pair(out_pipe);
    return {};
  }
  close(in_pipe[0]);
  if (watch) close(out_pipe[1]);
  // Writing to a program that closed its input then fails with an error and does not kill the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  if (!spec.input.empty()) {
    ssize_t n = write(in_pipe[1], spec.input.data(), spec.input.size());
    (void)n;
  }
  // Closing the write end gives the program end of file on its input.
  if (!spec.keep_input_open) close(in_pipe[1]);
  if (spec.while_running) spec.while_running(pid);
  std::string watched;
  // The signal is sent only when the marker shows up; output that ends first sends nothing.
  if (watch && read_until(out_pipe[0], watched, spec.wait_for)) kill(pid, spec.send_signal);
  if (spec.keep_input_open) close(in_pipe[1]);
  if (watch) {
    // The rest is drained until end of file, so the program never blocks on a full pipe.
    read_until(out_pipe[0], watched, "");
    close(out_pipe[0]);
  }
  int status = 0;
  // Stops are reported only when when_stopped is set; each stop runs it and resumes the program,
  // and the loop ends at exit or death.
  while (waitpid(pid, &status, spec.when_stopped ? WUNTRACED : 0) == pid && WIFSTOPPED(status)) {
    spec.when_stopped();
    kill(pid, SIGCONT);
  }
  run_result r;
  // A run killed by a signal keeps exit_code -1 and reports term_signal instead.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
  // With stdout_path set the output went to that file, so out stays empty.
  r.out = watch ? watched : spec.stdout_path.empty() ? read_file(out_path) : "";
  r.err = read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return r;
}

bool gunzip(const std::string &from, const std::string &to) {
  run_spec spec;
  spec.program = spec.argv0 = "gzip";
  spec.args = {"-dc", from};
  // gzip gets only PATH, falling back to /usr/bin:/bin when the test process has none.
  spec.env = {"PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  spec.stdout_path = to;
  std::string folder = fs::path(to).parent_path();
  run_result r = run(spec, folder);
  EXPECT_EQ(r.exit_code, 0) << "gzip -dc " << from << ": " << r.err;
  return r.exit_code == 0;
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the ended child unreaped for run; with WNOHANG and no change si_pid stays 0,
  // and a failing waitid also counts as ended.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

bool ends_within(pid_t pid, int seconds) {
  // Polls every 10 ms, 100 times a second: 2 seconds gives 200 checks.
  for (int i = 0; i < seconds * 100; i++) {
    if (has_ended(pid)) return true;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  return false;
}

std::string line74(const std::string &text) {
  std::string s = text;
  // Longer texts are kept whole; "abc" gets 71 blanks.
  if (s.size() < 74) s.resize(74, ' ');
  return s + "\n";
}

// Continuation lines start with twelve blanks, the indent passed here.
std::vector<std::string> message_lines(const std::string &out) { return msglines::joined(out, 12); }

const std::string &banner() {
  static const std::string text =
      "KORVANE TriCore locator          v?.?r0 Build 067\n"
      "Copyright the qaven developers   \n";
  return text;
}

}  // namespace e2e
