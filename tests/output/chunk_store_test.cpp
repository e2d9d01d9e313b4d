// The chunk store.
//   chunk_store-1.*: put sequences and the chunks they come back as
//   chunk_store-2.*: many chunks through the temporary file: held bytes, order, clean-up
//   chunk_store-3.*: the same inputs through the direct form of the store
//   chunk_store-4.*: failures of the temporary file
#include "output/chunk_store.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "output/chunk_store_direct.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "support/strbuf.h"

namespace {

using direct::call;

// Tests the chunk store by putting byte runs into it and recording every call the flush call-back
// gets as a vector of calls. Those calls are compared with expected lists, with the direct form's
// calls, or with the bytes of all puts laid out in start order. The fixture points TMPDIR at a
// scratch folder, so temp_files can count the store's spill files (names beginning "qd" and ending
// ".tld") before and after each flush. Generated inputs come from a seeded mt19937, so every case
// sees the same chunks each run. The death tests run a child process that must exit with code 2
// after an F421 message naming the spill file.
struct put_item {
  uint32_t start, end;
  std::string bytes;
};

// The flush call-back: arg must point to a std::vector<call>, and the length bytes are copied into
// a std::string, so a recorded call does not point into the store's buffer.
void record_call(uint32_t start, uint32_t end, const uint8_t *bytes, uint32_t length, void *arg) {
  static_cast<std::vector<call> *>(arg)->push_back(
      {start, end, std::string(reinterpret_cast<const char *>(bytes), length)});
}

// The bytes are wrapped in a fresh STRBUF for chunk_store_put, which is destroyed right after; a
// null store is passed on unchanged, which DefaultStoreAndReuse relies on.
void put(chunk_store *store, const put_item &p) {
  STRBUF *b = strbuf_create(0);
  strbuf_add_bytes(b, p.bytes.data(), static_cast<uint32_t>(p.bytes.size()));
  chunk_store_put(store, b, p.start, p.end);
  strbuf_destroy(b);
}

std::vector<call> flush(chunk_store *store) {
  std::vector<call> calls;
  chunk_store_flush(store, record_call, &calls);
  return calls;
}

// n bytes of one letter: each chunk's bytes tell where they came from.
put_item item(uint32_t start, uint32_t length, char letter) {
  // The end is exclusive: item(1000, 10, 'b') is [1000, 1010) holding ten 'b'.
  return {start, start + length, std::string(length, letter)};
}

// The temporary files of the store in dir.
int temp_files(const std::string &dir) {
  int n = 0;
  // A folder that cannot be opened counts as holding no files.
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      // The size check keeps substr in range, and a name that is only ".tld" is not counted; a
      // file counts only with both the "qd" prefix and the ".tld" suffix.
      bool tld = name.size() > 4 && name.substr(name.size() - 4) == ".tld";
      if (name.rfind("qd", 0) == 0 && tld) n++;
    }
    closedir(d);
  }
  return n;
}

class ChunkStoreTest : public ::testing::Test {
 protected:
  e2e::scratch_dir dir;
  void SetUp() override {
    // The store's temporary files land in TMPDIR, so each test sees only its own; the program name
    // starts the messages that the death-test pattern matches.
    setenv("TMPDIR", dir.path.c_str(), 1);
    run_exit_set_prog_name("qaven");
  }
  void TearDown() override { unsetenv("TMPDIR"); }
};

TEST_F(ChunkStoreTest, PutSequences) {
  struct sequence_case {
    const char *id;
    uint32_t limit;
    int join_mode;
    std::vector<put_item> puts;
    std::vector<call> calls;
    int temp_after_puts;   // temporary files while the chunks are stored
  };
  const std::string a10(10, 'a'), b10(10, 'b'), c10(10, 'c');
  // Each chunk costs its length plus 10: in 1.4, 90 + 10 reaches the limit of 100, so the chunk
  // goes to the file; in 1.6, 8097 + 10 equals the limit of 8107 and comes back as 4048 + 4048 + 1
  // bytes; in 1.7, c at [90, 100) joins only the first chunk starting at 100 (a), and b and d are
  // left apart.
  const sequence_case cases[] = {
      {"chunk_store-1.1 the later pair is joined", CHUNK_STORE_LIMIT, CHUNK_STORE_JOIN,
       {item(3000, 10, 'a'), item(1000, 10, 'b'), item(1010, 10, 'c')},
       {{1000, 1020, b10 + c10}, {3000, 3010, a10}}, 0},
      {"chunk_store-1.2 joined lengths reach 65535", CHUNK_STORE_LIMIT, CHUNK_STORE_JOIN,
       {item(0, 40000, 'a'), item(40000, 25535, 'b')},
       {{0, 40000, std::string(40000, 'a')}, {40000, 65535, std::string(25535, 'b')}}, 0},
      {"chunk_store-1.3 joined lengths stay below 65535", CHUNK_STORE_LIMIT, CHUNK_STORE_JOIN,
       {item(0, 40000, 'a'), item(40000, 25534, 'b')},
       {{0, 65534, std::string(40000, 'a') + std::string(25534, 'b')}}, 0},
      {"chunk_store-1.4 length plus 10 reaches the limit", 100, CHUNK_STORE_JOIN, {item(5, 90, 'a')},
       {{5, 95, std::string(90, 'a')}}, 1},
      {"chunk_store-1.5 one below stays in memory", 100, CHUNK_STORE_JOIN, {item(5, 89, 'a')},
       {{5, 94, std::string(89, 'a')}}, 0},
      {"chunk_store-1.6 a file chunk comes in pieces", 8107, CHUNK_STORE_JOIN, {item(0, 8097, 'a')},
       {{0, 8097, std::string(4048, 'a')}, {0, 8097, std::string(4048, 'a')}, {0, 8097, "a"}}, 1},
      {"chunk_store-1.7 equal starts in put order", CHUNK_STORE_LIMIT, CHUNK_STORE_JOIN,
       {item(100, 10, 'a'), item(100, 10, 'b'), item(90, 10, 'c'), item(100, 10, 'd')},
       {{90, 110, c10 + a10}, {100, 110, b10}, {100, 110, std::string(10, 'd')}}, 0},
      {"chunk_store-1.8 no joins", CHUNK_STORE_LIMIT, CHUNK_STORE_NO_JOIN,
       {item(1010, 10, 'c'), item(1000, 10, 'b'), item(1020, 10, 'a')},
       {{1000, 1010, b10}, {1010, 1020, c10}, {1020, 1030, a10}}, 0},
      {"chunk_store-1.9 file chunks side by side are joined", 100, CHUNK_STORE_JOIN,
       {item(0, 200, 'a'), item(200, 200, 'b')},
       {{0, 400, std::string(200, 'a') + std::string(200, 'b')}}, 1},
      {"chunk_store-1.10 file chunks apart in the file", 100, CHUNK_STORE_JOIN,
       {item(200, 200, 'b'), item(0, 200, 'a')},
       {{0, 200, std::string(200, 'a')}, {200, 400, std::string(200, 'b')}}, 1},
      {"chunk_store-1.11 memory and file chunks stay apart", 100, CHUNK_STORE_JOIN,
       {item(0, 50, 'a'), item(50, 100, 'b')},
       {{0, 50, std::string(50, 'a')}, {50, 150, std::string(100, 'b')}}, 1},
      // The held chunks reach the limit: they go to the file and come back
      // in address order with the chunk that stayed.
      {"chunk_store-1.12 spilled and held chunks", 50, CHUNK_STORE_JOIN,
       {item(20, 10, 'a'), item(0, 10, 'b'), item(10, 10, 'c'), item(40, 10, 'd')},
       {{0, 30, b10 + c10 + a10}, {40, 50, std::string(10, 'd')}}, 1},
      {"chunk_store-1.13 an empty chunk", CHUNK_STORE_LIMIT, CHUNK_STORE_JOIN,
       {item(10, 0, 'a'), item(10, 5, 'b')}, {{10, 15, "bbbbb"}}, 0},
  };
  // Each case gets its own store, and after its flush no temporary file may remain and nothing may
  // be held.
  for (const sequence_case &c : cases) {
    chunk_store *store = chunk_store_new(nullptr, c.limit, c.join_mode);
    for (const put_item &p : c.puts) put(store, p);
    EXPECT_EQ(temp_files(dir.path), c.temp_after_puts) << c.id;
    EXPECT_EQ(flush(store), c.calls) << c.id;
    EXPECT_EQ(temp_files(dir.path), 0) << c.id;
    EXPECT_EQ(chunk_store_held(store), 0u) << c.id;
    chunk_store_free(store);
  }
}

TEST_F(ChunkStoreTest, DefaultStoreAndReuse) {
  // A null store is the default one; y at [4, 8) and x at [8, 12) touch, so they come back as one
  // call "yyyyxxxx".
  put(nullptr, item(8, 4, 'x'));
  put(nullptr, item(4, 4, 'y'));
  // Held bytes count each chunk's length plus CHUNK_STORE_OVERHEAD, here two chunks of 4 bytes.
  EXPECT_EQ(chunk_store_held(nullptr), 2u * (4 + CHUNK_STORE_OVERHEAD));
  EXPECT_EQ(flush(nullptr), (std::vector<call>{{4, 12, "yyyyxxxx"}})) << "chunk_store-1.14";
  // A flushed store takes new chunks, through a new temporary file.
  chunk_store *store = chunk_store_new(nullptr, 30, CHUNK_STORE_JOIN);
  for (int round = 0; round < 2; round++) {
    put(store, item(100, 15, 'p'));
    put(store, item(0, 15, 'q'));
    EXPECT_EQ(temp_files(dir.path), 1) << "chunk_store-1.15 round " << round;
    EXPECT_EQ(flush(store), (std::vector<call>{{0, 15, std::string(15, 'q')},
                                               {100, 115, std::string(15, 'p')}}));
    EXPECT_EQ(temp_files(dir.path), 0);
  }
  chunk_store_free(store);
  chunk_store_free(nullptr);
}

// count chunks of 1 to 80 bytes, laid end to end with an occasional gap,
// in shuffled order; with equal starts when overlap is set.
std::vector<put_item> generated(uint32_t seed, int count, bool overlap, bool long_ones) {
  // Seeded, so the same seed gives the same chunks and the same shuffle.
  std::mt19937 random(seed);
  std::vector<put_item> items;
  uint32_t address = 0x1000;
  for (int i = 0; i < count; i++) {
    uint32_t length = 1 + random() % 80;
    // About one chunk in 50 becomes 3000 to 8999 bytes, past the limits of 2000 and 2500 in the
    // comparison cases, so such chunks cannot be held in memory.
    if (long_ones && random() % 50 == 0) length = 3000 + random() % 6000;
    if (random() % 7 == 0) address += 1 + random() % 100;
    // With overlap, about a quarter of the chunks reuse an earlier chunk's start; address moves on
    // only when the chunk was put at it.
    uint32_t start = overlap && random() % 4 == 0 && !items.empty()
                         ? items[random() % items.size()].start
                         : address;
    char letter = static_cast<char>('a' + i % 26);
    std::string bytes(length, letter);
    // The first byte carries the low 8 bits of i, so two chunks of the same letter can still be
    // told apart in the output.
    bytes[0] = static_cast<char>(i & 0xFF);  // tells chunks of one letter apart
    items.push_back({start, start + length, bytes});
    if (start == address) address += length;
  }
  std::shuffle(items.begin(), items.end(), random);
  return items;
}

// Every chunk in (start, put order), as the store must hand them back.
std::string in_address_order(const std::vector<put_item> &items) {
  std::vector<put_item> sorted = items;
  // stable_sort keeps chunks with equal starts in the order they were put, which is the order the
  // store must return them in.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const put_item &a, const put_item &b) { return a.start < b.start; });
  std::string all;
  for (const put_item &p : sorted) all += p.bytes;
  return all;
}

std::string all_bytes(const std::vector<call> &calls) {
  std::string all;
  for (const call &c : calls) all += c.bytes;
  return all;
}

TEST_F(ChunkStoreTest, ManyChunksThroughTheFile) {
  const uint32_t limit = 4096;
  std::vector<put_item> items = generated(7, 420, false, false);
  size_t total = 0;
  for (const put_item &p : items) total += p.bytes.size();
  // The inputs must be at least four times the limit, so that several spills take place.
  ASSERT_GE(total, 4 * limit) << "four times the limit: several spills";
  chunk_store *store = chunk_store_new(nullptr, limit, CHUNK_STORE_JOIN);
  for (const put_item &p : items) {
    put(store, p);
    // After every put, held bytes stay below the limit.
    ASSERT_LT(chunk_store_held(store), limit) << "chunk_store-2.1";
  }
  // All spills share one temporary file.
  EXPECT_EQ(temp_files(dir.path), 1) << "chunk_store-2.2";
  std::vector<call> calls = flush(store);
  // adjacent_find finds a call that reaches past the start of the next one; there must be none.
  auto overlapping = [](const call &a, const call &b) { return a.end > b.start; };
  EXPECT_EQ(std::adjacent_find(calls.begin(), calls.end(), overlapping), calls.end())
      << "chunk_store-2.3 chunks apart and in order";
  EXPECT_EQ(all_bytes(calls), in_address_order(items)) << "chunk_store-2.4 each chunk once, in order";
  EXPECT_EQ(temp_files(dir.path), 0) << "chunk_store-2.5";
  chunk_store_free(store);
}

// Calls of one chunk (pieces share start and end) become one; with joins,
// touching chunks become one too: what a writer makes of them.
std::vector<call> normalised(const std::vector<call> &calls, bool join) {
  // The two stores may split chunks into different pieces and join touching chunks differently, so
  // both outputs are reduced to what a writer would get: with joins, {0, 10} followed by {10, 20}
  // becomes {0, 20}.
  std::vector<call> chunks;
  for (const call &c : calls) {
    // Calls with the same start and end as the previous call are pieces of one chunk read back
    // from the file.
    if (!chunks.empty() && chunks.back().start == c.start && chunks.back().end == c.end)
      chunks.back().bytes += c.bytes;
    else
      chunks.push_back(c);
  }
  if (!join) return chunks;
  std::vector<call> runs;
  for (const call &c : chunks) {
    if (!runs.empty() && runs.back().end == c.start) {
      runs.back().bytes += c.bytes;
      runs.back().end = c.end;
    } else {
      runs.push_back(c);
    }
  }
  return runs;
}

TEST_F(ChunkStoreTest, AgreesWithTheDirectForm) {
  struct compare_case {
    const char *id;
    uint32_t seed, limit;
    int count;
    int join_mode;
    bool long_ones;
  };
  const compare_case cases[] = {
      {"chunk_store-3.1 in memory", 1, CHUNK_STORE_LIMIT, 2000, CHUNK_STORE_JOIN, false},
      {"chunk_store-3.2 many spills", 2, 2000, 2000, CHUNK_STORE_JOIN, false},
      {"chunk_store-3.3 many spills, no joins", 3, 2000, 2000, CHUNK_STORE_NO_JOIN, false},
      {"chunk_store-3.4 long chunks to the file", 4, 2500, 1500, CHUNK_STORE_JOIN, true},
      {"chunk_store-3.5 long chunks, no joins", 5, 2500, 1500, CHUNK_STORE_NO_JOIN, true},
      {"chunk_store-3.6 a tight limit", 6, 100, 800, CHUNK_STORE_JOIN, false},
  };
  for (const compare_case &c : cases) {
    std::vector<put_item> items = generated(c.seed, c.count, false, c.long_ones);
    // The direct form takes joining as a bool, while the store takes the join mode.
    direct::store reference(c.limit, c.join_mode == CHUNK_STORE_JOIN);
    chunk_store *store = chunk_store_new(nullptr, c.limit, c.join_mode);
    for (const put_item &p : items) {
      reference.put(p.bytes, p.start, p.end);
      put(store, p);
      ASSERT_LT(chunk_store_held(store), c.limit) << c.id;
    }
    bool join = c.join_mode == CHUNK_STORE_JOIN;
    EXPECT_EQ(normalised(flush(store), join), normalised(reference.flush(), join)) << c.id;
    chunk_store_free(store);
  }
}

TEST_F(ChunkStoreTest, EqualStartsComeBackInPutOrder) {
  // Here the inputs have both equal starts and long chunks, put with a limit of 1500 in both join
  // modes.
  std::vector<put_item> items = generated(11, 2000, true, true);
  for (int join_mode : {CHUNK_STORE_JOIN, CHUNK_STORE_NO_JOIN}) {
    chunk_store *store = chunk_store_new(nullptr, 1500, join_mode);
    for (const put_item &p : items) put(store, p);
    std::vector<call> calls = flush(store);
    auto by_start = [](const call &a, const call &b) { return a.start < b.start; };
    // This checks the order of starts only; among equal starts, the order is checked by the bytes
    // compared on the next line.
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end(), by_start))
        << "chunk_store-3.7 join mode " << join_mode;
    EXPECT_EQ(all_bytes(calls), in_address_order(items)) << "chunk_store-3.8 join mode " << join_mode;
    chunk_store_free(store);
  }
}

// The bodies of the death tests; the store's messages go to standard error.
void messages_to_stderr() {
  // In the death-test child, messages must go to standard error, where EXPECT_EXIT matches them;
  // the listing stream is kept.
  run_exit_set_streams(stderr, run_exit.listing_stream);
  run_exit_set_prog_name("qaven");
}

// A file-size limit stops a spill midway.
void spill_past_a_size_limit() {
  messages_to_stderr();
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
  // process, so the store's own failure path runs.
  signal(SIGXFSZ, SIG_IGN);
  // 20000 bytes, far below the 200000 bytes the 2000 chunks bring when the limit is 1000.
  rlimit small = {20000, 20000};
  setrlimit(RLIMIT_FSIZE, &small);
  chunk_store *store = chunk_store_new(nullptr, 1000, CHUNK_STORE_JOIN);
  for (uint32_t i = 0; i < 2000; i++) put(store, item(i * 100, 100, 'z'));
  flush(store);
  // Reached only if no write failed, and then EXPECT_EXIT, expecting code 2, fails.
  exit(0);
}

// A global, because the call-back is given a null arg.
std::string cut_folder;   // where the temporary file is cut to nothing

// On every flush call, each "qd" file in cut_folder is cut to zero length; a failed truncate exits
// with 3, so it cannot pass for the store's exit code of 2.
void cut_temporary_file(uint32_t, uint32_t, const uint8_t *, uint32_t, void *) {
  if (DIR *d = opendir(cut_folder.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name).rfind("qd", 0) == 0 &&
          truncate((cut_folder + "/" + e->d_name).c_str(), 0) != 0)
        exit(3);
    closedir(d);
  }
}

// The spill is cut behind the store's back while it is read back (its runs
// are longer than one read window, so reading goes on after the first call).
void spill_cut_while_read(const std::string &folder) {
  messages_to_stderr();
  cut_folder = folder;
  chunk_store *store = chunk_store_new(nullptr, 100000, CHUNK_STORE_JOIN);
  // Chunk i ends where chunk i−1 starts, so each new chunk touches the one put before it, and the
  // chunks build up long runs.
  for (uint32_t i = 0; i < 3000; i++) put(store, item((3000 - i) * 100, 100, 'z'));
  chunk_store_flush(store, cut_temporary_file, nullptr);
  exit(0);
}

TEST_F(ChunkStoreTest, FailuresOfTheTemporaryFile) {
  // The message "qaven F421 (0): Error writing file", with its parentheses escaped, followed by a
  // path ending in a qd…tld name.
  const std::string name_pattern = "qaven F421 \\(0\\): Error writing file .*/qd[^ ]*\\.tld";
  EXPECT_EXIT(spill_past_a_size_limit(), ::testing::ExitedWithCode(2), name_pattern)
      << "chunk_store-4.1";
  // Checked in the parent after the child has exited: no temporary file may be left in the scratch
  // folder.
  EXPECT_EQ(temp_files(dir.path), 0) << "chunk_store-4.1 the exit removes it";
  EXPECT_EXIT(spill_cut_while_read(dir.path), ::testing::ExitedWithCode(2), name_pattern)
      << "chunk_store-4.2";
  EXPECT_EQ(temp_files(dir.path), 0) << "chunk_store-4.2";
}

}  // namespace
