#pragma once
// Chunk store: the records of one output file, handed back ordered by
// address, with at most a fixed number of bytes held in memory.

#include <cstdint>
#include <cstdio>

struct STRBUF;
struct chunk_store;

constexpr uint32_t CHUNK_STORE_LIMIT = 0x80000;   // the writers' memory limit, bytes
constexpr uint32_t CHUNK_STORE_OVERHEAD = 10;     // counted per chunk on top of its bytes
constexpr uint32_t CHUNK_STORE_JOIN_BELOW = 65535;  // joined memory chunks stay shorter
constexpr uint32_t CHUNK_STORE_READ_PIECE = 4048; // file chunks come back in pieces of this

// Join modes of a store.
enum {
  CHUNK_STORE_JOIN = 0,     // chunks whose addresses touch are handed back joined
  CHUNK_STORE_NO_JOIN = 1,  // every chunk is handed back on its own
};

// States of a chunk.
enum {
  CHUNK_STORE_NONE = 0,
  CHUNK_STORE_IN_MEMORY = 1,
  CHUNK_STORE_IN_FILE = 2,
};

struct chunk_store_chunk {
  uint8_t state;        // CHUNK_STORE_*
  uint32_t start;       // first address
  uint32_t end;         // the address after the chunk; its unit is the writer's
  STRBUF *bytes;        // in memory: the bytes
  uint32_t length;      // bytes
  uint64_t offset;      // in the file: where the bytes begin
};

// Called in address order; a chunk in the temporary file may come in several
// calls, each with the chunk's start and end.
using chunk_store_flush_fn = void (*)(uint32_t start, uint32_t end, const uint8_t *bytes,
                                  uint32_t length, void *arg);

// A new empty store. temp: a file to spill into (left open by the store),
// or none: the store makes a temporary file "qd*.tld" through the file
// registry on the first spill and removes it after the flush.
chunk_store *chunk_store_new(FILE *temp, uint32_t limit, int join_mode);
// Copies the bytes into a new chunk from start to end. Chunks with equal
// starts are all kept and come back in the order they were put. store
// none: the program's default store (limit CHUNK_STORE_LIMIT, joins). A
// temporary file that cannot be made is F400, a short write to it F421.
void chunk_store_put(chunk_store *store, const STRBUF *bytes, uint32_t start, uint32_t end);
// Hands every chunk to fn in address order, touching ones joined unless the
// store is CHUNK_STORE_NO_JOIN, and empties the store; its own temporary file is
// closed and removed. A chunk that was too long to hold comes in pieces of
// CHUNK_STORE_READ_PIECE bytes, every other chunk in one call. A spill that
// cannot be read back in full is F421 naming the temporary file.
void chunk_store_flush(chunk_store *store, chunk_store_flush_fn fn, void *arg);
// Joins chunk b into chunk a when the store joins, b starts at a's end and
// both are in the same state: in memory while their lengths together stay
// below CHUNK_STORE_JOIN_BELOW (a's bytes grow by a copy of b's), in the file
// when b lies right behind a there. 1 when joined; b itself is unchanged.
int chunk_store_merge(chunk_store *store, chunk_store_chunk *a, chunk_store_chunk *b);
// Releases a store and its temporary file.
void chunk_store_free(chunk_store *store);

// Bytes counted in memory: each chunk's length plus CHUNK_STORE_OVERHEAD.
uint64_t chunk_store_held(chunk_store *store);

// Frees the program's default store.
void chunk_store_reset();
