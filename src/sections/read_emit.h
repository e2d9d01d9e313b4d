#pragma once
// Pass 2 of the object reader: the action table that emits a module's data
// and debug information into the sink.

#include "sections/read_actions.h"

extern const read_actions read_emit;

// No line-information item made, as at start-up.
void read_emit_reset();
