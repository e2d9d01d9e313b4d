#pragma once
// The phases of a locate run after the options.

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
