/*
 * The run's settings from the options, with their start-up values.
 */
#include "run/options.h"

int preprocess_only = 0;
int map_enabled = 0;
int gen_external_part = 0;
space_option *space_options = nullptr;
char *dsc_name = nullptr;
char *dsc_path = nullptr;
int no_rom_copy = 0;
int errors_to_file = 0;
int remove_on_error = 0;
int32_t out_format_index = 0;
char *out_name = nullptr;
int proposal_wanted = 0;
int strip_mode = STRIP_NONE;
char *err_name = nullptr;
