/*
 * Fuzz target: a whole locate of one input taken as an object module,
 * against a small fixed description, once for each output format (-f0 to
 * -f4) with the map file, each output written in the scratch folder. A run
 * holds state across the whole process, so each one is the program itself,
 * built with the same sanitizers, started per input and format: the fuzzer
 * sees no coverage from it and mutates its seeds blindly. A run must end
 * with one of the program's exit codes and leave no file but its output and
 * map; a signal, a sanitizer's report (exit code 86), another code or a
 * file left behind (a temporary one) stops the fuzzer with the input.
 */
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_scratch.h"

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

static void run_format(const char *format) {
  const char *argv[] = {QAVEN_BINARY, "-M", format, "-o", "out", "-d", "t.dsc", "m.out", nullptr};
  char *envp[] = {const_cast<char *>("COPYRIGHT=KORVANE"), const_cast<char *>("TMPDIR=."),
                  const_cast<char *>("ASAN_OPTIONS=exitcode=86:detect_leaks=1"),
                  const_cast<char *>("UBSAN_OPTIONS=exitcode=86"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, QAVEN_BINARY, &actions, nullptr, const_cast<char **>(argv), envp) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  pid_t done;
  while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }  // the fuzzer's own timer interrupts the wait
  if (done != pid) std::abort();
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 2) {
    std::fprintf(stderr, "qaven %s: %s %d\n", format, WIFEXITED(status) ? "exit code" : "signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    std::abort();
  }
}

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

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_scratch::enter();
  fuzz_scratch::write_text("t.dsc", description);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_scratch::write_file("m.out", data, size);
  for (const char *format : {"-f0", "-f1", "-f2", "-f3", "-f4"}) {
    run_format(format);
    check_folder();
  }
  return 0;
}
