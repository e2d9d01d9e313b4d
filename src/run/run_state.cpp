/*
 * The run state the phases and the passes share, with its start-up values.
 */
#include "run/run_state.h"

int32_t pass_number = 0;
uint16_t mau_bits = 0;
uint16_t maus_per_address = 0;
int object_byte_order = 0;
const char *target_proc = "TRI";
const char *dsc_default_name = "tri";
const char *out_default_name = "a.abs";
FILE *out_stream = nullptr;
char *map_name = nullptr;
FILE *map_stream = nullptr;
FILE *obj_stream = nullptr;
uint32_t space_mask = 0;
int32_t object_count = 0;
file_rec *start_point_file = nullptr;
MUFOM *start_record = nullptr;
int32_t input_process_total = 0;
int32_t out_record_size = 0;
FILE *out_temp_stream = nullptr;
char *out_temp_name = nullptr;
