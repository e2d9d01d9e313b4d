/*
 * The run state the phases and the passes share, with its start-up values.
 */
#include "run/run_state.h"

#include <cstdlib>

#include "run/ofile.h"

run_state run;

// Stores what the first module's header gives; nothing here checks that later modules agree, so a
// repeat call simply overwrites all three values.
void run_set_units(uint16_t bits, uint16_t maus, int byte_order) {
  run.mau_bits = bits;
  run.maus_per_address = maus;
  run.object_byte_order = byte_order;
}

void run_set_out_stream(FILE *stream) { run.out_stream = stream; }
void run_set_obj_stream(FILE *stream) { run.obj_stream = stream; }
void run_count_object() { run.object_count++; }
void run_set_start_record(MUFOM *record) { run.start_record = record; }

// Closes the three held streams through ofile_close_held, which leaves standard streams open, then
// frees the names and restores the header's start-up values.
void run_state_reset() {
  ofile_close_held(run.out_stream);
  ofile_close_held(run.map_stream);
  ofile_close_held(run.out_temp_stream);
  // The file is removed before its name is freed, because after run = {} no name is left to remove
  // it by.
  if (run.out_temp_name) remove(run.out_temp_name);
  free(run.map_name);
  free(run.out_temp_name);
  run = {};
}
