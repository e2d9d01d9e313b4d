// Files opened so that a stop request never leaves the program waiting.
//   interrupt-1.*: the modes open as fopen's do; offsets after reads, writes and seeks
//   interrupt-2.*: the open is a safe point; an open that waits for a FIFO's
//                  reader is cut short by the signal and acted on
//   interrupt-3.*: with a stop pending, a write a FIFO cannot take is dropped,
//                  a read fails at once, a regular file takes every write
//   interrupt-4.*: an old file opened to be written anew: it holds exactly
//                  what was written once closed, and a large one is emptied
//                  with safe points on the way
#include "support/interrupt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/harness.h"

namespace {

using e2e::read_file;
using e2e::write_file;

class InterruptFile : public ::testing::Test {
 protected:
  e2e::scratch_dir scratch;
  std::string dir = scratch.path;
  void SetUp() override {
    interrupt.interrupt_pending = 0;
  }
  void TearDown() override {
    interrupt.interrupt_pending = 0;
  }
  std::string at(const char *name) const { return dir + "/" + name; }
};

TEST_F(InterruptFile, ModesOpenAsFopenDoes) {  // interrupt-1.1
  struct mode_case {
    const char *mode;
    const char *before;   // the file's text first; none: no file
    const char *written;
    const char *after;    // the text then; none: the open fails
    int error;            // errno of a failed open
  };
  const mode_case cases[] = {
      {"r", nullptr, "", nullptr, ENOENT},
      {"w", "old", "new", "new", 0},
      {"wb", nullptr, "new", "new", 0},
      {"a", "old", "new", "oldnew", 0},
      {"r+", "old", "N", "Nld", 0},
      {"wx", "old", "new", nullptr, EEXIST},
      {"q", "old", "", nullptr, EINVAL},
  };
  for (const mode_case &c : cases) {
    SCOPED_TRACE(c.mode);
    std::string path = at("f");
    unlink(path.c_str());
    if (c.before) write_file(path, c.before);
    errno = 0;
    FILE *f = interrupt_fopen(path.c_str(), c.mode);
    if (!c.after) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_NE(f, nullptr);
    fputs(c.written, f);
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(read_file(path), c.after);
  }
}

TEST_F(InterruptFile, OffsetsFollowReadsWritesAndSeeks) {  // interrupt-1.2
  FILE *f = interrupt_fopen(at("f").c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  fputs("abcdef", f);
  EXPECT_EQ(ftell(f), 6);
  ASSERT_EQ(fseek(f, 2, SEEK_SET), 0);
  EXPECT_EQ(fgetc(f), 'c');
  EXPECT_EQ(ftell(f), 3);
  ASSERT_EQ(fseek(f, -1, SEEK_END), 0);
  EXPECT_EQ(fgetc(f), 'f');
  ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
  fputs("X", f);
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(read_file(at("f")), "Xbcdef");
}

[[noreturn]] void stop_with_7() { _exit(7); }

// In a child: SIGTERM only recorded, as the program's handler does, and a
// stop acted on by exit code 7.
void record_sigterm_and_stop_with_7() {
  struct sigaction act = {};
  act.sa_handler = [](int sig) { interrupt.interrupt_pending = sig; };
  sigemptyset(&act.sa_mask);
  sigaction(SIGTERM, &act, nullptr);
  interrupt_set_action(stop_with_7);
}

TEST_F(InterruptFile, OpenIsASafePoint) {  // interrupt-2.1
  auto child = [&] {
    interrupt_set_action(stop_with_7);
    interrupt.interrupt_pending = SIGTERM;
    interrupt_fopen(at("never").c_str(), "w");
    _exit(8);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(7), "");
  struct stat st;
  EXPECT_NE(stat(at("never").c_str(), &st), 0) << "the stop comes before the open";
}

// The signal comes once the open sleeps, from a second thread that watches
// the first in /proc; the handler restarts nothing and only records it.
TEST_F(InterruptFile, OpenThatWaitsForAReaderIsCutShort) {  // interrupt-2.2
  std::string fifo = at("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  auto child = [&] {
    record_sigterm_and_stop_with_7();
    const long main_thread = syscall(SYS_gettid);
    std::thread watcher([main_thread] {
      const std::string task = "/proc/self/task/" + std::to_string(main_thread);
      for (int i = 0; i < 2000; i++) {
        std::string call = read_file(task + "/syscall");
        if (!call.empty() && std::atol(call.c_str()) == SYS_openat) break;
        usleep(10000);
      }
      syscall(SYS_tgkill, getpid(), main_thread, SIGTERM);
    });
    watcher.detach();
    interrupt_fopen(fifo.c_str(), "w");
    _exit(8);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(7), "");
}

TEST_F(InterruptFile, WriteAFifoCannotTakeIsDroppedOnceAStopIsPending) {  // interrupt-3.1
  std::string fifo = at("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  FILE *f = interrupt_fopen(fifo.c_str(), "w");
  ASSERT_NE(f, nullptr);
  const long capacity = fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  interrupt.interrupt_pending = SIGTERM;             // no action: the program goes on
  const std::string bytes(4 * capacity, 'x');
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  EXPECT_EQ(fflush(f), 0);
  EXPECT_FALSE(ferror(f));
  EXPECT_EQ(fclose(f), 0);
  // what fitted went through
  std::string got(bytes.size(), '\0');
  EXPECT_EQ(read(reader, got.data(), got.size()), capacity);
  close(reader);
}

TEST_F(InterruptFile, ReadFailsAtOnceWhileAStopIsPending) {  // interrupt-3.2
  std::string fifo = at("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  FILE *f = interrupt_fopen(fifo.c_str(), "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write(writer, "z", 1), 1);
  EXPECT_EQ(fgetc(f), 'z');
  interrupt.interrupt_pending = SIGINT;              // nothing more is written: a read would wait
  EXPECT_EQ(fgetc(f), EOF);
  EXPECT_TRUE(ferror(f));
  EXPECT_EQ(errno, EINTR);
  fclose(f);
  close(writer);
}

TEST_F(InterruptFile, RegularFileTakesEveryWriteWhileAStopIsPending) {  // interrupt-3.3
  FILE *f = interrupt_fopen(at("f").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  interrupt.interrupt_pending = SIGTERM;
  const std::string bytes(100000, 'y');
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(read_file(at("f")), bytes);
}

// An old file of `size` bytes, sparse but for "old" at its start and end.
void put_old(const std::string &path, off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  if (size >= 3) {
    ASSERT_EQ(pwrite(fd, "old", 3, 0), 3);
    ASSERT_EQ(pwrite(fd, "old", 3, size - 3), 3);
  }
  close(fd);
}

constexpr off_t MB = off_t{1} << 20;

TEST_F(InterruptFile, OldFileWrittenAnewHoldsWhatWasWritten) {  // interrupt-4.1
  struct anew_case {
    const char *mode;
    off_t old_size;
    const char *first, *at_6;   // written from the start, then at offset 6 (none: nothing)
    std::string after;
  };
  const anew_case cases[] = {
      {"w", 0, "new", nullptr, "new"},
      {"w", 1, "", nullptr, ""},
      {"w", 10, "new", nullptr, "new"},                      // shorter than the old text
      {"wb", 10, "ab", "Z", std::string("ab\0\0\0\0Z", 7)},   // a hole, as after a truncation
      {"w", 40 * MB, "", nullptr, ""},                        // larger than the steps of the cut
      {"wb", 40 * MB, "abcdefgh", "Z", "abcdefZh"},
      {"w+", 40 * MB, "new", nullptr, "new"},                 // read back: truncated at the open
  };
  for (const anew_case &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " over " + std::to_string(c.old_size) + " bytes");
    std::string path = at("f");
    put_old(path, c.old_size);
    FILE *f = interrupt_fopen(path.c_str(), c.mode);
    ASSERT_NE(f, nullptr);
    fputs(c.first, f);
    if (c.at_6) {
      ASSERT_EQ(fseek(f, 6, SEEK_SET), 0);
      fputs(c.at_6, f);
    }
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(read_file(path), c.after);
  }
}

#ifdef QAVEN_TEST
// The open's own safe point is the first; the cut's steps bring the next.
TEST_F(InterruptFile, LargeOldFileIsEmptiedWithSafePoints) {  // interrupt-4.2
  std::string path = at("f");
  put_old(path, 40 * MB);
  auto child = [&] {
    record_sigterm_and_stop_with_7();
    setenv("QAVEN_TEST_SIGNAL_AT_POLL", ("2," + std::to_string(SIGTERM)).c_str(), 1);
    interrupt_test_hooks();
    interrupt_fopen(path.c_str(), "w");
    _exit(8);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(7), "");
}
#endif

}  // namespace
