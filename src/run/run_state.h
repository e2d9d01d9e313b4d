#pragma once
// The run state the phases and the passes share.

#include <cstdint>
#include <cstdio>

struct MUFOM;
struct file_rec;

extern int32_t pass_number;           // 1 in pass 1, 2 in pass 2
extern uint16_t mau_bits;             // bits per MAU of the modules; 0 before the first
extern uint16_t maus_per_address;     // MAUs per address of the modules
extern int object_byte_order;         // 'L' little-endian, from the first module
extern const char *target_proc;       // modules must name a processor beginning with it
extern const char *dsc_default_name;  // "tri"
extern const char *out_default_name;  // "a.abs" unless the format's handler sets another
extern FILE *out_stream;              // output file; not registered
extern char *map_name;                // map file name; heap copy
extern FILE *map_stream;              // map file; not registered
extern FILE *obj_stream;              // the module being read
extern uint32_t space_mask;           // one bit per output space; 1 asks for all
extern int32_t object_count;          // input object modules
extern file_rec *start_point_file;    // file that defines the system start point
extern MUFOM *start_record;           // start label's variable handed to the writers
extern int32_t input_process_total;   // processes of the input files' load modules
extern int32_t out_record_size;       // bytes per output record; 0 until a format's handler has run
// The IEEE 695 writer's temporary file of the data part ("CD"), not
// registered: the exit routine closes it and removes the file by its name.
extern FILE *out_temp_stream;
extern char *out_temp_name;           // heap copy, or none
