#pragma once
// Runs a packaged program that reads our output (readelf, eu-elflint, ...).
// Outside CI a missing program skips the test with a line naming its
// package; with CI=true it fails the test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

extern char **environ;

namespace outside {

using result = e2e::run_result;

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

// Runs args (args[0] found on PATH) in dir, in this process's environment,
// with standard output and error captured.
inline result run(const std::vector<std::string> &args, const std::string &dir) {
  e2e::run_spec spec;
  spec.program = spec.argv0 = args.front();
  spec.args.assign(args.begin() + 1, args.end());
  for (char **e = environ; *e; e++) spec.env.push_back(*e);
  return e2e::run(spec, dir);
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
