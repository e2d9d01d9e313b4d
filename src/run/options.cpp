/*
 * The run's settings from the options, with their start-up values.
 */
#include "run/options.h"

#include <cstdlib>

options_state options;

void options_reset() {
  while (space_option *o = options.space_options) {
    options.space_options = o->next;
    free(o->name);
    free(o);
  }
  free(options.dsc_name);
  free(options.dsc_path);
  free(options.out_name);
  free(options.err_name);
  options = {};
}
