#pragma once
// Object module parser: reads one relocatable module from obj_stream.

// Reads the module (in pass 1 up to its external part and the global-types
// block, in pass 2 to its end) with cur_file set; 0 when it was accepted.
// Malformed input ends the run with a fatal message.
int mufom_parse();

// No parse under way and no debug block opened or kept; frees the closing
// value a parse ended by a fatal message left held.
void mufom_parse_reset();
