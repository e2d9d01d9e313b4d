/*
 * Fuzz target: a whole locate of one input taken as an object module,
 * against a small fixed description, once for each output format (-f0 to
 * -f4) with the map file, each output written in the scratch folder. Each
 * run takes the program's own steps (locator_run) inside the process: it
 * begins and ends with run_reset, and its exit routine jumps back here with
 * the exit code instead of ending the process. The frames between the jump
 * and its point hold no object with a destructor. The handlers the run puts
 * on SIGINT and SIGTERM (left ignored by the exit routine) give way to the
 * fuzzer's own again after each run. A run must end with one of the
 * program's exit codes and leave no file but its output and map; a
 * sanitizer's report, a leak, another code or a file left behind (a
 * temporary one) stops the fuzzer with the input.
 */
#include <dirent.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/locator_run.h"
#include "driver/run_reset.h"
#include "fuzz_scratch.h"
#include "run/run_exit.h"

static const char description[] =
    "cpu {\n"
    "  amode far { attr Y0; map src=0 size=0x10000 dst=0 space=lin; }\n"
    "  amode a1 { attr Y1; map src=0 size=0x10000 dst=0 space=lin; }\n"
    "  space lin { map src=0 size=0x100000000 dst=0 bus=b; }\n"
    "}\n"
    "memory { chips rom size=0x8000 attr=r; chips ram size=0x8000 attr=w;\n"
    "  bus b { mem addr=0 chips=rom; mem addr=0x8000 chips=ram; } }\n"
    "software { layout { space lin { block all { cluster c { amode far, a1 {\n"
    "  section selection = x; section selection = r; section selection = w; } } } } } }\n";

// The outputs go; then only the description and the module may be left.
static void check_folder() {
  std::remove("out");
  std::remove("out.map");
  DIR *d = opendir(".");
  if (!d) std::abort();
  while (dirent *e = readdir(d)) {
    const char *n = e->d_name;
    if (std::strcmp(n, ".") && std::strcmp(n, "..") && std::strcmp(n, "t.dsc") && std::strcmp(n, "m.out")) {
      std::fprintf(stderr, "qaven left %s\n", n);
      std::abort();
    }
  }
  closedir(d);
}

// One run of the program in the process; the folder is checked before the
// reset, which would close what the run left open.
static void run_format(const char *format) {
  const char *words[] = {"qaven", "-M", format, "-o", "out", "-d", "t.dsc", "m.out", nullptr};
  struct sigaction interrupt, terminate;
  sigaction(SIGINT, nullptr, &interrupt);
  sigaction(SIGTERM, nullptr, &terminate);
  run_reset();
  sigjmp_buf end_point;
  run_exit_return_to(&end_point);
  if (sigsetjmp(end_point, 1) == 0) locator_run(8, const_cast<char **>(words));
  int code = run_exit.exit_return_code;
  if (code < 0 || code > 2) {
    std::fprintf(stderr, "qaven %s: exit code %d\n", format, code);
    std::abort();
  }
  check_folder();
  run_reset();
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGTERM, &terminate, nullptr);
}

// No banner on standard error; temporary files in the scratch folder, where
// the check finds one left behind.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_scratch::enter();
  fuzz_scratch::write_text("t.dsc", description);
  setenv("COPYRIGHT", "KORVANE", 1);
  setenv("TMPDIR", ".", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_scratch::write_file("m.out", data, size);
  for (const char *format : {"-f0", "-f1", "-f2", "-f3", "-f4"}) run_format(format);
  return 0;
}
