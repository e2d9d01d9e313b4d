/*
 * qvbench: how qaven's wall time and peak memory grow with the program, side
 * by side with GNU ld (ld.bfd) doing the same work on the same machine.
 * Each workload is generated from the seed, located by qaven and linked by
 * ld.bfd several times; the table shows the median wall time, the peak
 * resident memory, the growth exponent between neighbouring sizes
 * (log(t2/t1) / log(n2/n1)) and qaven's figures as a ratio to ld's.
 * A benchmark, not a test: nothing here is checked against a goal.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_gen.h"

namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

struct options {
  std::string qaven = "build/release/qaven";
  std::string ld = "ld.bfd";
  std::string as = "as";
  std::string work = "bench/work";
  std::string out = "bench/results.md";
  std::string only;           // one workload, "100k"; empty: all
  uint64_t seed = 21;
  int runs = 5;
  bool million = false;       // also 1,000 modules of 1,000 sections
  bool keep = false;          // keep the generated files
  bool generate = false;      // only write (and assemble) the workloads, for profiling
};

struct shape {
  const char *name;
  uint32_t modules, sections;
};

const shape shapes[] = {{"1k", 10, 100}, {"10k", 100, 100}, {"100k", 100, 1000}, {"1M", 1000, 1000}};

// One measured program: the median wall time of its runs and the largest
// peak resident set seen; failed when a run did not exit with 0.
struct figure {
  double seconds = 0;
  long peak_kb = 0;
  bool failed = false;
  std::string why;
};

struct row {
  const shape *size;
  bench_style style;
  figure qaven, ld;
  bool ld_run = false;
};

// Runs argv in `dir` with standard output and error going to `log`; the
// wall time and the child's own peak memory come back.
bool run_once(const strings &argv, const std::string &dir, const std::string &log, double &seconds, long &peak_kb,
              int &status) {
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    setenv("COPYRIGHT", "KORVANE", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  peak_kb = usage.ru_maxrss;
  return true;
}

std::string first_line(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

figure measure(const strings &argv, const std::string &dir, int runs) {
  figure f;
  std::vector<double> times;
  const std::string log = dir + "/" + fs::path(argv[0]).filename().string() + ".log";
  for (int i = 0; i < runs; i++) {
    double seconds = 0;
    long peak = 0;
    int status = 0;
    if (!run_once(argv, dir, log, seconds, peak, status)) {
      f.failed = true;
      f.why = std::string("cannot run ") + argv[0] + ": " + std::strerror(errno);
      return f;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      f.failed = true;
      f.why = "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ": " +
              first_line(log);
      return f;
    }
    times.push_back(seconds);
    f.peak_kb = std::max(f.peak_kb, peak);
  }
  std::sort(times.begin(), times.end());
  f.seconds = times[times.size() / 2];
  return f;
}

bool on_path(const std::string &program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Assembles every module once (not measured); false after the first failure.
bool assemble(const bench_program &p, const options &o, const std::string &dir) {
  for (const bench_module &m : p.modules) {
    double seconds;
    long peak;
    int status;
    if (!run_once({o.as, "-o", m.name + ".o", m.name + ".s"}, dir, dir + "/as.log", seconds, peak, status) ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "qvbench: %s failed on %s/%s.s: %s\n", o.as.c_str(), dir.c_str(), m.name.c_str(),
                   first_line(dir + "/as.log").c_str());
      return false;
    }
  }
  return true;
}

std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), text;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string format(const char *fmt, double v) {
  char text[32];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

std::string time_of(const figure &f) { return f.failed ? "failed" : format("%.3f s", f.seconds); }
std::string memory_of(const figure &f) { return f.failed ? "failed" : format("%.1f MB", f.peak_kb / 1024.0); }

uint64_t section_count(const shape &s) { return uint64_t{s.modules} * s.sections; }

// log(t2/t1) / log(n2/n1) against the previous row of the same style.
std::string growth(const row *previous, const row &r, const figure row::*side) {
  if (!previous || (previous->*side).failed || (r.*side).failed || (previous->*side).seconds <= 0) return "-";
  return format("%.2f", std::log((r.*side).seconds / (previous->*side).seconds) /
                            std::log(double(section_count(*r.size)) / double(section_count(*previous->size))));
}

std::string ratio(double a, double b, bool usable) { return usable && b > 0 ? format("%.2f", a / b) : "-"; }

// The first three fields of /proc/loadavg: how busy the machine was.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return in ? one + " " + five + " " + fifteen : "unknown";
}

std::string table(const std::vector<row> &rows, const options &o, bool have_ld, const std::string &load) {
  std::string t = "## qaven and ld.bfd (seed " + std::to_string(o.seed) + ", median wall time of " +
                  std::to_string(o.runs) + " runs, peak resident memory)\n\n";
  t += "Machine: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors, load average " + load +
       " at the start.\n\n";
  if (!have_ld) t += "ld.bfd or as not found (Debian package binutils): the ld columns are empty.\n\n";
  t += "| workload | style | sections | qaven time | qaven memory | qaven growth | ld time | ld memory | ld growth |"
       " time ratio | memory ratio |\n";
  t += "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (size_t i = 0; i < rows.size(); i++) {
    const row &r = rows[i];
    const row *previous = i > 0 && rows[i - 1].style == r.style ? &rows[i - 1] : nullptr;
    bool both = r.ld_run && !r.ld.failed && !r.qaven.failed;
    t += "| " + std::to_string(r.size->modules) + " x " + std::to_string(r.size->sections) + " | " +
         bench_style_name(r.style) + " | " + with_commas(section_count(*r.size)) + " | " +
         time_of(r.qaven) + " | " + memory_of(r.qaven) + " | " + growth(previous, r, &row::qaven) + " | " +
         (r.ld_run ? time_of(r.ld) : "-") + " | " + (r.ld_run ? memory_of(r.ld) : "-") + " | " +
         (r.ld_run ? growth(previous, r, &row::ld) : "-") + " | " + ratio(r.qaven.seconds, r.ld.seconds, both) +
         " | " + ratio(double(r.qaven.peak_kb), double(r.ld.peak_kb), both) + " |\n";
  }
  for (const row &r : rows) {
    if (r.qaven.failed)
      t += "\nqaven on " + std::string(r.size->name) + " " + bench_style_name(r.style) + ": " +
           r.qaven.why + "\n";
    if (r.ld_run && r.ld.failed)
      t += "\nld.bfd on " + std::string(r.size->name) + " " + bench_style_name(r.style) + ": " +
           r.ld.why + "\n";
  }
  return t;
}

int usage() {
  std::fprintf(stderr,
               "usage: qvbench [--qaven PATH] [--ld PATH] [--as PATH] [--work DIR] [--out FILE]\n"
               "               [--seed N] [--runs N] [--million] [--only 1k|10k|100k|1M] [--keep] [--generate]\n"
               "--generate writes the workloads under the work folder and runs nothing.\n");
  return 2;
}

bool read_options(int argc, char **argv, options &o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--million") o.million = true;
    else if (a == "--keep") o.keep = true;
    else if (a == "--generate") o.generate = o.keep = true;
    else if (!has_value) return false;
    else if (a == "--qaven") o.qaven = argv[++i];
    else if (a == "--ld") o.ld = argv[++i];
    else if (a == "--as") o.as = argv[++i];
    else if (a == "--work") o.work = argv[++i];
    else if (a == "--out") o.out = argv[++i];
    else if (a == "--only") o.only = argv[++i];
    else if (a == "--seed") o.seed = std::strtoull(argv[++i], nullptr, 0);
    else if (a == "--runs") o.runs = std::max(1, std::atoi(argv[++i]));
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  if (!read_options(argc, argv, o)) return usage();
  o.qaven = fs::absolute(o.qaven).string();
  const std::string load = load_average();
  const bool have_ld = on_path(o.ld) && on_path(o.as);
  if (!have_ld) std::fprintf(stderr, "qvbench: ld.bfd or as not found (Debian package binutils): qaven alone\n");
  std::vector<row> rows;
  for (const shape &s : shapes) {
    if (o.only.empty() ? (!o.million && section_count(s) > 100000) : o.only != s.name) continue;
    const std::string dir = fs::absolute(o.work + "/" + s.name).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::fprintf(stderr, "qvbench: %s: %u modules of %u sections in %s\n", s.name, s.modules, s.sections, dir.c_str());
    bench_program p = bench_generate(s.modules, s.sections, o.seed);
    if (bench_write_inputs(p, dir) != 0) {
      std::fprintf(stderr, "qvbench: cannot write the modules into %s\n", dir.c_str());
      return 1;
    }
    bool ld_here = have_ld && assemble(p, o, dir);
    for (bench_style style : {bench_style::wildcard, bench_style::per_section}) {
      if (bench_write_descriptions(p, style, dir) != 0) {
        std::fprintf(stderr, "qvbench: cannot write the descriptions into %s\n", dir.c_str());
        return 1;
      }
      if (o.generate) continue;
      const std::string stem = bench_style_name(style);
      strings qaven_args = {o.qaven, "-d", stem + ".dsc", "-o", "a.abs"};
      strings ld_args = {o.ld, "-T", stem + ".ld", "-o", "a.elf"};
      for (const bench_module &m : p.modules) {
        qaven_args.push_back(m.name + ".out");
        ld_args.push_back(m.name + ".o");
      }
      row r{&s, style, measure(qaven_args, dir, o.runs), {}, ld_here};
      if (ld_here) r.ld = measure(ld_args, dir, o.runs);
      rows.push_back(r);
    }
    if (!o.keep) fs::remove_all(dir);
  }
  if (o.generate) return 0;
  std::stable_sort(rows.begin(), rows.end(), [](const row &a, const row &b) { return a.style < b.style; });
  std::string text = table(rows, o, have_ld, load);
  std::fputs(text.c_str(), stdout);
  std::ofstream out(o.out);
  out << text;
  return out ? 0 : 1;
}
