/*
 * The chunk store, sorted as an external merge. Chunks are held in memory
 * (their bytes in one arena) until the next chunk would make the held count
 * reach the limit; then all of them are written to the temporary file in
 * address order as one run, each with a header. A chunk too long to hold is
 * written to the file at once. The flush merges the runs, the long chunks
 * and the chunks still held by (start, put order), so equal starts come back
 * in the order they were put, and joins touching chunks of the same state
 * on the way out. Held bytes stay below the limit after every put; the file
 * is written once and read back once.
 */
#include "output/chunk_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "run/msg.h"
#include "run/ofile.h"
#include "support/strbuf.h"

constexpr const char *TEMP_PREFIX = "qd";
constexpr size_t RUN_WINDOW = 8192;   // bytes read at once from each run

namespace {

struct chunk_key {          // the order of the store
  uint32_t start;
  uint64_t seq;             // put order
};

struct held_chunk {         // a chunk in memory
  chunk_key key;
  uint32_t end;
  uint32_t length;
  size_t pos;               // where its bytes begin in the arena
};

struct filed_chunk {        // a chunk written to the file when it was put
  chunk_key key;
  uint32_t end;
  uint32_t length;
  uint64_t offset;
};

struct run_header {         // in front of each chunk of a run
  uint32_t start;
  uint32_t end;
  uint32_t length;
  uint32_t unused;
  uint64_t seq;
};

struct spill_run {          // held chunks written in address order
  uint64_t offset;
  uint64_t size;            // bytes, headers included
  uint32_t count;           // chunks
};

}  // namespace

static bool key_before(const chunk_key &a, const chunk_key &b) {
  return a.start != b.start ? a.start < b.start : a.seq < b.seq;
}

struct chunk_store {
  FILE *temp = nullptr;
  char *temp_name = nullptr;    // heap copy; none for a file given by the caller
  bool own_temp = false;        // made here: closed and removed after the flush
  int join_mode = CHUNK_STORE_JOIN;
  uint32_t limit = CHUNK_STORE_LIMIT;
  uint64_t held = 0;            // lengths plus CHUNK_STORE_OVERHEAD each
  uint64_t next_seq = 0;
  uint64_t file_end = 0;        // where the next write goes
  bool at_end = false;          // the stream stands at file_end
  std::vector<held_chunk> memory;
  std::vector<uint8_t> arena;
  std::vector<filed_chunk> filed;
  std::vector<spill_run> runs;
};

namespace {

struct chunk_store_state {
  chunk_store *default_store = nullptr;   // the program's store, made on first use
};

}  // namespace

static chunk_store_state st;

static chunk_store *store_or_default(chunk_store *store) {
  if (store) return store;
  if (!st.default_store) st.default_store = chunk_store_new(nullptr, CHUNK_STORE_LIMIT, CHUNK_STORE_JOIN);
  return st.default_store;
}

/* ---- The temporary file ---- */

[[noreturn]] static void temp_failed(const chunk_store *s) {
  msg_print(MSG_F421, s->temp_name ? s->temp_name : "?");
}

static void temp_open(chunk_store *s) {
  if (s->temp) return;
  s->temp = ofile_open_temp(TEMP_PREFIX, &s->temp_name);
  s->own_temp = true;
  s->file_end = 0;
  s->at_end = true;
}

// Writes n bytes at the file's end; a short write is F421 at once.
static void temp_write(chunk_store *s, const void *bytes, size_t n) {
  temp_open(s);
  if (!s->at_end && fseek(s->temp, static_cast<long>(s->file_end), SEEK_SET) != 0)
    temp_failed(s);
  s->at_end = true;
  if (n && fwrite(bytes, 1, n, s->temp) != n) temp_failed(s);
  s->file_end += n;
}

// Reads n bytes from offset; anything short of n is F421.
static void temp_read(chunk_store *s, uint64_t offset, void *out, size_t n) {
  s->at_end = false;
  if (fseek(s->temp, static_cast<long>(offset), SEEK_SET) != 0 ||
      fread(out, 1, n, s->temp) != n)
    temp_failed(s);
}

/* ---- Put ---- */

// The held chunks go to the file as one run, in address order.
static void spill(chunk_store *s) {
  if (s->memory.empty()) return;
  std::sort(s->memory.begin(), s->memory.end(),
            [](const held_chunk &a, const held_chunk &b) { return key_before(a.key, b.key); });
  temp_open(s);
  spill_run run = {s->file_end, 0, static_cast<uint32_t>(s->memory.size())};
  for (const held_chunk &c : s->memory) {
    run_header header = {c.key.start, c.end, c.length, 0, c.key.seq};
    temp_write(s, &header, sizeof header);
    temp_write(s, s->arena.data() + c.pos, c.length);
  }
  run.size = s->file_end - run.offset;
  s->runs.push_back(run);
  s->memory.clear();
  s->arena.clear();
  s->held = 0;
}

chunk_store *chunk_store_new(FILE *temp, uint32_t limit, int join_mode) {
  chunk_store *s = new chunk_store;
  s->limit = limit;
  s->join_mode = join_mode;
  if (temp) {
    s->temp = temp;
    if (fseek(temp, 0, SEEK_END) != 0) temp_failed(s);
    s->file_end = static_cast<uint64_t>(ftell(temp));
    s->at_end = true;
  }
  return s;
}

void chunk_store_put(chunk_store *store, const STRBUF *bytes, uint32_t start, uint32_t end) {
  chunk_store *s = store_or_default(store);
  uint32_t length = bytes ? static_cast<uint32_t>(strbuf_length(bytes)) : 0;
  const uint8_t *data = bytes ? reinterpret_cast<const uint8_t *>(bytes->begin) : nullptr;
  uint64_t cost = uint64_t{length} + CHUNK_STORE_OVERHEAD;
  chunk_key key = {start, s->next_seq++};
  if (cost >= s->limit) {  // too long to hold
    temp_open(s);
    s->filed.push_back({key, end, length, s->file_end});
    temp_write(s, data, length);
    return;
  }
  if (s->held + cost >= s->limit) spill(s);
  s->memory.push_back({key, end, length, s->arena.size()});
  s->arena.insert(s->arena.end(), data, data + length);
  s->held += cost;
}

/* ---- Join ---- */

static void add_bytes(STRBUF *to, const void *bytes, uint32_t n) {
  if (n && strbuf_add_bytes(to, bytes, n) != 0) msg_print(MSG_F411);
}

int chunk_store_merge(chunk_store *store, chunk_store_chunk *a, chunk_store_chunk *b) {
  chunk_store *s = store_or_default(store);
  if (s->join_mode == CHUNK_STORE_NO_JOIN || a->state != b->state || a->end != b->start) return 0;
  if (a->state == CHUNK_STORE_IN_MEMORY) {
    if (uint64_t{a->length} + b->length >= CHUNK_STORE_JOIN_BELOW) return 0;
    add_bytes(a->bytes, b->bytes->begin, b->length);
  } else if (a->state != CHUNK_STORE_IN_FILE || a->offset + a->length != b->offset) {
    return 0;
  }
  a->end = b->end;
  a->length += b->length;
  return 1;
}

/* ---- Flush: the merge of every source ---- */

namespace {

// Where the chunks come from: the held ones, the filed ones, and each run.
enum { SOURCE_HELD = 0, SOURCE_FILED = 1, SOURCE_RUNS = 2 };

struct run_reader {
  uint64_t pos;             // next byte of the run in the file
  uint64_t run_end;
  uint32_t left;            // chunks not yet taken
  run_header head;          // the next chunk's header, while left > 0
  std::vector<uint8_t> window;
  size_t window_pos = 0;
};

struct heap_entry {
  chunk_key key;
  size_t source;
};

struct merge_state {
  chunk_store *s;
  size_t held_next = 0, filed_next = 0;
  std::vector<run_reader> readers;
  std::vector<heap_entry> heap;   // min-heap on the key
  STRBUF *scratch = nullptr;      // bytes of the chunk being taken
};

}  // namespace

// The heap's order: its top is the entry with the lowest key.
static bool heap_after(const heap_entry &a, const heap_entry &b) {
  return key_before(b.key, a.key);
}

// Copies n bytes of the run to out, reading the file a window at a time.
static void run_copy(merge_state &m, run_reader &r, void *out, size_t n) {
  auto *to = static_cast<uint8_t *>(out);
  while (n) {
    if (r.window_pos == r.window.size()) {
      size_t size = static_cast<size_t>(std::min<uint64_t>(RUN_WINDOW, r.run_end - r.pos));
      if (size == 0) temp_failed(m.s);
      r.window.resize(size);
      temp_read(m.s, r.pos, r.window.data(), size);
      r.pos += size;
      r.window_pos = 0;
    }
    size_t take = std::min(n, r.window.size() - r.window_pos);
    memcpy(to, r.window.data() + r.window_pos, take);
    r.window_pos += take;
    to += take;
    n -= take;
  }
}

static void run_advance(merge_state &m, size_t index) {
  run_reader &r = m.readers[index];
  if (r.left == 0) return;
  run_copy(m, r, &r.head, sizeof r.head);
  m.heap.push_back({{r.head.start, r.head.seq}, SOURCE_RUNS + index});
  std::push_heap(m.heap.begin(), m.heap.end(), heap_after);
}

static void push_source(merge_state &m, size_t source) {
  chunk_key key;
  if (source == SOURCE_HELD) {
    if (m.held_next == m.s->memory.size()) return;
    key = m.s->memory[m.held_next].key;
  } else if (source == SOURCE_FILED) {
    if (m.filed_next == m.s->filed.size()) return;
    key = m.s->filed[m.filed_next].key;
  } else {
    run_advance(m, source - SOURCE_RUNS);
    return;
  }
  m.heap.push_back({key, source});
  std::push_heap(m.heap.begin(), m.heap.end(), heap_after);
}

static void merge_start(merge_state &m, chunk_store *s) {
  m.s = s;
  auto by_key = [](const auto &a, const auto &b) { return key_before(a.key, b.key); };
  std::sort(s->memory.begin(), s->memory.end(), by_key);
  std::sort(s->filed.begin(), s->filed.end(), by_key);
  for (const spill_run &run : s->runs) {
    run_reader r = {};
    r.pos = run.offset;
    r.run_end = run.offset + run.size;
    r.left = run.count;
    m.readers.push_back(std::move(r));
  }
  m.scratch = strbuf_create(0);
  if (!m.scratch) msg_print(MSG_F411);
  push_source(m, SOURCE_HELD);
  push_source(m, SOURCE_FILED);
  for (size_t i = 0; i < m.readers.size(); i++) push_source(m, SOURCE_RUNS + i);
}

// The next chunk in store order into c (its bytes into buffer); false at the end.
static bool merge_next(merge_state &m, chunk_store_chunk *c, STRBUF *buffer) {
  if (m.heap.empty()) return false;
  std::pop_heap(m.heap.begin(), m.heap.end(), heap_after);
  size_t source = m.heap.back().source;
  m.heap.pop_back();
  strbuf_clear(buffer);
  if (source == SOURCE_HELD) {
    const held_chunk &h = m.s->memory[m.held_next++];
    *c = {CHUNK_STORE_IN_MEMORY, h.key.start, h.end, buffer, h.length, 0};
    add_bytes(buffer, m.s->arena.data() + h.pos, h.length);
  } else if (source == SOURCE_FILED) {
    const filed_chunk &f = m.s->filed[m.filed_next++];
    *c = {CHUNK_STORE_IN_FILE, f.key.start, f.end, buffer, f.length, f.offset};
  } else {
    run_reader &r = m.readers[source - SOURCE_RUNS];
    *c = {CHUNK_STORE_IN_MEMORY, r.head.start, r.head.end, buffer, r.head.length, 0};
    if (strbuf_reserve(buffer, r.head.length) != 0) msg_print(MSG_F411);
    run_copy(m, r, buffer->begin, r.head.length);
    buffer->end = buffer->begin + r.head.length;
    r.left--;
  }
  push_source(m, source);
  return true;
}

// A chunk in memory comes in one call, one in the file in pieces.
static void deliver(chunk_store *s, const chunk_store_chunk &c, chunk_store_flush_fn fn, void *arg) {
  if (c.state == CHUNK_STORE_IN_MEMORY) {
    fn(c.start, c.end, reinterpret_cast<const uint8_t *>(c.bytes->begin), c.length, arg);
    return;
  }
  uint8_t piece[CHUNK_STORE_READ_PIECE];
  for (uint64_t done = 0; done < c.length;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(CHUNK_STORE_READ_PIECE, c.length - done));
    temp_read(s, c.offset + done, piece, n);
    fn(c.start, c.end, piece, n, arg);
    done += n;
  }
}

static void store_empty(chunk_store *s) {
  if (s->temp && s->own_temp) {
    ofile_close_remove(s->temp);
    s->temp = nullptr;
    free(s->temp_name);
    s->temp_name = nullptr;
    s->file_end = 0;
  }
  s->memory.clear();
  s->arena.clear();
  s->filed.clear();
  s->runs.clear();
  s->held = 0;
}

void chunk_store_flush(chunk_store *store, chunk_store_flush_fn fn, void *arg) {
  chunk_store *s = store_or_default(store);
  if (s->temp && (fflush(s->temp) != 0 || ferror(s->temp))) temp_failed(s);
  merge_state m;
  merge_start(m, s);
  STRBUF *group_bytes = strbuf_create(0);
  if (!group_bytes) msg_print(MSG_F411);
  chunk_store_chunk group = {}, next = {};
  while (merge_next(m, &next, m.scratch)) {
    if (group.state != CHUNK_STORE_NONE && chunk_store_merge(s, &group, &next)) continue;
    if (group.state != CHUNK_STORE_NONE) deliver(s, group, fn, arg);
    group = next;                     // its bytes are in scratch: swap the buffers
    m.scratch = group_bytes;
    group_bytes = group.bytes;
  }
  if (group.state != CHUNK_STORE_NONE) deliver(s, group, fn, arg);
  strbuf_destroy(group_bytes);
  strbuf_destroy(m.scratch);
  store_empty(s);
}

void chunk_store_free(chunk_store *store) {
  chunk_store *s = store_or_default(store);
  store_empty(s);
  if (s == st.default_store) st.default_store = nullptr;
  delete s;
}

uint64_t chunk_store_held(chunk_store *store) {
  return store_or_default(store)->held;
}

void chunk_store_reset() {
  if (st.default_store) chunk_store_free(st.default_store);
  st = {};
}
