#pragma once
// Runs a packaged program that reads our output (readelf, eu-elflint, ...).
// Outside CI a missing program skips the test with a line naming its
// package; with CI=true it fails the test.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace outside {

struct result {
  int exit_code = -1;
  std::string out, err;
};

inline bool on_path(const std::string &program) {
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

inline bool under_ci() {
  const char *ci = getenv("CI");
  return ci && strcmp(ci, "true") == 0;
}

// The test's text when the program is missing: a skip, or a failure in CI.
#define OUTSIDE_NEED(program, package)                                                   \
  do {                                                                                   \
    if (!outside::on_path(program)) {                                                    \
      if (outside::under_ci()) FAIL() << program << " is missing (package " package ")"; \
      GTEST_SKIP() << program << " is missing: install the package " package;            \
    }                                                                                    \
  } while (0)

inline std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs args (args[0] found on PATH) with standard output and error captured
// through files in dir.
inline result run(const std::vector<std::string> &args, const std::string &dir) {
  std::string out_path = dir + "/.tool_out", err_path = dir + "/.tool_err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  result r;
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

// Runs a reader that must accept the file: exit 0 and nothing on standard
// error, each checked under the case's label.
inline result run_clean(const std::vector<std::string> &args, const std::string &dir, const std::string &label) {
  result r = run(args, dir);
  EXPECT_EQ(r.exit_code, 0) << label;
  EXPECT_EQ(r.err, "") << label;
  return r;
}

}  // namespace outside
