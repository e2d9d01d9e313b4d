#pragma once
// Write-back of located addresses: every placement record's outcome goes
// into its section record, the clusters' used ranges widen, assertions are
// evaluated; and the MAU conversion of sections into larger-unit modes.

#include <cstdint>

struct memory_graph;
struct placelist;
struct sect;

struct write_back_state {
  int32_t mau_convert_mode = 0;   // behaviour of place_convert_mau; nothing in the system changes it
};
extern write_back_state write_back;

// The conversion mode: 2 scales every section, 1 only initialisation data;
// 0 and -1 keep initialisation data and refuse the rest.
void place_set_mau_convert_mode(int32_t mode);

// Once per locate run, every record in list order.
void place_apply_addresses(placelist *list, memory_graph *graph);
// Widens the used range of the section's cluster by the section.
void place_widen_cluster(sect *section);
// Evaluates the assertion of an "assert" pseudo section: E261 when its
// condition folds to a number whose low 16 bits are 0.
void place_check_assert(sect *section);
// Gives a section the larger MAU of its addressing mode, or reports E202
// and marks it not located (by mau_convert_mode and whether it holds
// initialisation data).
void place_convert_mau(sect *section, int32_t new_mau);

// The conversion mode as at start-up.
void write_back_reset();
