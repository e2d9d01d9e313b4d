#pragma once
// The include check of the subsystems' floors. The README's Layout section
// lists the subsystems of src/ from the lowest floor up; a file of src/<sub>
// may include headers of its own subsystem and of those below it. The
// includes against that order that are still to be mended are listed, one
// "src/<sub>/<file> -> <other>/<header>" a line, in an allow-list that may
// only shrink: an unlisted upward include fails the check, and so does a
// listed one that is gone, so the list stays exact.

#include <string>
#include <vector>

namespace floors {

struct include_line {
  std::string file;    // "src/sections/read_emit.cpp"
  std::string header;  // "driver/msg.h"
  bool operator<(const include_line &other) const;
  bool operator==(const include_line &other) const = default;
};

struct report {
  std::vector<std::string> problems;  // one line each; none: the check passes
  std::vector<include_line> upward;   // every include against the order, allowed or not
};

// The subsystems named by the "    src/<name>" lines of the README's
// "## Layout" section, lowest first; empty when there is none.
std::vector<std::string> layout_order(const std::string &readme_text);

// Checks every #include "<sub>/..." of the files under root/src against the
// order of root/README.md and the allow-list file (missing: empty).
report check(const std::string &root, const std::string &allow_path);

// "file -> header", the form of an allow-list line.
std::string allow_line(const include_line &include);

}  // namespace floors
