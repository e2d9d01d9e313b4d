#pragma once
// Open-file registry, temporary names and file-name extensions.

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct STRBUF;

struct ofile {            // one registered file
  FILE *stream;           // the registry's key
  STRBUF *name;           // a copy of the name, or none
  uint8_t temporary;      // 1: removed at exit
  uint8_t reading;        // 1: opened for reading only; never removed
};

constexpr const char *TEMP_EXTENSION = ".tld";

// Opens through the registry; none for no name or no mode. A failure ends
// the run with F401 "Cannot open %s" for a read mode ("r", "rb"), else F400.
// The file does not keep the run waiting after a stop (interrupt_fopen).
FILE *ofile_open(const char *name, const char *mode);
FILE *ofile_open_reg(const char *name, const char *mode, int temporary);

// A new temporary file in TMPDIR (or the current directory) named with the
// prefix and ".tld", created exclusively with mode "w+b". *name receives a
// heap copy of the name (free it with free). ofile_open_temp registers it as
// temporary; ofile_create_temp does not. A failure ends the run with F400.
FILE *ofile_open_temp(const char *prefix, char **name);
FILE *ofile_create_temp(const char *prefix, char **name);

// When registered: drops the record, then checks and closes (F421 on error).
void ofile_close(FILE *stream);
// ofile_close, keeping the name: a failed run's ofile_close_all_remove
// removes the file too (output pieces that are complete before the end).
void ofile_close_kept(FILE *stream);
// The same as ofile_close, then removes the file.
void ofile_close_remove(FILE *stream);
int ofile_is_open(FILE *stream);

// Empties the registry: checks and closes every file and removes it (files
// opened for reading are only closed), and the files closed with
// ofile_close_kept. Devices and FIFOs are never removed.
void ofile_close_all_remove();
// Empties the registry: checks and closes every file, removes temporary ones.
void ofile_close_all_remove_temps();
// Flushes every registered file opened for writing; errors stay on the stream.
void ofile_flush_all();

// For an exit that bypasses the exit routine (a failed consistency check):
// closes every registered file without a check and removes the temporary
// ones, printing nothing.
void ofile_drop_temps();

// Takes the stream's error flag and closes it; a set flag or a failed close
// is F421 "Error writing file %s" with name ("?" when none).
void ofile_check_write(FILE *stream, const char *name);

// A heap text naming a file that does not exist: directory ("/" added when
// needed), prefix, stamp with counter, extension. None when no name is left.
char *path_temp_name(const char *directory, const char *prefix, const char *extension);

const char *ext_object();    // ".out"
const char *ext_map();       // ".map"
const char *ext_desc();      // ".dsc"
const char *ext_errors();    // ".elc"
// The setting's text, created with the default on first use; none for no default.
const char *ext_get(STRBUF **setting, const char *default_text);
void ext_set(STRBUF **setting, const char *text);
void ext_set_object(const char *text);
void ext_set_map(const char *text);
void ext_set_desc(const char *text);
void ext_set_errors(const char *text);

// Closes a stream a record of the run holds outside the registry; the
// standard streams stay open.
void ofile_close_held(FILE *stream);

// Empties the registry as ofile_drop_temps does and forgets the extensions
// and the stamp of temporary names.
void ofile_reset();
