/*
 * Host paths and names. One separator rule holds for every helper: "/", "\"
 * and ":" each end a directory part, so names written for either host work.
 * The program's directory is found once and cached for the run.
 */
#include "support/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/alloc.h"

namespace {

// Holds the state shared by calls: path_search_exe writes exe_dir and path_reset clears it.
struct path_state {
  std::string exe_dir;                // the program's directory, "/"-ended or empty
};

}  // namespace

static path_state st;

bool path_is_separator(char c) {
  return c == '/' || c == '\\' || c == ':';
}

static bool is_executable_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

static std::string directory_of(const std::string &path) {
  // The offset of path_basename gives the prefix length, so the separator is kept: "bin/tool"
  // gives "bin/", a bare "tool" gives "".
  return path.substr(0, static_cast<size_t>(path_basename(path.c_str()) - path.c_str()));
}

// The directory of a bare program name: the PATH entry that holds it as an
// executable, else the directory of the running executable.
static std::string search_path_for(const std::string &name) {
  const char *path = getenv("PATH");
  std::string entries = path ? path : "";
  size_t start = 0;
  // The <= bound lets an empty PATH, or a trailing ":", still yield one empty entry; it is probed
  // as "./name" and, on a match, returns an empty directory.
  while (start <= entries.size()) {
    size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    std::string dir = entries.substr(start, end - start);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    if (is_executable_file((dir.empty() ? "./" : dir) + name)) return dir;
    start = end + 1;
  }
  // Reached only when no PATH entry holds the name; readlink does not terminate its output, so one
  // byte is kept back for the terminator.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  return directory_of(self);
}

char *path_search_exe(const char *invocation, const char *fallback, const char *relative) {
  const char *name = invocation && *invocation ? invocation : fallback;
  // With no usable name the cached directory is reused as it stands; a name such as "bin\tool" is
  // cached as "bin/".
  if (name && *name) {
    std::string text = name;
    st.exe_dir = directory_of(text);
    if (st.exe_dir.empty()) st.exe_dir = search_path_for(text);
    for (char &c : st.exe_dir)
      if (c == '\\') c = '/';
  }
  if (relative) return path_join_normalise(st.exe_dir.c_str(), relative);
  return alloc_text(st.exe_dir.c_str());
}

char *path_split_root(const char *path, size_t *rest) {
  char *copy = alloc_text(path);
  for (char *p = copy; *p; p++)
    if (*p == '\\') *p = '/';
  // Backslashes are already "/" here, so "\dir" also counts as rooted.
  if (rest) *rest = copy[0] == '/' ? 1 : 0;
  return copy;
}

// Appends one segment ("name/", or the last one without "/") to result,
// folding "." and "..". root is the length of result's root ("/" or none).
static void append_segment(std::string &result, size_t root, const std::string &segment, bool last) {
  if (segment.empty() || segment == ".") return;
  if (segment == "..") {
    size_t end = result.size();
    // Finds where the last segment of result begins: for "a/b/" the search from index 2 finds the
    // "/" at 1, so "b/" is removed; with no earlier "/" the segment starts at the root.
    size_t begin = end > root ? result.rfind('/', end - 2) : std::string::npos;
    begin = begin == std::string::npos || begin < root ? root : begin + 1;
    std::string previous = result.substr(begin, end - begin);
    // An unfolded "./" can only come from the directory text: directory "./" with path ".." gives
    // "" and then "../".
    if (previous == "./") {                   // a trailing "./" goes first
      result.erase(begin);
      append_segment(result, root, segment, last);
      return;
    }
    if (!previous.empty() && previous != "../") {
      result.erase(begin);
      return;
    }
    // Nothing left to fold (empty, or already "../"), so the ".." is kept.
    result += last ? ".." : "../";
    return;
  }
  result += segment;
  if (!last) result += '/';
}

char *path_join_normalise(const char *directory, const char *path) {
  size_t rest = 0;
  // An absolute path ignores directory; otherwise the directory's own root becomes the root of the
  // result.
  char *p = path_split_root(path, &rest);
  std::string result;
  size_t root = 0;
  if (rest) {
    result = "/";
    root = 1;
  } else {
    char *d = path_split_root(directory ? directory : "", &root);
    result = d;
    free(d);
    // Makes result end in "/" past its root, which the backward search in append_segment relies
    // on.
    if (result.size() > root && result.back() != '/') result += '/';
  }
  std::string text = p + rest;
  free(p);
  size_t start = 0;
  // "/usr/lib" with "../bin/x" gives "/usr/bin/x"; a path ending in "/" leaves an empty last
  // segment, so the trailing "/" stays.
  for (;;) {
    size_t end = text.find('/', start);
    bool last = end == std::string::npos;
    append_segment(result, root, text.substr(start, last ? std::string::npos : end - start), last);
    if (last) break;
    start = end + 1;
  }
  return alloc_text(result.c_str());
}

const char *path_basename(const char *path) {
  const char *base = path;
  for (const char *p = path; *p; p++)
    if (path_is_separator(*p)) base = p + 1;
  return base;
}

void str_lowercase(char *text) {
  for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<unsigned char>(*p - 'A' + 'a');
}

void path_strip_ext(char *path) {
  char *dot = strrchr(const_cast<char *>(path_basename(path)), '.');
  if (dot) *dot = '\0';
}

char *path_change_ext(const char *name, const char *extension) {
  const char *base = path_basename(name);
  const char *dot = strrchr(base, '.');
  // A dot that starts the base name is no extension: ".rc" with ".x" gives ".rc.x", while
  // "dir/a.b.c" with ".o" gives "dir/a.b.o".
  size_t keep = dot && dot != base ? static_cast<size_t>(dot - name) : strlen(name);
  std::string result(name, keep);
  result += extension;
  return alloc_text(result.c_str());
}

int name_is_template(const char *name) {
  size_t n = strlen(name);
  // Searching from the second character makes "{}" and "{x}" give 0, while "a{}" gives 1.
  return n >= 2 && strchr(name + 1, '{') != nullptr && name[n - 1] == '}';
}

int path_remove_file(const char *name) {
  struct stat st;
  // lstat looks at a symbolic link itself, not its target, so remove deletes only the link.
  if (!name || lstat(name, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return -1;
  return remove(name) == 0 ? 0 : -1;
}

// A later path_search_exe with no usable name then yields an empty directory.
void path_reset() { st = {}; }
