#pragma once
// Counts how often a file is opened, seen from outside whatever opens it: an
// inotify watch on the file, read once the work is done.

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

struct open_count {
  int fd = -1;

  // Watches path from now on; the file must exist.
  explicit open_count(const std::string &path) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes are watched too: identical events in a row are merged into one,
    // and an open followed by a close never is.
    if (fd >= 0 && inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      close(fd);
      fd = -1;
    }
  }
  ~open_count() {
    if (fd >= 0) close(fd);
  }
  open_count(const open_count &) = delete;
  open_count &operator=(const open_count &) = delete;

  bool watching() const { return fd >= 0; }

  // The opens since the watch was set (or since the last call); -1 when
  // events were lost because too many came.
  long opens() {
    long n = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) return n;
      for (char *p = buffer; p < buffer + got;) {
        const auto *e = reinterpret_cast<const inotify_event *>(p);
        if (e->mask & IN_Q_OVERFLOW) return -1;
        if (e->mask & IN_OPEN) n++;
        p += sizeof(inotify_event) + e->len;
      }
    }
  }
};
