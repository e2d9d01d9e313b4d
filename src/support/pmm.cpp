/*
 * Unit pools. A pool is a chain of blocks, the newest further block first;
 * each block is a header followed by total_words 4-byte words cut into units
 * of unit_words words. The free units of a block form a chain through their
 * first word (word index of the next free unit, -1 at the end); their second
 * word holds unit_words, which marks a unit as free. used_words counts the
 * words of the units handed out.
 *
 * Allocation takes the first block of the chain that has a free unit. So that
 * this stays cheap with thousands of full blocks, each pool keeps the set of
 * its blocks with a free unit ordered as the chain is (by serial, newest
 * first); a block is in the set exactly while its free_index is not negative.
 * Frees find their block through one ordered map of every block's unit area.
 */
#include "support/pmm.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include "support/alloc.h"
#include "support/check.h"

namespace {
// Units start 8-byte aligned after the header.
constexpr size_t UNITS_OFFSET = (sizeof(PMM_BLOCK) + 7) & ~size_t{7};

struct newest_first {
  bool operator()(const PMM_BLOCK *a, const PMM_BLOCK *b) const { return a->serial > b->serial; }
};

struct unit_area {           // one block's units, as the map of all blocks holds them
  uintptr_t end;             // one past the last unit byte
  PMM_BLOCK *block;
  const PMM_POOL *pool;
};

struct pmm_state {
  pmm_error_fn error_hook = nullptr;
};
}  // namespace

struct pmm_open_set {
  std::set<PMM_BLOCK *, newest_first> blocks;
};

static pmm_state st;

// Unit areas of every block of every pool, keyed by their start. Made on
// first use and never destroyed, so it serves frees made during static
// construction or exit. It follows the pools, which their owners free: a
// reset leaves it.
static std::map<uintptr_t, unit_area> &all_blocks() {
  static auto *blocks = new std::map<uintptr_t, unit_area>;
  return *blocks;
}

static void report(int code) {
  if (st.error_hook) st.error_hook(code);
}

// A value printed with %ld is that of a 32-bit long.
static long long32(uint32_t v) {
  return static_cast<int32_t>(v);
}

static unsigned char *units_of(PMM_BLOCK *b) {
  return reinterpret_cast<unsigned char *>(b) + UNITS_OFFSET;
}

static const unsigned char *units_of(const PMM_BLOCK *b) {
  return reinterpret_cast<const unsigned char *>(b) + UNITS_OFFSET;
}

// Words of a unit are read and written bytewise: a live unit holds whatever
// its user stored there.
static int32_t word_get(const PMM_BLOCK *b, uint32_t index) {
  int32_t w;
  std::memcpy(&w, units_of(b) + size_t{index} * PMM_WORD, sizeof w);
  return w;
}

static void word_set(PMM_BLOCK *b, uint32_t index, int32_t w) {
  std::memcpy(units_of(b) + size_t{index} * PMM_WORD, &w, sizeof w);
}

// The block whose unit area holds the address, none when no block does.
static const unit_area *area_of(const void *address) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  auto after = all_blocks().upper_bound(a);
  if (after == all_blocks().begin()) return nullptr;
  const unit_area &area = std::prev(after)->second;
  return a < area.end ? &area : nullptr;
}

static void note_open(PMM_POOL *pool, PMM_BLOCK *b) {
  if (b->free_index >= 0) pool->open->blocks.insert(b);
  else pool->open->blocks.erase(b);
}

// Puts b at the head of the pool's chain.
static void link_block(PMM_POOL *pool, PMM_BLOCK *b) {
  b->serial = pool->blocks_linked++;
  b->prev = nullptr;
  b->next = pool->blocks;
  if (pool->blocks) pool->blocks->prev = b;
  pool->blocks = b;
  uintptr_t start = reinterpret_cast<uintptr_t>(units_of(b));
  all_blocks()[start] = {.end = start + uintptr_t{b->total_words} * PMM_WORD, .block = b, .pool = pool};
  note_open(pool, b);
}

static void release_block(PMM_POOL *pool, PMM_BLOCK *b) {
  (b->prev ? b->prev->next : pool->blocks) = b->next;
  if (b->next) b->next->prev = b->prev;
  pool->open->blocks.erase(b);
  all_blocks().erase(reinterpret_cast<uintptr_t>(units_of(b)));
  std::free(b);
}

// Takes the first free unit of b, or none when its chain is empty or broken.
static void *take_unit(PMM_POOL *pool, PMM_BLOCK *b) {
  if (b->free_index < 0 || static_cast<uint32_t>(b->free_index) >= b->total_words)
    return nullptr;                                  // no free unit here
  uint32_t index = static_cast<uint32_t>(b->free_index);
  if (index % pool->unit_words != 0 ||
      word_get(b, index + 1) != static_cast<int32_t>(pool->unit_words)) {
    report(PMM_ERR_CHAIN);
    return nullptr;
  }
  b->free_index = word_get(b, index);
  b->used_words += pool->unit_words;
  return units_of(b) + size_t{index} * PMM_WORD;
}

static uint32_t words_for(uint32_t unit_size) {
  uint32_t words = unit_size / PMM_WORD + (unit_size % PMM_WORD != 0);
  if (words < 2) words = 2;
  return words + (words & 1);                        // whole 8-byte pairs
}

PMM_POOL *pmm_create(uint32_t unit_size, uint32_t first_units, uint32_t further_units) {
  auto *pool = static_cast<PMM_POOL *>(alloc_try(sizeof(PMM_POOL)));
  if (!pool) {
    report(PMM_ERR_NO_RECORD);
    return nullptr;
  }
  *pool = {.unit_words = words_for(unit_size), .overflow_units = further_units,
           .blocks = nullptr, .blocks_linked = 0, .open = new pmm_open_set};
  if (first_units >= 1) {
    PMM_BLOCK *first = pmm_new_block(first_units, pool->unit_words);
    if (!first) {
      report(PMM_ERR_NO_BLOCK);
      pmm_destroy(pool);
      return nullptr;
    }
    first->flags &= ~PMM_DEL_EMPTY;                  // the first block stays
    link_block(pool, first);
  }
  return pool;
}

int pmm_destroy(PMM_POOL *pool) {
  if (!pool) return -1;
  while (pool->blocks) release_block(pool, pool->blocks);
  delete pool->open;
  std::free(pool);
  return 0;
}

void *pmm_alloc(PMM_POOL *pool) {
  if (!pool) {
    report(PMM_ERR_NO_POOL);
    return nullptr;
  }
  // The set holds, in chain order, the blocks the chain walk would not skip.
  for (PMM_BLOCK *b : pool->open->blocks) {
    if (void *unit = take_unit(pool, b)) {
      note_open(pool, b);
      return unit;
    }
  }
  if (pool->overflow_units < 1) {
    report(PMM_ERR_EXHAUSTED);
    return nullptr;
  }
  PMM_BLOCK *b = pmm_new_block(pool->overflow_units, pool->unit_words);
  if (!b) {
    report(PMM_ERR_NO_BLOCK);
    return nullptr;
  }
  link_block(pool, b);
  void *unit = take_unit(pool, b);
  note_open(pool, b);
  return unit;
}

void *pmm_calloc(PMM_POOL *pool) {
  void *unit = pmm_alloc(pool);
  if (unit) std::memset(unit, 0, size_t{pool->unit_words} * PMM_WORD);
  return unit;
}

int pmm_free(PMM_POOL *pool, void *unit) {
  if (!pool) {
    report(PMM_ERR_NO_POOL);
    return -1;
  }
  const unit_area *area = area_of(unit);
  if (!area || area->pool != pool) return -1;
  PMM_BLOCK *b = area->block;
  uintptr_t offset = reinterpret_cast<uintptr_t>(unit) - reinterpret_cast<uintptr_t>(units_of(b));
  uint32_t index = static_cast<uint32_t>(offset / PMM_WORD);
  bool unit_start = offset % PMM_WORD == 0 && index % pool->unit_words == 0;
  if (CHECK_COSTLY) CHECK_IN(unit_start, "pmm");
  if (!unit_start) {                     // an interior pointer would overlap a live unit
    report(PMM_ERR_CHAIN);
    return -1;
  }
  word_set(b, index, b->free_index);
  word_set(b, index + 1, static_cast<int32_t>(pool->unit_words));
  b->free_index = static_cast<int32_t>(index);
  b->used_words -= pool->unit_words;
  if (b->used_words == 0 && (b->flags & PMM_DEL_EMPTY)) release_block(pool, b);
  else note_open(pool, b);
  return 0;
}

bool pmm_owns(const PMM_POOL *pool, const void *address) {
  const unit_area *area = pool ? area_of(address) : nullptr;
  return area && area->pool == pool;
}

bool pmm_any_owns(const void *address) {
  return area_of(address) != nullptr;
}

void pmm_set_overflow(PMM_POOL *pool, int64_t n) {
  if (!pool || n < 1) return;
  if (n > UINT32_MAX) n = UINT32_MAX;
  if (static_cast<uint32_t>(n) > pool->overflow_units) pool->overflow_units = static_cast<uint32_t>(n);
}

void pmm_set_error_hook(pmm_error_fn fn) {
  st.error_hook = fn;
}

PMM_BLOCK *pmm_new_block(uint32_t units, uint32_t unit_words) {
  uint64_t total = uint64_t{units} * unit_words;
  if (unit_words < 2 || total > INT32_MAX) return nullptr;  // word indexes are i32
  auto *b = static_cast<PMM_BLOCK *>(std::malloc(UNITS_OFFSET + total * PMM_WORD));
  if (!b) return nullptr;
  *b = {.next = nullptr, .prev = nullptr, .serial = 0, .flags = PMM_DEL_EMPTY | PMM_FIXED_SIZE,
        .total_words = static_cast<uint32_t>(total), .used_words = 0,
        .free_index = units ? 0 : -1};
  for (uint32_t i = 0; i < units; i++) {
    uint32_t index = i * unit_words;
    word_set(b, index, i + 1 < units ? static_cast<int32_t>(index + unit_words) : -1);
    word_set(b, index + 1, static_cast<int32_t>(unit_words));
  }
  return b;
}

void pmm_print(const PMM_POOL *pool, FILE *stream, int verbose) {
  if (!stream) stream = stdout;
  if (!pool) {
    std::fputs("PMM_NO_POOL\n", stream);
    return;
  }
  if (verbose) {
    std::fprintf(stream, "alloc_size: %ld\n", long32(pool->unit_words));
    std::fprintf(stream, "oflow     : %ld\n", long32(pool->overflow_units));
    if (!pool->blocks) std::fputs("block     : NULL\n", stream);
  }
  uint32_t used_units = 0, blocks = 0;
  for (const PMM_BLOCK *b = pool->blocks; b; b = b->next) {
    used_units += b->used_words / pool->unit_words;
    blocks++;
    if (!verbose) continue;
    std::fprintf(stream, "block     : del_empty  %d\n", (b->flags & PMM_DEL_EMPTY) != 0);
    std::fprintf(stream, "            fixed_size %d\n", (b->flags & PMM_FIXED_SIZE) != 0);
    std::fprintf(stream, "            units      %ld\n", long32(b->total_words));
    std::fprintf(stream, "            allocated  %ld\n", long32(b->used_words));
    std::fprintf(stream, "            free       %ld\n", static_cast<long>(b->free_index));
  }
  std::fprintf(stream, "Allocated %5ld (in %ld blocks)\n", long32(used_units),
               long32(blocks));
}

void pmm_reset() { st = {}; }
