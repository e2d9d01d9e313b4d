/*
 * The run's steps in order. The function never returns: the run ends through
 * locator_exit, and its frame holds no object with a destructor, since the
 * abort path jumps back into it.
 */
#include "driver/locator_run.h"

#include <cstdlib>

#include "driver/argf.h"
#include "driver/opt.h"
#include "driver/phases.h"
#include "driver/startup.h"
#include "driver/target.h"
#include "run/options.h"
#include "run/phase_time.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "support/alloc.h"
#include "support/interrupt.h"
#include "support/path.h"

void locator_run(int argc, char **argv) {
  run_exit_set_streams(stdout, stdout);   // messages and the proposal
  if (sigsetjmp(run_exit.abort_point, 1)) abort_exit();  // back here from an interrupt or termination
  alloc_test_hooks();                     // fault injection from the environment (test builds)
  interrupt_test_hooks();
  startup_alloc_init();                   // no memory: F411 and the exit routine
  startup_set_prog_name(argc > 0 ? argv[0] : "");  // messages name the program from here on
  free(path_search_exe(argc > 0 ? argv[0] : "", "qaven", nullptr));  // caches the program's directory
  target_desc_new();
  target_init();                          // TriCore settings and slots
  argf_set_option_filter(is_format_option);  // -f0 to -f5 stay format options
  if (startup_front(&argc, &argv, opt_usage)) locator_exit();  // -V, -? or no arguments
  startup_init();                         // signals and the libraries' hooks
  opt_parse_args(argc, argv);
  tgt_after_options();                    // slot 5
  interrupt_poll();                       // a pending interrupt takes the abort path here
  phase_time_start();                     // QAVEN_PHASE_TIMES: each phase's time on standard error
  dsc_phase();                            // description, map file, input files bound
  phase_time_mark("description load");
  if (!options.preprocess_only) {
    tgt_before_pass1();                   // slot 6
    interrupt_poll();
    pass1();                              // read, locate, assign values, open the output
    if (run_exit.error_count) locator_exit();      // check point: no pass 2 after errors
    tgt_before_pass2();                   // slot 10
    interrupt_poll();
    pass2();                              // data, map parts, end of the output
  }
  locator_exit();
}
