#pragma once
// The phases of a locate run after the options.

struct file_rec;

// F401 "Cannot open %s" for the description file name, "default " in front
// when it is the default name.
[[noreturn]] void msg_cannot_open_dsc(const char *name, const char *default_name);
// Opens the map file: the output name with the map extension (W101 and -M
// off when it cannot be created).
void map_open();

// Reads the description (or with -E only writes it preprocessed), opens the
// map file and binds the input files to load modules.
void dsc_phase();
// Reads every module, locates, assigns values, opens and starts the output.
void pass1();
// Reads every module again and writes its data; ends the output.
void pass2();

// The steps of the phases that read the modules, for a run whose modules
// come from elsewhere than the input files' names to take the same steps;
// the phases open each module for its reading step.

// After the description: binds every input file to a load module (W140 for
// a described one left unbound), ends the run with W113 when none is an
// object file, and chooses the output spaces.
void bind_input_files();
// Pass 1 or 2 begins (V002); pass 2 with the section values reset and the
// output's sink installed.
void pass_begin(int pass);
// The module of files.cur_file, open on run.obj_stream, read in pass 1: its sections,
// symbols and types collected.
void pass1_read_module();
// After every module of pass 1: F413 when none named a processor or unit
// size; the global symbols resolved and the processes counted.
void pass1_check_modules();
// The module of input file f, open on run.obj_stream, read in pass 2: its data,
// debug part and map rows handed to the sink, and its start record taken.
void pass2_read_module(file_rec *f);
