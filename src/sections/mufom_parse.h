#pragma once
// Object module parser: reads one relocatable module from run.obj_stream.

struct read_actions;

// Reads the module with files.cur_file set, doing what the pass's action table
// does with its records (read_collect.h, read_emit.h): pass 1's reads up to
// the external part and the global-types block, pass 2's to the end. 0 when
// the module was accepted; malformed input ends the run with a fatal message.
int mufom_parse(const read_actions *actions);

// No parse under way and no table chosen, as at start-up.
void mufom_parse_reset();
