/*
 * Checks the `#include "<dir>/<header>"` lines under src/ against a floor order taken from the
 * README's Layout section, where a subsystem's floor is its position in that list. `check` builds
 * the order and floor map, reads the allow-list, and sorts each cross-subsystem include into
 * downward (fine), listed upward or unlisted upward. It reports unlisted upward includes,
 * allow-list lines that no longer match any include, and each include cycle. Cycles are found over
 * a graph of unlisted upward edges plus every downward edge.
 */
#include "floors.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace floors {

// Orders by file, then header, so a `std::set` of includes both drops duplicates and keeps them
// sorted.
bool include_line::operator<(const include_line &other) const {
  return std::tie(file, header) < std::tie(other.file, other.header);
}

std::string allow_line(const include_line &include) { return include.file + " -> " + include.header; }

namespace {

std::string read_text(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Also drops '\r', so lines of files with CRLF endings compare equal; a line of only blanks
// becomes "".
std::string trimmed(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t\r");
  size_t end = text.find_last_not_of(" \t\r");
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// Every distinct #include "<dir>/<header>" of the files under root/src.
std::vector<include_line> includes_under(const fs::path &root) {
  // The quoted name must contain a slash, so same-folder includes such as "floors.h" never match;
  // for `#include "driver/msg.h"` m[1] is "driver/msg.h".
  static const std::regex directive(R"re(^\s*#\s*include\s*"([^"/]+/[^"]+)")re");
  std::set<include_line> found;
  std::vector<fs::path> files;
  for (const auto &entry : fs::recursive_directory_iterator(root / "src"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  for (const fs::path &path : files) {
    std::istringstream text(read_text(path));
    // Gives forward-slash paths relative to root, e.g. "src/sections/read_emit.cpp", the form the
    // allow-list uses.
    const std::string file = fs::relative(path, root).generic_string();
    std::smatch m;
    for (std::string line; std::getline(text, line);)
      if (std::regex_search(line, m, directive)) found.insert({file, m[1]});
  }
  return {found.begin(), found.end()};
}

// The search starts at 4 to skip "src/": "src/sections/read_emit.cpp" finds '/' at 12 and gives
// "sections"; a file directly in src/ gives "", which is never a floor.
std::string subsystem_of_file(const std::string &file) {  // "src/<sub>/..."
  size_t end = file.find('/', 4);
  return end == std::string::npos ? "" : file.substr(4, end - 4);
}

std::string subsystem_of_header(const std::string &header) { return header.substr(0, header.find('/')); }

struct allow_list {
  std::set<include_line> lines;
  std::vector<std::string> problems;
};

// Counts every line, blanks and '#' lines included, so a problem names the line's real number;
// only the first " -> " splits a line.
allow_list read_allow_list(const std::string &path) {
  allow_list list;
  std::istringstream text(read_text(path));
  int number = 0;
  for (std::string line; std::getline(text, line);) {
    number++;
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) {
      list.problems.push_back(path + ":" + std::to_string(number) + ": not \"file -> header\": " + line);
      continue;
    }
    list.lines.insert({trimmed(line.substr(0, arrow)), trimmed(line.substr(arrow + 4))});
  }
  return list;
}

// The subsystems of each cycle of the graph, lowest-named first, each cycle
// once: the sets of subsystems that reach one another.
std::vector<std::vector<std::string>> cycles_of(const std::map<std::string, std::set<std::string>> &edges) {
  std::set<std::string> nodes;
  for (const auto &[from, tos] : edges) {
    nodes.insert(from);
    nodes.insert(tos.begin(), tos.end());
  }
  // Holds only nodes reached over at least one edge, so start is in its own set only when a path
  // leads back to it.
  auto reach = [&](const std::string &start) {
    std::set<std::string> seen;
    std::vector<std::string> todo = {start};
    while (!todo.empty()) {
      std::string node = todo.back();
      todo.pop_back();
      auto it = edges.find(node);
      if (it == edges.end()) continue;
      for (const std::string &next : it->second)
        if (seen.insert(next).second) todo.push_back(next);
    }
    return seen;
  };
  std::map<std::string, std::set<std::string>> reached;
  for (const std::string &node : nodes) reached[node] = reach(node);
  std::set<std::vector<std::string>> cycles;
  // Each member of one mutually reaching group yields the same sorted vector, so the set keeps the
  // group once. With a->b, b->a, b->c this gives only {a, b}; c reaches nothing.
  for (const std::string &node : nodes) {
    std::vector<std::string> cycle;
    for (const std::string &other : nodes)
      if (reached[node].count(other) && reached[other].count(node)) cycle.push_back(other);
    if (cycle.size() > 1) cycles.insert(cycle);
  }
  return {cycles.begin(), cycles.end()};
}

std::string joined(const std::vector<std::string> &names, const char *separator) {
  std::string text;
  for (const std::string &name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

}  // namespace

std::vector<std::string> layout_order(const std::string &readme_text) {
  static const std::regex entry(R"(^    src/([A-Za-z0-9_]+)(\s|$))");
  std::vector<std::string> order;
  std::istringstream text(readme_text);
  bool in_layout = false;
  std::smatch m;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("## ", 0) == 0) in_layout = trimmed(line) == "## Layout";
    else if (in_layout && std::regex_search(line, m, entry)) order.push_back(m[1]);
  }
  return order;
}

report check(const std::string &root_text, const std::string &allow_path) {
  const fs::path root(root_text);
  report r;
  const std::vector<std::string> order = layout_order(read_text(root / "README.md"));
  if (order.empty()) {
    r.problems.push_back("README.md: no \"    src/<subsystem>\" lines under \"## Layout\"");
    return r;
  }
  std::map<std::string, size_t> floor;
  // `floor.size()` is read before the insert, so floors run 0, 1, 2; a repeated name keeps its
  // first floor and takes no number: a, b, a, c gives a=0, b=1, c=2.
  for (const std::string &sub : order)
    if (!floor.emplace(sub, floor.size()).second) r.problems.push_back("README.md: " + sub + " listed twice");
  // Only folders directly under src/ must be listed; plain files there are not checked.
  for (const auto &entry : fs::directory_iterator(root / "src"))
    if (entry.is_directory() && !floor.count(entry.path().filename().string()))
      r.problems.push_back("src/" + entry.path().filename().string() + " is not in the README's Layout");

  allow_list allowed = read_allow_list(allow_path);
  r.problems.insert(r.problems.end(), allowed.problems.begin(), allowed.problems.end());
  std::set<include_line> allowed_seen;
  std::map<std::string, std::set<std::string>> unlisted_edges;
  for (const include_line &include : includes_under(root)) {
    const std::string from = subsystem_of_file(include.file), to = subsystem_of_header(include.header);
    if (from == to || !floor.count(from) || !floor.count(to)) continue;
    // A smaller index is a lower floor. With order util, driver, src/util/x.cpp including
    // "driver/msg.h" has 1 < 0 false, so it is upward.
    if (floor[to] < floor[from]) continue;
    r.upward.push_back(include);
    // A listed include still goes into `upward`; `allowed_seen` lets the loop below flag list
    // lines with no matching include.
    if (allowed.lines.count(include)) {
      allowed_seen.insert(include);
      continue;
    }
    unlisted_edges[from].insert(to);
    r.problems.push_back(include.file + " includes " + include.header + ": " + to + " is not below " + from);
  }
  for (const include_line &line : allowed.lines)
    if (!allowed_seen.count(line))
      r.problems.push_back(allow_path + ": " + allow_line(line) + " is no upward include any more: drop the line");
  // Downward includes alone cannot close a cycle: name the cycles the
  // unlisted upward includes close.
  std::map<std::string, std::set<std::string>> edges = unlisted_edges;
  // Every downward edge joins the graph, but listed upward edges do not, so a cycle closed only by
  // listed includes is not reported.
  for (const include_line &include : includes_under(root)) {
    const std::string from = subsystem_of_file(include.file), to = subsystem_of_header(include.header);
    if (from != to && floor.count(from) && floor.count(to) && floor[to] < floor[from]) edges[from].insert(to);
  }
  for (const std::vector<std::string> &cycle : cycles_of(edges))
    r.problems.push_back("include cycle between " + joined(cycle, ", "));
  return r;
}

}  // namespace floors
