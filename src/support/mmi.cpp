/*
 * Memory manager. A request of n bytes belongs to a size class (8 for n up
 * to 8, else n rounded up to 4, plus the leak word while leak tracking is
 * on); a class with a registered pool is served from its unit pool, any
 * other from the heap. A block is returned with the size it was taken with,
 * which names its class again. Size records hang in 511 buckets by class.
 * Only classes between the smallest and largest ever handed out may be freed.
 */
#include "support/mmi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/alloc.h"
#include "support/check.h"
#include "support/pmm.h"

namespace {

constexpr uint32_t SIZE_BUCKETS = 511;
constexpr uint32_t MMI_TRACK = 1;       // size record flag: track leaks of this size
constexpr int64_t LEAK_WORD = 8;        // hidden allocation number, keeps blocks aligned
constexpr int64_t SIZE_WORD = 8;        // hidden size of the _sized blocks
constexpr size_t LEAK_BITS_START = 20000;

struct MMI_SIZE_POOL {
  uint32_t flags;          // MMI_TRACK
  MMI_SIZE_POOL *next;     // next record of the bucket
  int64_t size;            // size class
  PMM_POOL *pool;
};

struct leak_state {
  bool on = false;                 // hidden word in front of every block
  bool all_sizes = true;           // track every size, else sizes flagged MMI_TRACK
  uint64_t counter = 0;            // allocation numbers handed out
  std::vector<unsigned char> live; // bit per allocation number still held
  std::vector<unsigned char> trap; // bits of a loaded table
};

struct mmi_state {
  MMI_SIZE_POOL *size_table[SIZE_BUCKETS] = {};
  bool registered = false;            // a pool was registered since the start
  int64_t smallest_class = INT64_MAX; // of every class ever handed out
  int64_t largest_class = INT64_MIN;
  mmi_error_fn error_hook = nullptr;
  leak_state leak;
};

}  // namespace

static mmi_state st;

static void report(int code) {
  if (st.error_hook) st.error_hook(code);
}

static int64_t size_class(int64_t n) {
  int64_t c = n <= 8 ? 8 : (n + 3) / 4 * 4;
  return st.leak.on ? c + LEAK_WORD : c;
}

static MMI_SIZE_POOL *find_size(int64_t c) {
  for (MMI_SIZE_POOL *r = st.size_table[c % SIZE_BUCKETS]; r; r = r->next)
    if (r->size == c) return r;
  return nullptr;
}

static bool bit_test(const std::vector<unsigned char> &bits, uint64_t i) {
  return i / 8 < bits.size() && (bits[i / 8] >> (i % 8) & 1);
}

static bool tracked(const MMI_SIZE_POOL *r) {
  return st.leak.all_sizes || (r && (r->flags & MMI_TRACK));
}

// Gives the block its allocation number (0: untracked) and returns the
// address its user sees.
static void *leak_enter(void *block, const MMI_SIZE_POOL *r) {
  uint64_t number = 0;
  if (tracked(r)) {
    number = ++st.leak.counter;
    if (number / 8 >= st.leak.live.size())
      st.leak.live.resize(st.leak.live.empty() ? LEAK_BITS_START / 8 : st.leak.live.size() * 2);
    st.leak.live[number / 8] |= static_cast<unsigned char>(1u << (number % 8));
    if (bit_test(st.leak.trap, number)) mmi_leak_trap();
  }
  std::memcpy(block, &number, sizeof number);
  return static_cast<unsigned char *>(block) + LEAK_WORD;
}

// Checks and clears the block's allocation number; false when the free must
// be refused.
static bool leak_leave(void *block) {
  uint64_t number;
  std::memcpy(&number, block, sizeof number);
  if (number == 0) return true;
  if (number > st.leak.counter) {
    report(MMI_ERR_LEAK_RANGE);
    return false;
  }
  if (!bit_test(st.leak.live, number)) {
    report(MMI_ERR_FREED_TWICE);
    return false;
  }
  st.leak.live[number / 8] &= static_cast<unsigned char>(~(1u << (number % 8)));
  return true;
}

int mmi_pool(int64_t size, uint32_t first_units, uint32_t further_units) {
  if (size < 0 || size > INT32_MAX) {
    report(MMI_ERR_BAD_ARG);
    return -1;
  }
  st.registered = true;
  int64_t c = size_class(size);
  if (MMI_SIZE_POOL *r = find_size(c)) {
    pmm_set_overflow(r->pool, further_units);
    return 0;
  }
  auto *r = static_cast<MMI_SIZE_POOL *>(alloc_try(sizeof(MMI_SIZE_POOL)));
  PMM_POOL *pool = r ? pmm_create(static_cast<uint32_t>(c), first_units, further_units) : nullptr;
  if (!pool) {
    std::free(r);
    report(MMI_ERR_NO_MEMORY);
    return -1;
  }
  *r = {.flags = 0, .next = st.size_table[c % SIZE_BUCKETS], .size = c, .pool = pool};
  st.size_table[c % SIZE_BUCKETS] = r;
  return 0;
}

int mmi_init(uint32_t count, const MMI_POOL_SPEC *table) {
  for (uint32_t i = 0; i < count; i++)
    mmi_pool(table[i].size, table[i].first_units, table[i].further_units);
  return 0;
}

void *mmi_alloc(int64_t n) {
  if (n < 0) {
    report(MMI_ERR_BAD_ARG);
    return nullptr;
  }
  int64_t c = size_class(n);
  MMI_SIZE_POOL *r = find_size(c);
  void *block = nullptr;
  // One allocation for the fault countdown, whether a pool or the heap serves it.
  if (!alloc_test_fault()) block = r ? pmm_alloc(r->pool) : std::malloc(static_cast<size_t>(c));
  if (!block) {
    report(MMI_ERR_NO_MEMORY);
    return nullptr;
  }
  if (c < st.smallest_class) st.smallest_class = c;
  if (c > st.largest_class) st.largest_class = c;
  return st.leak.on ? leak_enter(block, r) : block;
}

void *mmi_calloc(int64_t n) {
  void *block = mmi_alloc(n);
  if (block) std::memset(block, 0, static_cast<size_t>(n));
  return block;
}

int mmi_free(void *block, int64_t n) {
  if (!block || n < 1) {
    report(MMI_ERR_BAD_ARG);
    return -1;
  }
  int64_t c = size_class(n);
  if (c < st.smallest_class || c > st.largest_class) {
    report(MMI_ERR_NEVER_SIZE);
    return -1;
  }
  if (st.leak.on) {
    block = static_cast<unsigned char *>(block) - LEAK_WORD;
    if (!leak_leave(block)) return -1;
  }
  MMI_SIZE_POOL *r = find_size(c);
  if (r && pmm_owns(r->pool, block)) {
    pmm_free(r->pool, block);
    return 0;
  }
  // A pool unit given back with a wrong size would reach free() as an
  // interior pointer and corrupt the heap.
  if (CHECK_COSTLY) CHECK_IN(!pmm_any_owns(block), "mmi");
  std::free(block);
  return 0;
}

void *mmi_alloc_sized(int64_t n) {
  if (n < 0) {
    report(MMI_ERR_BAD_ARG);
    return nullptr;
  }
  int64_t size = (n <= 8 ? 8 : (n + 3) / 4 * 4) + SIZE_WORD;
  auto *block = static_cast<unsigned char *>(mmi_alloc(size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + SIZE_WORD;
}

void *mmi_calloc_sized(int64_t n) {
  void *block = mmi_alloc_sized(n);
  if (block) std::memset(block, 0, static_cast<size_t>(n));
  return block;
}

int mmi_free_sized(void *block) {
  if (!block) {
    report(MMI_ERR_BAD_ARG);
    return -1;
  }
  auto *start = static_cast<unsigned char *>(block) - SIZE_WORD;
  int64_t size;
  std::memcpy(&size, start, sizeof size);
  return mmi_free(start, size);
}

void mmi_set_error_hook(mmi_error_fn fn) {
  st.error_hook = fn;
}

void mmi_destroy_all() {
  for (MMI_SIZE_POOL *&bucket : st.size_table) {
    while (MMI_SIZE_POOL *r = bucket) {
      bucket = r->next;
      pmm_destroy(r->pool);
      std::free(r);
    }
  }
}

void mmi_reset() {
  mmi_destroy_all();
  st = {};
}

void mmi_stats(FILE *stream) {
  if (!stream) stream = stdout;
  for (MMI_SIZE_POOL *bucket : st.size_table)
    for (MMI_SIZE_POOL *r = bucket; r; r = r->next) {
      int64_t shown = st.leak.on ? r->size - LEAK_WORD : r->size;
      std::fprintf(stream, "MMI Size: %5ld  ", static_cast<long>(static_cast<int32_t>(shown)));
      pmm_print(r->pool, stream, 0);
    }
}

void mmi_leak() {
  if (st.registered || st.largest_class != INT64_MIN) {  // blocks without the leak word exist
    std::fputs("*** Call mmi_leak() before mmi_pool() or mmi_init() ***\n", stderr);
    return;
  }
  st.leak.on = true;
}

void mmi_leak_size(int64_t size) {
  if (size == 0) {
    st.leak.all_sizes = true;
    return;
  }
  st.leak.all_sizes = false;
  if (MMI_SIZE_POOL *r = size < 0 ? nullptr : find_size(size_class(size))) r->flags |= MMI_TRACK;
}

// The leak file: the table size in bytes as a 4-byte little-endian word,
// then the bit table.
int mmi_leak_read(const char *path) {
  FILE *f = std::fopen(path, "r");
  if (!f) {
    std::fputs("**** Cannot open leak file ****\n", stderr);
    return -1;
  }
  unsigned char head[4];
  bool ok = std::fread(head, 1, 4, f) == 4;
  uint32_t bytes = uint32_t{head[0]} | uint32_t{head[1]} << 8 | uint32_t{head[2]} << 16 |
                   uint32_t{head[3]} << 24;
  if (ok) {
    st.leak.trap.assign(bytes, 0);
    ok = std::fread(st.leak.trap.data(), 1, bytes, f) == bytes;
  }
  std::fclose(f);
  if (!ok) {
    st.leak.trap.clear();
    std::fputs("**** Error reading leak file ****\n", stderr);
    return -1;
  }
  return 0;
}

int mmi_leak_write(const char *path) {
  FILE *f = std::fopen(path, "w");
  if (!f) {
    std::fputs("**** Cannot write leak file ****\n", stderr);
    return -1;
  }
  uint32_t bytes = static_cast<uint32_t>(st.leak.live.size());
  unsigned char head[4] = {static_cast<unsigned char>(bytes), static_cast<unsigned char>(bytes >> 8),
                           static_cast<unsigned char>(bytes >> 16),
                           static_cast<unsigned char>(bytes >> 24)};
  bool ok = std::fwrite(head, 1, 4, f) == 4 &&
            std::fwrite(st.leak.live.data(), 1, bytes, f) == bytes;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fputs("**** Error writing leak file ****\n", stderr);
    return -1;
  }
  return 0;
}

void mmi_leak_trap() {
  // Nothing to do: a place for a debugger's breakpoint.
}

