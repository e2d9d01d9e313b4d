#pragma once
// Object module parser: reads one relocatable module from run.obj_stream.

// Reads the module (in pass 1 up to its external part and the global-types
// block, in pass 2 to its end) with files.cur_file set; 0 when it was accepted.
// Malformed input ends the run with a fatal message.
int mufom_parse();

// Frees what a parse ended by a fatal message left in flight, and forgets
// the debug blocks it opened; called once the debug tree is reset.
void mufom_parse_abandon();
