#pragma once
// The inputs of tests/fixtures/hostile copied into a run's folder; a ".gz"
// fixture is unpacked there under its name without ".gz".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace hostile {

inline std::string fixture_path(const std::string &name) { return std::string(QAVEN_FIXTURES) + "/hostile/" + name; }

// Copies the fixture into dir; false (with a test failure) when it cannot.
inline bool copy_into(const e2e::scratch_dir &dir, const std::string &name) {
  const std::string gz = ".gz";
  if (name.size() > gz.size() && name.compare(name.size() - gz.size(), gz.size(), gz) == 0)
    return e2e::gunzip(fixture_path(name), dir.at(name.substr(0, name.size() - gz.size())));
  std::string bytes = e2e::read_file(fixture_path(name));
  EXPECT_FALSE(bytes.empty()) << name;
  e2e::write_file(dir.at(name), bytes);
  return !bytes.empty();
}

// A folder with the fixtures and an empty tmp/, the runs' TMPDIR; the run's
// arguments, the banner off.
struct run_folder {
  e2e::scratch_dir dir;
  e2e::run_spec spec;
  run_folder(const std::vector<std::string> &fixtures, const std::vector<std::string> &args) {
    for (const std::string &f : fixtures) copy_into(dir, f);
    mkdir(dir.at("tmp").c_str(), 0777);
    spec.args = args;
    spec.env = {"COPYRIGHT=KORVANE", "TMPDIR=" + dir.at("tmp")};
  }
  // The names in tmp/: the temporary files a run left.
  std::vector<std::string> temporaries() const { return e2e::files_in(dir.at("tmp")); }
};

}  // namespace hostile
