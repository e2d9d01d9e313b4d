#pragma once
// Runs the built qaven (the test build's, or the Release one) without a
// shell: argv, environment and standard input as given, standard output and
// standard error captured byte for byte. Each test makes its own scratch
// folder, fresh and removed again in process.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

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
  std::string program;                  // empty: qaven; else a program found on PATH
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

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);

// The names in a folder, hidden ones too, sorted; none when it cannot be read.
std::vector<std::string> files_in(const std::string &dir);

// A fresh empty folder of a name no other test has, removed with everything
// in it (whatever permissions a test left on it) by the destructor.
struct scratch_dir {
  std::string path;
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
  std::string at(const std::string &name) const { return path + "/" + name; }
};

// Appends what fd delivers to text until text holds marker (empty: until
// the end); false when the writer closed it first.
bool read_until(int fd, std::string &text, const std::string &marker);

// A test registered for the Release program: QAVEN_E2E_BINARY names it
// (see tests/CMakeLists.txt).
bool release_run();

// The program the runs execute: the Release program, or the test build's.
const char *binary();

// A test that drives the test build's fault-injection hooks (the QAVEN_TEST_*
// environment variables) skips under the Release program, which has none.
#define E2E_NEEDS_TEST_HOOKS()                                                               \
  do {                                                                                       \
    if (e2e::release_run()) GTEST_SKIP() << "the Release program has no QAVEN_TEST_* hooks"; \
  } while (0)

// Runs binary() (or spec.program) in directory cwd. With send_signal,
// standard output is a pipe read until it holds wait_for, which the program
// prints just before it blocks reading standard input; the signal is sent
// then. Once kill returns, the signal is pending (or, when ignored,
// discarded), so the program handles it before any read of its input can
// return: closing the input after it cannot win a race, and no wait of any
// length is needed. A failed fork fails the test and returns no exit code.
run_result run(const run_spec &spec, const std::string &cwd);

// Unpacks the gzip file `from` into `to`; false (with a test failure) when
// it cannot.
bool gunzip(const std::string &from, const std::string &to);

// True once process pid has ended (it is not reaped: run still collects it).
bool has_ended(pid_t pid);

// Waits up to `seconds` for pid to end; when it does not, kills it (the run
// then reports SIGKILL) and returns false.
bool ends_within(pid_t pid, int seconds);

// One message line as the printer lays it out: padded to 74 columns.
std::string line74(const std::string &text);

// The message lines of the binary's output, one line each: a line broken
// by the printer joined again (its rest starts with twelve blanks), the
// padding dropped.
std::vector<std::string> message_lines(const std::string &out);

// The banner on standard error.
const std::string &banner();

}  // namespace e2e
