/*
 * Stop requests from signals. A handler may interrupt the program anywhere,
 * inside malloc or stdio included, so it only stores the signal; the work
 * is done by the action at the next safe point, where nothing is half made.
 * Only a read of standard input that blocks is left by the handler at once.
 * The handlers do not restart the calls they interrupt: an open, read or
 * write that waits on a FIFO or a device comes back, and the files the
 * program opens itself stop waiting once a stop is pending.
 */
#include "support/interrupt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/alloc.h"

interrupt_state interrupt;

namespace {

struct stop_file {      // the stream's own state behind stdio
  int fd;
  bool no_waiting;      // set once a stop is pending: reads and writes do not block
  bool cut;             // an old file emptied but for one byte: its length is set at the close
  off_t position;       // the file's offset; -1: asked of the file (appending, or no offsets)
  off_t end;            // the end of what was written (a cut file's length at the close)
  stop_file *next;      // the next open file
};

}  // namespace

// Bytes one truncation gives back when an old file is emptied: about 10 ms
// of the file system's work each.
constexpr off_t CUT_STEP = off_t{16} << 20;

// The open files' records, which belong to their streams and go with them.
// A file still open at exit stays reachable from
// here: the sanitizers' own fopencookie keeps the record out of a leak
// check's sight.
static stop_file *open_files = nullptr;

#ifdef QAVEN_TEST
static int64_t test_polls_left = 0;   // polls until the test's signal; 0: none
static int test_signal = 0;
static int64_t test_polls_met = 0;

static void test_poll() {
  test_polls_met++;
  if (test_polls_left > 0 && --test_polls_left == 0) std::raise(test_signal);
}

static void report_poll_count() {
  std::fprintf(stderr, "qaven test: %lld safe points\n", static_cast<long long>(test_polls_met));
}

void interrupt_test_hooks() {
  if (const char *n = std::getenv("QAVEN_TEST_SIGNAL_AT_POLL")) {
    const char *comma = std::strchr(n, ',');
    test_polls_left = std::atoll(n);
    test_signal = comma ? std::atoi(comma + 1) : SIGINT;
  }
  if (std::getenv("QAVEN_TEST_COUNT_POLLS")) std::atexit(report_poll_count);
}
#else
static void test_poll() {}
#endif

void interrupt_set_action(interrupt_action_fn action) { interrupt.stop_action = action; }

void interrupt_request(int sig) { interrupt.interrupt_pending = sig; }

void interrupt_poll() {
  test_poll();
  if (interrupt.interrupt_pending && interrupt.stop_action) interrupt.stop_action();
}

void interrupt_blocking_begin() {
  interrupt.interrupt_blocking = 1;  // first: a signal from here on leaves through the handler
  if (interrupt.interrupt_pending && interrupt.stop_action) {
    interrupt.interrupt_blocking = 0;
    interrupt.stop_action();
  }
}

void interrupt_blocking_end() { interrupt.interrupt_blocking = 0; }

/* ---- Files that do not wait after a stop ---- */

// The open flags of an fopen mode; -1 for a mode fopen does not take.
static int open_flags(const char *mode) {
  int flags;
  switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | (std::strchr(mode + 1, '+') ? O_TRUNC : 0); break;   // else cut_old_bytes
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: return -1;
  }
  const char *rest = mode + 1;
  if (std::strchr(rest, '+')) flags |= O_RDWR;
  else flags |= mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (std::strchr(rest, 'x')) flags |= O_EXCL;
  return flags;
}

// From a stop on, the file no longer waits: a call that would block fails.
static void stop_waiting(stop_file *f) {
  if (f->no_waiting) return;
  int flags = fcntl(f->fd, F_GETFL);
  if (flags >= 0) fcntl(f->fd, F_SETFL, flags | O_NONBLOCK);
  f->no_waiting = true;
}

static ssize_t stop_read(void *cookie, char *buffer, size_t n) {
  auto *f = static_cast<stop_file *>(cookie);
  for (;;) {
    if (interrupt.interrupt_pending) {   // the reader meets an error; the next safe point stops the run
      errno = EINTR;
      return -1;
    }
    ssize_t got = read(f->fd, buffer, n);
    if (got > 0 && f->position >= 0) f->position += got;
    if (got >= 0 || errno != EINTR) return got;
  }
}

// All n bytes, or what was written before an error (0 for none: stdio then
// marks the stream). With a stop pending what would wait is dropped.
static ssize_t stop_write(void *cookie, const char *bytes, size_t n) {
  auto *f = static_cast<stop_file *>(cookie);
  size_t done = 0;
  while (done < n) {
    if (interrupt.interrupt_pending) stop_waiting(f);
    ssize_t put = write(f->fd, bytes + done, n - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      if (f->position >= 0) f->position += put;
      if (f->position > f->end) f->end = f->position;
      continue;
    }
    if (put < 0 && errno == EINTR) continue;                  // the next try does not wait
    if (put < 0 && errno == EAGAIN && f->no_waiting) break;   // nobody takes it: dropped
    return static_cast<ssize_t>(done);
  }
  return static_cast<ssize_t>(n);
}

// stdio asks for the offset at every ftell: the kept one answers that.
static int stop_seek(void *cookie, off64_t *offset, int whence) {
  auto *f = static_cast<stop_file *>(cookie);
  if (f->position >= 0 && whence == SEEK_CUR && *offset == 0) {
    *offset = f->position;
    return 0;
  }
  off_t at = lseek(f->fd, static_cast<off_t>(*offset), whence);
  if (at < 0) return -1;
  if (f->position >= 0) f->position = at;
  *offset = at;
  return 0;
}

static int stop_close(void *cookie) {
  auto *f = static_cast<stop_file *>(cookie);
  stop_file **link = &open_files;
  while (*link != f) link = &(*link)->next;
  *link = f->next;
  int result = f->cut && ftruncate(f->fd, f->end) != 0 ? -1 : 0;
  if (close(f->fd) != 0) result = -1;
  std::free(f);
  return result;
}

// A regular file opened to be written (mode "w" without "+") loses its old
// bytes in steps, a safe point before each, instead of in one truncation
// that takes a tenth of a second on a file of hundreds of megabytes. One
// byte stays until the close sets the length written: a file system may
// write out at its close everything written to a file that a truncation
// emptied. 1 when the file was cut, 0 when it had nothing to cut, -1 with
// errno when a truncation failed.
static int cut_old_bytes(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return 0;
  for (off_t size = st.st_size; size > 1;) {
    interrupt_poll();
    size = size - 1 > CUT_STEP ? size - CUT_STEP : 1;
    if (ftruncate(fd, size) != 0) return -1;
  }
  return 1;
}

FILE *interrupt_fopen(const char *name, const char *mode) {
  int flags = name && mode ? open_flags(mode) : -1;
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  int fd;
  do {
    interrupt_poll();   // a stop pending now or met by the open below is acted on here
    fd = open(name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  int cut = mode[0] == 'w' && !(flags & O_TRUNC) ? cut_old_bytes(fd) : 0;
  if (cut < 0) {
    int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  auto *f = static_cast<stop_file *>(alloc_bytes(sizeof(stop_file)));
  f->fd = fd;
  f->no_waiting = false;
  f->cut = cut == 1;
  f->position = flags & O_APPEND ? -1 : lseek(fd, 0, SEEK_CUR);
  f->end = 0;
  static const cookie_io_functions_t calls = {stop_read, stop_write, stop_seek, stop_close};
  FILE *stream = fopencookie(f, mode, calls);
  if (!stream) {
    close(fd);
    std::free(f);
    alloc_fail();   // a valid mode: only memory is missing
  }
  f->next = open_files;
  open_files = f;
  return stream;
}

void interrupt_reset() { interrupt = {}; }
