#pragma once
// The table of `make bench`: the records the runs fill in, and the Markdown
// text made of them (standard output and bench/results.md).

#include <string>
#include <vector>

#include "bench_gen.h"

// A workload size: `modules` modules of `sections` sections each.
struct bench_shape {
  const char *name;  // "100k"
  uint32_t modules, sections;
};

// A linker qaven is compared with, as it is installed.
struct bench_peer {
  const char *name;     // column heading and output stem: "ld.bfd", "gold", "lld"
  const char *package;  // the Debian package it comes with
  std::string program;  // a name on PATH or a path
  bool found = false;
  std::string version{};  // the first line of its --version
};

// One program's runs on one workload in one style.
struct bench_figure {
  bool ran = false;                   // false: not run, a column of dashes
  std::vector<double> seconds;        // wall time of each finished run
  long peak_kb = 0;                   // the largest peak resident memory of those runs
  std::vector<double> time_ratios;    // a peer's: qaven's time over its own, pair by pair
  std::vector<double> memory_ratios;  // the same for peak memory
  bool failed = false;                // a run did not exit with 0, or its output failed the check
  bool over_bound = false;            // a run went over the bound and was stopped, unpaired
  std::string why;                    // failed: how
};

struct bench_row {
  const bench_shape *size;
  bench_style style;
  bench_figure qaven;
  std::vector<bench_figure> peers;  // in the order of the peer list
};

// What the report states about how the figures were taken.
struct bench_setting {
  uint64_t seed = 0;
  int runs = 0;             // rounds per workload and style
  double bound = 0;         // seconds a peer run may take
  long processors = 0;
  std::string load_start{}, load_end{};  // the first three fields of /proc/loadavg
  bool assembler = false;   // found, so the peers could run at all
};

// The whole text: how the figures were taken, one table of every row (grouped
// by style, sizes ascending), qaven's growth from 100k to 1M sections when both
// ran, and a note per failed run.
std::string bench_report(const std::vector<bench_row> &rows, const std::vector<bench_peer> &peers,
                         const bench_setting &setting);
