/*
 * qvbench: how qaven's wall time and peak memory grow with the program, side
 * by side with the linkers installed here (ld.bfd, gold, lld) doing the same
 * work on the same machine. Each workload is generated from the seed, then run
 * in rounds: qaven, ld.bfd, qaven, gold, qaven, lld, so that every peer run is
 * paired with the qaven run just before it and a drift of the machine's speed
 * touches both sides of a pair alike. A peer run longer than the bound is
 * stopped. Every peer's output is checked against the model afterwards.
 * A benchmark, not a test: nothing here is checked against a goal.
 */
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_gen.h"
#include "bench_report.h"
#include "bench_run.h"

namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

struct options {
  std::string qaven = "build/release/qaven";
  std::string ld = "ld.bfd";
  std::string gold = "ld.gold";
  std::string lld = "ld.lld";
  std::string as = "as";
  std::string work = "bench/work";
  std::string out = "bench/results.md";
  std::string only;           // one workload, "100k"; empty: all
  uint64_t seed = 21;
  int runs = 5;               // rounds per workload and style
  double bound = 60;          // seconds a peer run may take
  bool million = false;       // also 1,000 modules of 1,000 sections
  bool keep = false;          // keep the generated files
  bool generate = false;      // only write (and assemble) the workloads, for profiling
};

const bench_shape shapes[] = {{"1k", 10, 100}, {"10k", 100, 100}, {"100k", 100, 1000}, {"1M", 1000, 1000}};

uint64_t section_count(const bench_shape &s) { return uint64_t{s.modules} * s.sections; }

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

bool exited_well(const bench_run &r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// The linkers as they are installed: binutils gives ld.bfd and gold, the lld
// package lld. Each found one says which version it is.
std::vector<bench_peer> find_peers(const options &o) {
  std::vector<bench_peer> peers = {{.name = "ld.bfd", .package = "binutils", .program = o.ld},
                                   {.name = "gold", .package = "binutils", .program = o.gold},
                                   {.name = "lld", .package = "lld", .program = o.lld}};
  for (bench_peer &p : peers) {
    p.found = on_path(p.program);
    bench_run r;
    const std::string log = o.work + "/version.log";
    if (p.found && bench_run_once({p.program, "--version"}, o.work, log, 10, r) && exited_well(r))
      p.version = bench_first_line(log);
    fs::remove(log);
  }
  return peers;
}

// Assembles every module once (not measured); false after the first failure.
bool assemble(const bench_program &p, const options &o, const std::string &dir) {
  for (const bench_module &m : p.modules) {
    bench_run r;
    if (!bench_run_once({o.as, "-o", m.name + ".o", m.name + ".s"}, dir, dir + "/as.log", 0, r) || !exited_well(r)) {
      std::fprintf(stderr, "qvbench: %s failed on %s/%s.s: %s\n", o.as.c_str(), dir.c_str(), m.name.c_str(),
                   bench_first_line(dir + "/as.log").c_str());
      return false;
    }
  }
  return true;
}

// One run counted into `f`; false when it failed (f.why says how) or went
// over the bound.
bool run_into(bench_figure &f, const strings &argv, const std::string &dir, double bound, bench_run &r) {
  const std::string log = dir + "/" + fs::path(argv[0]).filename().string() + ".log";
  if (!bench_run_once(argv, dir, log, bound, r)) {
    f.failed = true;
    f.why = "cannot run " + argv[0] + ": " + std::strerror(errno);
    return false;
  }
  if (r.over_bound) {
    f.over_bound = true;
    return false;
  }
  if (!exited_well(r)) {
    f.failed = true;
    f.why = "exit " + std::to_string(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 128 + WTERMSIG(r.status)) + ": " +
            bench_first_line(log);
    return false;
  }
  f.seconds.push_back(r.seconds);
  f.peak_kb = std::max(f.peak_kb, r.peak_kb);
  return true;
}

// The rounds of one row: qaven before each peer still in the running, or
// qaven alone when none is. A peer's argv is empty when it does not run.
void measure(bench_row &row, const strings &qaven_args, const std::vector<strings> &peer_args, const std::string &dir,
             const options &o) {
  row.qaven.ran = true;
  for (size_t k = 0; k < peer_args.size(); k++) row.peers[k].ran = !peer_args[k].empty();
  for (int round = 0; round < o.runs; round++) {
    bool paired = false;
    bench_run q, peer;
    for (size_t k = 0; k < peer_args.size(); k++) {
      bench_figure &f = row.peers[k];
      if (!f.ran || f.failed || f.over_bound) continue;
      if (!run_into(row.qaven, qaven_args, dir, 0, q)) return;
      paired = true;
      if (!run_into(f, peer_args[k], dir, o.bound, peer)) continue;
      f.time_ratios.push_back(q.seconds / peer.seconds);
      f.memory_ratios.push_back(double(q.peak_kb) / double(peer.peak_kb));
    }
    if (!paired && !run_into(row.qaven, qaven_args, dir, 0, q)) return;
  }
}

// The file a peer writes in the workload's folder for one style.
std::string output_name(bench_style style, const bench_peer &p) {
  return std::string(bench_style_name(style)) + "." + p.name + ".elf";
}

// One style's command lines: qaven's, and each peer's, empty for a peer
// that does not run.
void command_lines(bench_style style, const strings &modules, const std::vector<bench_peer> &peers, bool assembled,
                   const options &o, strings &qaven_args, std::vector<strings> &peer_args) {
  const std::string stem = bench_style_name(style);
  qaven_args = {o.qaven, "-d", stem + ".dsc", "-o", "a.abs"};
  peer_args.assign(peers.size(), {});
  for (size_t k = 0; k < peers.size(); k++)
    if (assembled && peers[k].found)
      peer_args[k] = {peers[k].program, "-T", stem + ".ld", "-o", output_name(style, peers[k])};
  for (const std::string &m : modules) {
    qaven_args.push_back(m + ".out");
    for (strings &args : peer_args)
      if (!args.empty()) args.push_back(m + ".o");
  }
}

// Checks the last output of every peer that finished its runs.
void check_outputs(std::vector<bench_row> &rows, size_t first, const std::vector<bench_peer> &peers,
                   const bench_program &p, const std::string &dir) {
  for (size_t i = first; i < rows.size(); i++)
    for (size_t k = 0; k < peers.size(); k++) {
      bench_figure &f = rows[i].peers[k];
      if (!f.ran || f.failed || f.over_bound) continue;
      const std::string path = dir + "/" + output_name(rows[i].style, peers[k]);
      const std::string why = bench_check_elf(p, path);
      if (why.empty()) continue;
      f.failed = true;
      f.why = "output check of " + path + ": " + why;
    }
}

// Writes the modules, their assembler sources (assembled when `assembled` is
// asked for; it says whether that worked) and both descriptions into `dir`.
bool write_workload(const bench_program &p, const options &o, const std::string &dir, bool &assembled) {
  if (bench_write_inputs(p, dir) != 0) {
    std::fprintf(stderr, "qvbench: cannot write the modules into %s\n", dir.c_str());
    return false;
  }
  assembled = assembled && assemble(p, o, dir);
  for (bench_style style : {bench_style::wildcard, bench_style::per_section})
    if (bench_write_descriptions(p, style, dir) != 0) {
      std::fprintf(stderr, "qvbench: cannot write the descriptions into %s\n", dir.c_str());
      return false;
    }
  return true;
}

// One workload in both styles. The model is dropped and its memory given
// back before the runs, since a child's peak memory counts what it shares
// with this process at the fork; it is made again from the seed for the check.
bool run_workload(const bench_shape &s, const options &o, const std::vector<bench_peer> &peers, bool assembler,
                  std::vector<bench_row> &rows) {
  const std::string dir = o.work + "/" + s.name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::fprintf(stderr, "qvbench: %s: %u modules of %u sections in %s\n", s.name, s.modules, s.sections, dir.c_str());
  bool assembled = assembler && std::any_of(peers.begin(), peers.end(), [](const bench_peer &p) { return p.found; });
  strings modules;
  {
    const bench_program p = bench_generate(s.modules, s.sections, o.seed);
    if (!write_workload(p, o, dir, assembled)) return false;
    for (const bench_module &m : p.modules) modules.push_back(m.name);
  }
  malloc_trim(0);
  if (o.generate) return true;
  const size_t first = rows.size();
  for (bench_style style : {bench_style::wildcard, bench_style::per_section}) {
    strings qaven_args;
    std::vector<strings> peer_args;
    command_lines(style, modules, peers, assembled, o, qaven_args, peer_args);
    rows.push_back({&s, style, {}, std::vector<bench_figure>(peers.size())});
    measure(rows.back(), qaven_args, peer_args, dir, o);
  }
  if (assembled) check_outputs(rows, first, peers, bench_generate(s.modules, s.sections, o.seed), dir);
  if (!o.keep) fs::remove_all(dir);
  return true;
}

// The first three fields of /proc/loadavg: how busy the machine was.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return in ? one + " " + five + " " + fifteen : "unknown";
}

int usage() {
  std::fprintf(stderr,
               "usage: qvbench [--qaven PATH] [--ld PATH] [--gold PATH] [--lld PATH] [--as PATH] [--work DIR]\n"
               "               [--out FILE] [--seed N] [--runs N] [--bound SECONDS] [--million]\n"
               "               [--only 1k|10k|100k|1M] [--keep] [--generate]\n"
               "--ld, --gold and --lld name the peers (ld.bfd, ld.gold, ld.lld); --runs the rounds (5);\n"
               "--bound how long a peer run may take (60 s); --generate writes the workloads under the\n"
               "work folder and runs nothing.\n");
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
    else if (a == "--gold") o.gold = argv[++i];
    else if (a == "--lld") o.lld = argv[++i];
    else if (a == "--as") o.as = argv[++i];
    else if (a == "--work") o.work = argv[++i];
    else if (a == "--out") o.out = argv[++i];
    else if (a == "--only") o.only = argv[++i];
    else if (a == "--seed") o.seed = std::strtoull(argv[++i], nullptr, 0);
    else if (a == "--runs") o.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--bound") o.bound = std::max(1.0, std::atof(argv[++i]));
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  if (!read_options(argc, argv, o)) return usage();
  o.qaven = fs::absolute(o.qaven).string();
  o.work = fs::absolute(o.work).string();
  bench_setting setting{.seed = o.seed, .runs = o.runs, .bound = o.bound, .processors = sysconf(_SC_NPROCESSORS_ONLN),
                        .load_start = load_average(), .assembler = on_path(o.as)};
  fs::create_directories(o.work);
  const std::vector<bench_peer> peers = find_peers(o);
  for (const bench_peer &p : peers)
    if (!p.found) std::fprintf(stderr, "qvbench: %s not found (Debian package %s)\n", p.program.c_str(), p.package);
  if (!setting.assembler) std::fprintf(stderr, "qvbench: %s not found (Debian package binutils): qaven alone\n",
                                       o.as.c_str());
  std::vector<bench_row> rows;
  for (const bench_shape &s : shapes) {
    if (o.only.empty() ? (!o.million && section_count(s) > 100000) : o.only != s.name) continue;
    if (!run_workload(s, o, peers, setting.assembler, rows)) return 1;
  }
  if (o.generate) return 0;
  setting.load_end = load_average();
  std::stable_sort(rows.begin(), rows.end(), [](const bench_row &a, const bench_row &b) { return a.style < b.style; });
  const std::string text = bench_report(rows, peers, setting);
  std::fputs(text.c_str(), stdout);
  std::ofstream out(o.out);
  out << text;
  return out ? 0 : 1;
}
