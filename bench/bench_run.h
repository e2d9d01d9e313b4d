#pragma once
// One run of a program as a child process, timed from outside: its wall
// time, its own peak resident memory (from wait4) and how it ended.

#include <string>
#include <vector>

struct bench_run {
  double seconds = 0;        // wall time from fork to reaping
  long peak_kb = 0;          // ru_maxrss of the child, in KB
  int status = 0;            // as wait4 gives it
  bool over_bound = false;   // still running at the bound, so killed
};

// Runs argv in `dir` with standard output and error going to `log` and
// COPYRIGHT set (qaven asks for it); a child still running after `bound`
// seconds (0: no bound) is killed with SIGKILL and marked over_bound. false
// when it could not be started or reaped, errno telling why.
bool bench_run_once(const std::vector<std::string> &argv, const std::string &dir, const std::string &log,
                    double bound, bench_run &r);

// The first line of a file, for messages; empty when there is none.
std::string bench_first_line(const std::string &path);
