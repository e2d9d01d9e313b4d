// Sorted text output of an image four times the chunk store's memory limit,
// arriving in reverse address order, for both text formats:
//   large-1.*: the reader accepts it, its image equals the unsorted run's,
//              a spill file existed in TMPDIR and is gone at the end
//   large-2.*: the sorted run's peak memory stays less than the image above
//              the unsorted run's: a store holding the whole image would exceed it

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "e2e/harness.h"
#include "output/chunk_store.h"
#include "textrec_util.h"

namespace {

using namespace textrec_test;

constexpr uint32_t IMAGE_BYTES = 4 * CHUNK_STORE_LIMIT;
constexpr uint32_t PIECE = 4096;
constexpr int EXIT_NO_SPILL = 7;

int spill_files(const std::string &dir) {
  int n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name).rfind("qd", 0) == 0) n++;
    closedir(d);
  }
  return n;
}

class LargeImage : public TextWriter {
 protected:
  // Runs one output in a child process; its exit code, and that child's own
  // peak resident size in KiB.
  int run_child(int column, const std::string &name, bool sorted, long *peak_kib) {
    pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      return -1;
    }
    if (pid == 0) {
      setenv("TMPDIR", dir.dir.c_str(), 1);
      out_file = name.c_str();
      modeltest::fresh();  // a run of its own, writing name
      begin_run();
      outset::sub_options(column, std::string(sorted ? "a" : "u") + "b64" + (column == 2 ? "S3" : ""));
      run_set_out_stream(std::fopen(name.c_str(), "w"));
      out_format_table[column].begin();
      bytes_t piece(PIECE);
      for (uint32_t at = IMAGE_BYTES; at > 0; at -= PIECE) {
        uint32_t address = 0x100000 + at - PIECE;
        for (uint32_t i = 0; i < PIECE; i++) piece[i] = static_cast<uint8_t>((address + i) * 7 >> 3);
        outset::item_at(address);
        out_format_table[column].data(PIECE, piece.data(), 0, 1);
      }
      bool spilled = spill_files(dir.dir) > 0;
      out_format_table[column].end();
      std::fclose(run.out_stream);
      _exit(sorted && !spilled ? EXIT_NO_SPILL : 0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    *peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void check(int column, const char *ext, bool intel) {
    OUTSIDE_NEED("srec_info", "srecord");
    long unsorted_peak = 0, sorted_peak = 0;
    std::string plain = std::string("plain") + ext, sorted = std::string("sorted") + ext;
    ASSERT_EQ(run_child(column, plain, false, &unsorted_peak), 0);
    ASSERT_EQ(run_child(column, sorted, true, &sorted_peak), 0) << "large-1.1 a spill file existed";
    EXPECT_EQ(spill_files(dir.dir), 0) << "large-1.1 and is gone";
    outside::result r = info(sorted, intel);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "large-1.2 the sorted file is in ascending order";
    std::string a = write_image(plain, 0x100000, 0x100000 + IMAGE_BYTES, intel);
    EXPECT_EQ(a.size(), IMAGE_BYTES) << "large-1.3";
    EXPECT_TRUE(a == write_image(sorted, 0x100000, 0x100000 + IMAGE_BYTES, intel))
        << "large-1.3 the same image";
    if (!e2e::address_sanitizer) {
      EXPECT_LE(sorted_peak - unsorted_peak, IMAGE_BYTES / 1024) << "large-2.1 KiB above the unsorted run";
    }
  }
};

TEST_F(LargeImage, SortedSRecords) { check(2, ".sre", false); }
TEST_F(LargeImage, SortedIntelHex) { check(3, ".hex", true); }

}  // namespace
