#pragma once
// Input-file and section records, and the client data the driver attaches to
// the description's load modules, chips and clusters.

#include <cstdint>

#include "ieee695/i3e_cnv.h"
#include "run/bitaddr.h"

struct MUFOM;
struct STRBUF;
struct VECTOR;
struct qor_loadmod;
struct qor_mapping;
struct qor_section;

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

// A module's map from its debug-type indexes (256 and above) to output type
// indexes: 0 not mapped, 0xFFFF a type that was never pooled (qd_types).
struct type_map {
  uint16_t *entry;              // by input index - 256; heap block
  uint32_t capacity;            // entries; 0 until the first is set
};

struct file_rec {
  file_rec *next;               // command-line order
  qor_loadmod *loadmod;         // the load module it is bound to
  char *name;                   // lower-cased heap copy
  char *path;                   // heap copy as given, for opening the file
  uint16_t flags;               // FILE_*
  int32_t kind;                 // FILE_KIND_*; the passes skip kinds 0 and 8
  type_map types;               // the module's debug-type index map, kept from pass 1 to pass 2
  void *externals;              // external references; stays empty
  MUFOM *start_var;             // variable of the load module's start label
  uint32_t process_labels;      // per-process linker labels of the module
};

// sect type flags: the object's section-type letters, replaced at binding by
// the attribute word of the description statement.
constexpr uint16_t SECT_TYPE_W = 0x0001;        // writable
constexpr uint16_t SECT_TYPE_R = 0x0002;        // read-only
constexpr uint16_t SECT_TYPE_B = 0x0008;        // blank
constexpr uint16_t SECT_TYPE_X = 0x0010;        // executable
constexpr uint16_t SECT_TYPE_G = 0x0020;
constexpr uint16_t SECT_TYPE_I = 0x0040;        // initialised data
constexpr uint16_t SECT_TYPE_F = 0x0080;        // not counted for the space choice
constexpr uint16_t SECT_TYPE_N = 0x0200;
constexpr uint16_t SECT_TYPE_P = 0x0400;
constexpr uint16_t SECT_TYPE_J = 0x0800;        // member of a page group
constexpr uint16_t SECT_TYPE_STACK = 0x1000;
constexpr uint16_t SECT_TYPE_HEAP = 0x2000;
constexpr uint16_t SECT_TYPE_USER = 0x4000;     // reserved user area
constexpr uint16_t SECT_TYPE_TABLE = 0x8000;    // copy table

// sect state flags.
constexpr uint32_t SECT_PER_PROCESS = 0x1;      // data written again for every further process
constexpr uint32_t SECT_NOT_LOCATED = 0x8;
constexpr uint32_t SECT_STACK = 0x80;
constexpr uint32_t SECT_HEAP = 0x100;
constexpr uint32_t SECT_USER = 0x200;
constexpr uint32_t SECT_TABLE = 0x400;
constexpr uint32_t SECT_ABSOLUTE = 0x800;
constexpr uint32_t SECT_IS_ROM_COPY = 0x1000;   // this record is the ROM copy of another
constexpr uint32_t SECT_SIZE_OPEN = 0x4000;
constexpr uint32_t SECT_INIT_OVERLAY = 0x10000; // letters I and O: no copy-table entry
constexpr uint32_t SECT_NOT_ALLOCATED = 0x20000;  // letter D: not allocated in ELF

// One input section of one load module. Pointers first, then the 32-bit
// and 16-bit fields: no padding inside the record.
struct sect {
  sect *next;                   // load module's list, newest first
  char *name;                   // heap copy
  qor_section *descr;           // the statement it is bound to, null until bound
  sect *rom_copy;               // the section holding its initialisation copy
  file_rec *file;               // the input file that declared it
  bitaddr *proc_addr;           // located address per process
  qor_mapping *bus_map;         // chip mapping of the bus where it was placed
  I3E_NUMBER *addr;             // start per process, in the description's address units
  int16_t *bit_off;             // bit offset inside the address unit per process
  STRBUF *group;                // page group name, or null
  uint32_t size;                // in MAUs
  uint32_t page;                // page value of stack, heap and reserved sections
  uint32_t flags;               // SECT_* state flags
  uint32_t odd;                 // 1: must lie at an odd address
  uint32_t processes;           // entries of each per-process array
  uint16_t align;               // alignment as a power-of-two exponent
  int16_t index;                // the object's section index; 0 and -1 mean none
  uint16_t mau;                 // bits per MAU
  uint16_t type;                // SECT_TYPE_*
  uint16_t amode;               // addressing-mode index, 0 = none
};
static_assert(sizeof(void *) != 8 || sizeof(sect) == 112, "sect has no padding but its end's");

// Client data of a description load module.
constexpr uint16_t LOADMOD_BOUND = 0x4;         // bound to an input file
struct loadmod_udata {
  sect *sections;               // head of the load module's sect list
  sect *pair_copies;            // ROM copies made for paired statements, on no list but this
  uint16_t flags;               // LOADMOD_*
};

// Client data of a chip.
constexpr uint16_t CHIP_IN_MAP_HEADER = 0x1;    // listed in the current cluster header of the map
struct chip_udata {
  uint16_t flags;
};

// Client data of a cluster.
constexpr uint16_t CLUSTER_IN_MAP = 0x1;
constexpr uint16_t CLUSTER_IN_PROPOSAL = 0x2;
struct cluster_udata {
  VECTOR *members;              // sect records bound to it; capacity 10 on the first
  uint64_t used_size;           // kept by the write-back of located addresses
  uint64_t low_addr;            // lowest used address, the same
  uint16_t flags;               // CLUSTER_*
};

struct file_rec_state {
  file_rec *file_list = nullptr;   // first input file
  file_rec *cur_file = nullptr;    // the file being processed, the context of messages
  // The module's own: the head and the last record of the list the last
  // append made, so that an append does not walk the whole list; a list set
  // up otherwise (another head, or none) is walked to its end once.
  file_rec *appended_head = nullptr;
  file_rec *appended_last = nullptr;
};
extern file_rec_state files;

// A zeroed record from the memory manager; not yet on file_list.
file_rec *file_rec_new();
// Appends rec at the end of file_list.
void file_rec_append(file_rec *rec);
// The file messages name (none: no file name in the prefix).
void file_rec_set_current(file_rec *rec);
// Takes the whole list away: returns its first record and leaves the list
// empty. file_rec_append puts a taken list back.
file_rec *file_rec_take_list();

// A section record for a load module of `processes` processes: no name,
// file or statement, state flags SECT_PER_PROCESS, bits per MAU run.mau_bits,
// and zeroed per-process arrays of that many entries.
sect *sect_new(uint32_t processes);
// Frees the per-process arrays and the record (not the name or group).
void sect_free(sect *section);

// The description reader's create hooks; each a zeroed record.
void *loadmod_udata_new();
void *chip_udata_new();
void *cluster_udata_new();
// Frees the load module's section records (its list and the copies of
// paired statements) with their names and groups; both lists end empty.
void loadmod_free_sections(loadmod_udata *client);
// The free hooks: the record, a load module's section records and a
// cluster's member vector (not its members, which are the load modules'
// section records) with it.
void loadmod_udata_free(void *client);
void chip_udata_free(void *client);
void cluster_udata_free(void *client);
// Installs both kinds of hook for load modules, chips and clusters, so that
// each record the description reader makes gets its client data, and the
// model's reset gives it back.
void udata_install_hooks();

// Frees the records of the list (made by file_rec_new) with their names,
// debug-type maps and start labels' names, and forgets the current file.
// A record made otherwise must have left the list before.
void file_rec_reset();
