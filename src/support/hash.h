// Chained hash tables whose buckets are linked lists, with user call-backs.
#pragma once

#include <cstdint>

#include "support/dlist.h"
#include "support/strbuf.h"

using hash_fn = uint32_t (*)(const void *key);
using hash_match_fn = int (*)(const void *key, const void *item); // 1 on a match
using hash_key_fn = const void *(*)(const void *item);
using hash_walk_fn = int (*)(void *item);                         // 0 stops the walk

struct HASHTAB {
  uint32_t nbuckets;
  hash_fn hash;
  hash_match_fn match;
  hash_key_fn key;
  uint32_t count;        // items inserted less items removed
  DLIST **buckets;       // nbuckets lists, each made on its first insertion
};

// A table of nbuckets empty buckets; none for 0 buckets or no memory.
HASHTAB *hash_create(uint32_t nbuckets, hash_fn hash, hash_match_fn match, hash_key_fn key);
// Destroys every bucket list and frees the table, not the items; 0, or -1 for none.
int hash_destroy(HASHTAB *table);
// Adds item at the head of bucket hash(key(item)) % nbuckets; 0, or -1.
int hash_insert(HASHTAB *table, void *item);
// The first item of the key's bucket that matches; 0 when none.
void *hash_find(const HASHTAB *table, const void *key);
// 0 and count - 1 when the item was taken out of its bucket; -1 when absent.
int hash_remove(HASHTAB *table, void *item);
// Calls fn on every item, bucket by bucket from bucket 0, until it returns 0;
// 1 when every item was visited.
int hash_walk(const HASHTAB *table, hash_walk_fn fn);
uint32_t hash_nbuckets(const HASHTAB *table);
uint32_t hash_count(const HASHTAB *table);
void hash_set_match(HASHTAB *table, hash_match_fn match);

// h := h * 4 + upper-case value of each byte, in 32 bits; 0 for no buffer.
uint32_t strbuf_hash(const STRBUF *b);
