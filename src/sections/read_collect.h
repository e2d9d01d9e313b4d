#pragma once
// Pass 1 of the object reader: the action table that collects a module's
// sections, symbols and types.

#include "sections/read_actions.h"

extern const read_actions read_collect;

// No processor name of a module's kept and no E241 given, as at start-up.
void read_collect_reset();
