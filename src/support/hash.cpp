/*
 * Hash tables: nbuckets lists, each made on its bucket's first insertion;
 * an item lives in bucket hash(key(item)) % nbuckets, newest first. count
 * is the number of items the table holds.
 */
#include "support/hash.h"

#include "support/mmi.h"

static int64_t table_bytes(uint32_t nbuckets) {
  return int64_t{sizeof(HASHTAB)} + int64_t{nbuckets} * int64_t{sizeof(DLIST *)};
}

static DLIST *bucket_of(const HASHTAB *table, const void *key) {
  return table->buckets[table->hash(key) % table->nbuckets];
}

// The block comes from mmi_calloc, so every bucket pointer starts null, and a null bucket means no
// item has ever hashed there.
HASHTAB *hash_create(uint32_t nbuckets, hash_fn hash, hash_match_fn match, hash_key_fn key) {
  if (nbuckets == 0 || !hash || !match || !key) return nullptr;
  auto *table = static_cast<HASHTAB *>(mmi_calloc(table_bytes(nbuckets)));
  if (!table) return nullptr;
  table->nbuckets = nbuckets;
  table->hash = hash;
  table->match = match;
  table->key = key;
  table->count = 0;
  // The header and the bucket array are one block of table_bytes(nbuckets) bytes, and mmi_free
  // must get that same size back.
  table->buckets = reinterpret_cast<DLIST **>(table + 1);  // the bucket array follows the header
  return table;
}

int hash_destroy(HASHTAB *table) {
  if (!table) return -1;
  for (uint32_t i = 0; i < table->nbuckets; i++)
    if (table->buckets[i]) dlist_destroy(table->buckets[i]);
  mmi_free(table, table_bytes(table->nbuckets));
  return 0;
}

int hash_insert(HASHTAB *table, void *item) {
  if (!table || !item) return -1;
  // This is a reference into the array, so a list made on the bucket's first insertion is stored
  // in the table.
  DLIST *&bucket = table->buckets[table->hash(table->key(item)) % table->nbuckets];
  if (!bucket && !(bucket = dlist_create())) return -1;
  if (dlist_add(bucket, 0, item, nullptr) != 0) return -1;
  table->count++;
  return 0;
}

void *hash_find(const HASHTAB *table, const void *key) {
  if (!table) return nullptr;
  DLIST *bucket = bucket_of(table, key);
  return bucket ? dlist_find(bucket, key, table->match, nullptr) : nullptr;
}

int hash_remove(HASHTAB *table, void *item) {
  if (!table || !item) return -1;
  DLIST *bucket = bucket_of(table, table->key(item));
  // Membership is tested by pointer identity, not by the match call-back, so count drops only for
  // an item this table holds.
  if (!dlist_contains(bucket, item)) return -1;
  dlist_remove(bucket, item);  // -1 only when a cursor pins the node: the item is gone all the same
  table->count--;
  return 0;
}

int hash_walk(const HASHTAB *table, hash_walk_fn fn) {
  if (!table || !fn) return 1;
  for (uint32_t i = 0; i < table->nbuckets; i++)
    if (table->buckets[i] && dlist_walk(table->buckets[i], fn) == 0) return 0;
  return 1;
}

uint32_t hash_nbuckets(const HASHTAB *table) {
  return table ? table->nbuckets : 0;
}

uint32_t hash_count(const HASHTAB *table) {
  return table ? table->count : 0;
}

void hash_set_match(HASHTAB *table, hash_match_fn match) {
  if (table && match) table->match = match;
}

uint32_t strbuf_hash(const STRBUF *b) {
  if (!b) return 0;
  uint32_t h = 0;
  for (const char *p = b->begin; p < b->end; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    // The hash ignores letter case. For "ab", h becomes 'A' = 65 and then 65 * 4 + 'B' = 326, the
    // same as for "AB"; unsigned overflow wraps mod 2^32.
    h = h * 4 + c;
  }
  return h;
}
