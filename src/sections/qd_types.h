#pragma once
// Debug types across modules: the entry points the object reader calls.

#include <cstdint>

// Pass 1, after each module: the module's I and X variables take their
// output type indexes.
void types_remap_symbols();
// TY records that are pooled: a new record, its body bytes, its end.
void typepool_new_block();
void typepool_append(int byte);
void typepool_finish_record(uint16_t index);
// Frees the pooled records.
void typepool_free();
// Unifies the pooled records with the merged ones, then frees the pool.
void typepool_merge_all();
// Adds the merged types (all of them / the module's own) to the current debug block.
void types_attach_all();
void types_attach_module();
// Pass 2, at a BB0 end: forgets the module's own types.
void types_reset_module();
// An input type index of 256 or more through the module's type map.
uint16_t types_map_index(uint16_t index);
