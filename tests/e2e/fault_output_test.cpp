// Runs that fail cleanly, through the binary: outputs that cannot be written,
// a run stopped by a signal, an output folder that cannot be written, and an
// input module changed between the two passes.
//   fault-1.*: each format's output, the map file and the error file of -err
//              on a full device (a symbolic link to /dev/full in the run's folder):
//              the write-error line, exit 2
//   fault-2.*: the same output on a regular file under a file-size limit,
//              with -e: the same failure, and no output file left
//   fault-3.*: -E on a full device as standard output
//   fault-4.*: SIGINT and SIGTERM at the safe points of a run: the abort
//              message and status, and no temporary file left
//   fault-5.*: an output folder without write permission: the open error
//   fault-6.*: the input module replaced or cut between pass 1 and pass 2, while
//              the run waits to open its output (a FIFO)
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <vector>

#include "e2e/e2e_run.h"
#include "e2e/format_readers.h"
#include "fixtures/boards.h"

using e2e::line74;
using e2e::strings;

namespace {

// 16 KB of data in one writable section: more than a stdio buffer and than
// the file-size limit below, in every format.
mw_module data_module(const std::string &name = "m.out") {
  mw_section data{.name = "data", .letters = "W"};
  for (int i = 0; i < 16 * 1024; i++) data.bytes.push_back(static_cast<u8>(i * 7));
  return e2e::module_of({data}, name);
}

const std::string layout =
    "  layout { space lin { block ram { cluster c { amode far { section selection = w; } } } } }\n";

struct format_case {
  const char *option;
  bool short_write_is_fatal;    // the writer checks each write itself (F421 first)
};

// QUOB 695, IEEE 695, S records, Intel hex, ELF.
const format_case formats[] = {{"-f0", false}, {"-f1", false}, {"-f2", false}, {"-f3", false}, {"-f4", true}};

// A folder with t.dsc, m.out and tmp/, the run's TMPDIR.
struct fault_run : e2e::e2e_run {
  fault_run() {
    write("t.dsc", boards::one_chip(layout));
    write_module("m.out", data_module());
    mkdir(dir.at("tmp").c_str(), 0777);
  }
  strings env() const { return {"TMPDIR=" + dir.at("tmp")}; }
  strings names_in(const std::string &folder) const {
    strings names;
    if (DIR *d = opendir(dir.at(folder).c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
};

// The one report of a write error on `name`: F421 from a writer that checks
// its own writes, else the exit routine's unnumbered line.
std::string write_error(const std::string &name, bool fatal_first) {
  if (fatal_first) return line74("qaven F421 (0): Error writing file " + name);
  return "Error writing file " + name + " \n";
}

TEST(fault, output_on_full_device) {  // fault-1.1
  for (const format_case &f : formats) {
    SCOPED_TRACE(f.option);
    fault_run r;
    ASSERT_EQ(symlink("/dev/full", r.dir.at("full").c_str()), 0);
    r.run({f.option, "-o", "full", "-d", "t.dsc", "m.out"}, r.env());
    EXPECT_EQ(r.result.out, write_error("full", f.short_write_is_fatal));
    EXPECT_EQ(r.result.err, "");
    EXPECT_EQ(r.result.exit_code, 2);
    struct stat st;
    ASSERT_EQ(lstat(r.dir.at("full").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_EQ(r.names_in("tmp"), strings{});
  }
}

TEST(fault, map_file_on_full_device) {  // fault-1.3
  fault_run r;
  ASSERT_EQ(symlink("/dev/full", r.dir.at("a.map").c_str()), 0);
  r.run({"-M", "-d", "t.dsc", "m.out"}, r.env());
  EXPECT_EQ(r.result.out, write_error("a.map", false));
  EXPECT_EQ(r.result.exit_code, 2);
  EXPECT_TRUE(e2e::file_exists(r.dir.at("a.abs"))) << "the output is written";
}

TEST(fault, error_file_on_full_device) {  // fault-1.2
  fault_run r;
  r.write_module("m.out", data_module("other"));  // W108: the module's name is not the file's
  ASSERT_EQ(symlink("/dev/full", r.dir.at("a.elc").c_str()), 0);
  r.run({"-err", "-d", "t.dsc", "m.out"}, r.env());
  EXPECT_EQ(r.result.out, write_error("a.elc", false));
  EXPECT_EQ(r.result.exit_code, 2);
}

TEST(fault, output_past_file_size_limit_is_removed_with_e) {  // fault-2.1
  for (const format_case &f : formats) {
    SCOPED_TRACE(f.option);
    fault_run r;
    e2e::run_spec spec;
    spec.args = {"-e", f.option, "-o", "lim", "-d", "t.dsc", "m.out"};
    spec.env = {"COPYRIGHT=KORVANE", "TMPDIR=" + r.dir.at("tmp")};
    spec.file_size_limit = 4096;
    spec.ignore_signal = SIGXFSZ;
    e2e::run_result res = e2e::run(spec, r.dir.path);
    if (std::string(f.option) == "-f1") {
      // IEEE 695 writes its data part to a temporary file first: that file
      // meets the limit, and the writer reports it by its name.
      const std::regex temp_error("qaven F421 \\(0\\): Error writing file " + r.dir.at("tmp") +
                                  "/CD[0-9a-f]+\\.tld *\n");
      EXPECT_TRUE(std::regex_match(res.out, temp_error)) << res.out;
    } else {
      EXPECT_EQ(res.out, write_error("lim", f.short_write_is_fatal));
    }
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.exit_code, 2);
    EXPECT_FALSE(e2e::file_exists(r.dir.at("lim")));
    EXPECT_EQ(r.names_in("tmp"), strings{});
  }
}

TEST(fault, preprocessed_text_on_full_device) {  // fault-3.1
  fault_run r;
  ASSERT_EQ(symlink("/dev/full", r.dir.at("full").c_str()), 0);
  e2e::run_spec spec;
  spec.args = {"-E", "-d", "t.dsc"};
  spec.env = {"COPYRIGHT=KORVANE"};
  spec.stdout_path = r.dir.at("full");
  e2e::run_result res = e2e::run(spec, r.dir.path);
  EXPECT_EQ(res.err, "Error writing file stdout \n");  // standard output itself cannot take it
  EXPECT_EQ(res.exit_code, 2);
}

// A module of many small sections, so that both passes hold many safe points.
mw_module many_sections() {
  std::vector<mw_section> sections;
  for (int i = 0; i < 200; i++)
    sections.push_back({.name = "d" + std::to_string(i), .letters = "W", .bytes = {1, 2, 3, 4}});
  return e2e::module_of(sections, "m.out");
}

// The abort message names the module when one is being read; with -v the
// exit routine's removal of the temporary file may follow it.
bool aborted(const std::string &out) {
  static const std::regex abort_line("qaven V003 \\(0\\)( m\\.out)?: Abort !");
  for (const std::string &line : e2e::message_lines(out))
    if (std::regex_match(line, abort_line)) return true;
  return false;
}

TEST(fault, signal_in_either_pass_leaves_no_temporary_file) {  // fault-4.1
  E2E_NEEDS_TEST_HOOKS();  // the signal at a safe point
  const strings args = {"-v", "-f1", "-d", "t.dsc", "m.out"};
  // The run without a signal tells how many safe points it meets.
  long total = 0;
  {
    fault_run r;
    r.write_module("m.out", many_sections());
    strings env = r.env();
    env.push_back("QAVEN_TEST_COUNT_POLLS=1");
    r.run(args, env);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.out;
    ASSERT_EQ(sscanf(r.result.err.c_str(), "qaven test: %ld safe points", &total), 1) << r.result.err;
  }
  // Safe points 1, 2, 4, ... and the last one, the end of pass 2.
  std::vector<long> polls;
  for (long poll = 1; poll < total; poll *= 2) polls.push_back(poll);
  polls.push_back(total);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    bool in_pass2 = false;
    for (long poll : polls) {
      SCOPED_TRACE(poll);
      fault_run r;
      r.write_module("m.out", many_sections());
      strings env = r.env();
      env.push_back("QAVEN_TEST_SIGNAL_AT_POLL=" + std::to_string(poll) + "," + std::to_string(sig));
      r.run(args, env);
      EXPECT_EQ(r.names_in("tmp"), strings{});
      EXPECT_EQ(r.result.err, "");
      EXPECT_EQ(r.result.term_signal, 0);
      EXPECT_EQ(r.result.exit_code, 2);
      EXPECT_TRUE(aborted(r.result.out)) << r.result.out;
      if (r.result.out.find("Starting pass 2") != std::string::npos) in_pass2 = true;
    }
    EXPECT_TRUE(in_pass2) << "no safe point of pass 2 was met";
  }
}

TEST(fault, map_past_file_size_limit_is_removed_with_e) {  // fault-2.2
  fault_run r;
  r.write_module("m.out", many_sections());
  e2e::run_spec spec;
  spec.args = {"-e", "-M", "-d", "t.dsc", "m.out"};
  spec.env = {"COPYRIGHT=KORVANE", "TMPDIR=" + r.dir.at("tmp")};
  spec.file_size_limit = 8192;         // the output of 800 bytes fits, the map of 200 sections not
  spec.ignore_signal = SIGXFSZ;
  e2e::run_result res = e2e::run(spec, r.dir.path);
  EXPECT_EQ(res.out, write_error("a.map", false));
  EXPECT_EQ(res.exit_code, 2);
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.map")));
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs")));
}

TEST(fault, output_folder_without_write_permission) {  // fault-5.1
  fault_run r;
  ASSERT_EQ(mkdir(r.dir.at("ro").c_str(), 0), 0);
  ASSERT_EQ(chmod(r.dir.at("ro").c_str(), 0555), 0);
  e2e::run_spec spec;
  spec.args = {"-o", "ro/a.abs", "-d", "t.dsc", "m.out"};
  spec.env = {"COPYRIGHT=KORVANE", "TMPDIR=" + r.dir.at("tmp")};
  spec.keep_permissions = true;
  e2e::run_result res = e2e::run(spec, r.dir.path);
  if (res.exit_code == 126) GTEST_SKIP() << "root's permission override cannot be dropped here";
  // The output is opened at the end of pass 1, while the last module read is
  // still the file in progress.
  EXPECT_EQ(res.out, line74("qaven F401 (0) m.out: Cannot open ro/a.abs"));
  EXPECT_EQ(res.exit_code, 2);
  EXPECT_EQ(r.names_in("ro"), strings{});
}

struct changed_case {
  const char *what;
  std::vector<u8> (*pass2_bytes)(const std::vector<u8> &first);
};

std::vector<u8> same(const std::vector<u8> &first) { return first; }
std::vector<u8> cut_in_half(const std::vector<u8> &first) { return mw_cut(first, first.size() / 2); }
std::vector<u8> other_sections(const std::vector<u8> &) {
  return mw_write(e2e::module_of({{.name = "data", .letters = "W", .bytes = {1, 2}},
                                  {.name = "more", .letters = "W", .bytes = {3, 4}}},
                                 "m.out"));
}

// The same section with other sizes: placed for 16 KiB in pass 1.
std::vector<u8> data_resized(size_t size) {
  mw_section data{.name = "data", .letters = "W"};
  data.bytes.assign(size, 0x5A);
  return mw_write(e2e::module_of({data}, "m.out"));
}
std::vector<u8> section_shrunk(const std::vector<u8> &) { return data_resized(16); }
std::vector<u8> section_grown(const std::vector<u8> &) { return data_resized(32 * 1024); }

// The output is a link to a FIFO: the run opens it at the end of pass 1 and
// waits there until the test opens the FIFO's other end. Once pass 1 has
// closed the module (an inotify watch sees it), the module is rewritten and
// the FIFO opened; pass 2 reads the new module. The test drains the FIFO
// until the run closes it, or until the run has ended (a pidfd).
struct between_passes {
  int watch = -1;    // close events of m.out
  int pidfd = -1;
  std::string written;
  int closes = 0;

  // Waits until fd is readable or the run has ended; true for fd.
  bool wait_for(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0)
      if (errno != EINTR) return false;
    return fds[0].revents != 0;
  }
  void count_closes() {
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
      closes += static_cast<int>(got / static_cast<ssize_t>(sizeof(inotify_event)));  // no names: a file's own watch
  }
  void drain(int fifo) {
    char buffer[65536];
    for (bool ended = false;;) {
      if (!ended) ended = !wait_for(fifo);
      ssize_t n = read(fifo, buffer, sizeof buffer);
      if (n > 0) written.append(buffer, static_cast<size_t>(n));
      else if (n == 0 || ended || (errno != EAGAIN && errno != EINTR)) break;
    }
  }
  void run(pid_t pid, const fault_run &r, const std::vector<u8> &pass2_bytes) {
    pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 || !wait_for(watch)) return;  // the run ended before pass 1 closed the module
    count_closes();
    r.write("m.out", std::string(pass2_bytes.begin(), pass2_bytes.end()));
    int fifo = open(r.dir.at("pipe").c_str(), O_RDONLY | O_NONBLOCK);  // the run's open of its output returns
    drain(fifo);
    close(fifo);
  }
  ~between_passes() {
    if (watch >= 0) close(watch);
    if (pidfd >= 0) close(pidfd);
  }
};

TEST(fault, module_changed_between_the_passes) {  // fault-6.1
  const std::regex numbered("qaven [EF][0-9]{3} \\([0-9]\\) m\\.out: .*");
  const changed_case cases[] = {
      {"the same module", same},
      {"cut in half", cut_in_half},
      {"other sections", other_sections},
      {"the section shrunk", section_shrunk},
      {"the section grown", section_grown},
  };
  for (const changed_case &c : cases) {
    SCOPED_TRACE(c.what);
    fault_run r;
    std::vector<u8> first = mw_write(data_module());
    ASSERT_EQ(mkfifo(r.dir.at("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("pipe", r.dir.at("a.abs").c_str()), 0);
    between_passes sync;
    sync.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(sync.watch, r.dir.at("m.out").c_str(), IN_CLOSE_NOWRITE), 0);
    e2e::run_spec spec;
    spec.args = {"-e", "-f2", "-o", "a.abs", "-d", "t.dsc", "m.out"};  // S records: an output written in order
    spec.env = {"COPYRIGHT=KORVANE", "TMPDIR=" + r.dir.at("tmp")};
    spec.while_running = [&](pid_t pid) { sync.run(pid, r, c.pass2_bytes(first)); };
    e2e::run_result res = e2e::run(spec, r.dir.path);
    sync.count_closes();
    EXPECT_EQ(sync.closes, 2) << "the module is read once in each pass";
    EXPECT_EQ(r.names_in("tmp"), strings{});
    if (c.pass2_bytes == same) {
      EXPECT_EQ(res.out, "");
      EXPECT_EQ(res.exit_code, 0);
      formats::read_back back = formats::read_srec(sync.written);
      EXPECT_EQ(back.error, "");
      std::vector<u8> bytes;
      for (const auto &[address, byte] : back.bytes) bytes.push_back(byte);
      // the module's one data record, of a little-endian object: reversed end to end
      std::vector<u8> want = data_module().sections[0].bytes;
      std::reverse(want.begin(), want.end());
      EXPECT_EQ(bytes, want) << "the whole section reaches the output";
      continue;
    }
    strings lines = e2e::message_lines(res.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), numbered)) << res.out;
    EXPECT_EQ(res.exit_code, 2) << res.out;
    EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs"))) << "-e removes the output\n" << res.out;
  }
}

}  // namespace
