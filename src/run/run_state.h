#pragma once
// The run state the phases and the passes share.

#include <cstdint>
#include <cstdio>

struct MUFOM;
struct file_rec;

struct run_state {
  int32_t pass_number = 0;                // 1 in pass 1, 2 in pass 2
  uint16_t mau_bits = 0;                  // bits per MAU of the modules; 0 before the first
  uint16_t maus_per_address = 0;          // MAUs per address of the modules
  int object_byte_order = 0;              // 'L' little-endian, from the first module
  const char *target_proc = "TRI";        // modules must name a processor beginning with it
  const char *dsc_default_name = "tri";
  const char *out_default_name = "a.abs"; // unless the format's handler sets another
  FILE *out_stream = nullptr;             // output file; not registered
  char *map_name = nullptr;               // map file name; heap copy
  FILE *map_stream = nullptr;             // map file; not registered
  FILE *obj_stream = nullptr;             // the module being read
  uint32_t space_mask = 0;                // one bit per output space; 1 asks for all
  int32_t object_count = 0;               // input object modules
  file_rec *start_point_file = nullptr;   // file that defines the system start point
  MUFOM *start_record = nullptr;          // start label's variable handed to the writers
  int32_t input_process_total = 0;        // processes of the input files' load modules
  int32_t out_record_size = 0;            // bytes per output record; 0 until a format's handler has run
  // The IEEE 695 writer's temporary file of the data part ("CD"), not
  // registered: the exit routine closes it and removes the file by its name.
  FILE *out_temp_stream = nullptr;
  char *out_temp_name = nullptr;          // heap copy, or none
};
extern run_state run;

// What the first module's header gives the run: bits per MAU, MAUs per
// address and the byte-order letter.
void run_set_units(uint16_t bits, uint16_t maus, int byte_order);
// The output file the writers write to (the phases open it; none closes nothing).
void run_set_out_stream(FILE *stream);
// The module the reader reads next (the phases open it; none when it is closed).
void run_set_obj_stream(FILE *stream);
// One more input object module bound to a load module.
void run_count_object();
// The start label's variable the writers take the start address from.
void run_set_start_record(MUFOM *record);

// Closes the files the run state holds open (not the standard streams) and
// frees its names: the state as at start-up.
void run_state_reset();
