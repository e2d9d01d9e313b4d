#pragma once
// The state of a run back to start-up: every module's reset, in the order of the floors.

// Calls the reset of every module, the top floor first, so that a module
// frees what it owns while the modules below it still hold theirs. What
// start-up registers (handlers, hooks, the program's directory) has to be
// registered again after it.
void run_reset();

// The sections' modules alone, as between two reads over one description
// that stays loaded; run_reset() calls it too.
void run_reset_sections();
