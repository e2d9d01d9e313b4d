#pragma once
// Debug types across modules: the pool of one block's type records, the
// merged output types, and each input file's map from its type indexes to
// output type indexes.

#include <cstddef>

#include "ieee695/i3e_types.h"

constexpr u16 TYPE_FIRST_INDEX = 256;   // indexes below are built-in types
constexpr u16 TYPE_FIRST_OUTPUT = 257;  // the first output index issued
constexpr u16 TYPE_MISSING = 0xFFFF;    // map entry of a type that was never pooled
constexpr u16 TYPE_BUCKETS = 63;        // hash buckets, and the modulus of types_hash

// A type record, pooled (input index) or merged (output index and the hash
// of the record it was made from). The body follows the record: numbers in
// their shortest form, operator bytes, and N and T references (0xCE, 0xD4,
// each followed by its index).
struct type_rec {
  type_rec *link;   // merged: the next older record of its hash bucket
  type_rec *peer;   // merged: the next older record of its bucket with the same key
  u64 key;          // pooled: the key of the body alone; merged: with its references;
                    // records that compare equal share it
  u32 length;       // body bytes
  u16 index;
  u16 hash;         // 0..62
};

inline u8 *type_body(type_rec *r) { return reinterpret_cast<u8 *>(r + 1); }
inline const u8 *type_body(const type_rec *r) { return reinterpret_cast<const u8 *>(r + 1); }

// Sets up the output type table (100 entries). F411 when memory runs out, as
// everywhere below. Each input file's map is in its record (file_rec types).
void types_init();
// Frees the pool, the merged types and the maps of the files on files.file_list:
// no output type, as before types_init.
void qd_types_reset();

// Pooling a TY record: a new record, each byte of its body, its end with
// the record's input index. Records of one index after the first are kept
// out of the index tree, so the first one counts.
void typepool_new_block();
void typepool_append(int byte);
void typepool_finish_record(u16 index);
// Frees the pooled records (the merged copies stay).
void typepool_free();
// Unifies every pooled record in index order (signed 16-bit), then frees the
// pool: before types_mark_base into the global types, after it against the
// global types, then the module's own.
void typepool_merge_all();

// The bucket of a body: a 16-bit sum of its items, modulo 63.
u16 types_hash(const u8 *body, u32 length);
// The output index of input type t of files.cur_file; r is t's pooled record, or
// none to look it up. Built-in types (below 256) map to themselves; a type
// that was never pooled reports E247 once and maps to 0.
u16 types_unify(type_rec *r, u16 t);
// The pooled record of t; none after E247 (t's entry becomes TYPE_MISSING).
type_rec *types_find_record(u16 t);
// 1 when input record a equals merged record b once a's references are
// mapped: item by item, ending together. T references of a that are not
// mapped yet are mapped tentatively while their records are compared; a
// comparison that fails takes back every entry it set. 0 otherwise.
int types_equal(type_rec *a, type_rec *b);
// The next output index, growing the table as needed. Output indexes are
// 16-bit: one past 0xFFFE fails a consistency check.
u16 types_alloc_index();
// A fresh output index above every one issued, for the writer's own types.
u32 types_next_index();
// End of pass 1: the types merged from here on are the modules' own (pass
// 2), numbered from here on, above every global type and every input index
// mapped so far.
void types_mark_base();
// BB0 in pass 2: forgets the module types merged since the base, and the map
// entries files.cur_file's BB1 blocks made.
void types_reset_module();
// Adds the merged types as kind-1 items to the current debug block, up to the
// first empty slot: all of them from 257 (BB2 end), the module's own from the
// base (BB1 end).
void types_attach_all();
void types_attach_module();
// Pass 1, after a module: the I and X variables of vars.var_table take the output
// index of their type.
void types_remap_symbols();

// An input type index through files.cur_file's map as it stands: the index itself
// below 256, 0 when it is not mapped or the type is missing.
u16 types_map_index(u16 index);
// The merged record of an output index, or none.
type_rec *type_table_at(u32 index);
