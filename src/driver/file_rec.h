#pragma once
// Input-file records: one per input file of the command line, in its order.

#include <cstdint>

struct MUFOM;
struct qor_loadmod;

// file_rec flags.
constexpr uint16_t FILE_COPY_TABLE_REF = 0x1;   // the module references the copy table
constexpr uint16_t FILE_START_POINT = 0x2;      // the module holds the system start point
constexpr uint16_t FILE_PASS_DEBUG = 0x8000;    // its debug information goes to the output

// file_rec kinds.
enum {
  FILE_KIND_OBJECT = 1,    // name ends with ".out"
  FILE_KIND_LIBRARY = 2,   // name ends with ".a"
  FILE_KIND_OTHER = 3,
};

struct file_rec {
  file_rec *next;               // command-line order
  qor_loadmod *loadmod;         // the load module it is bound to
  char *name;                   // lower-cased heap copy
  char *path;                   // heap copy as given, for opening the file
  uint16_t flags;               // FILE_*
  int32_t kind;                 // FILE_KIND_*; the passes skip kinds 0 and 8
  void *type_map[2];            // the module's debug-type index mapping
  void *externals;              // external references; stays empty
  MUFOM *start_var;             // variable of the load module's start label
  uint16_t process_labels;      // per-process linker labels of the module
};

extern file_rec *file_list;     // first input file
extern file_rec *cur_file;      // the file being processed, the context of messages

// A zeroed record from the memory manager; not yet on file_list.
file_rec *file_rec_new();
// Appends rec at the end of file_list.
void file_rec_append(file_rec *rec);
