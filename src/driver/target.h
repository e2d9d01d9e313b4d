#pragma once
// The TriCore set-up: the target descriptor's slots and flags for this target.

#include <cstdio>

void target_init();             // the TriCore set-up
void target_usage(FILE *stream);
int target_option(const char *word);
void target_map_symbols();
