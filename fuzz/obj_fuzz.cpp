/*
 * Fuzz target: one input read as an object module through the run's own
 * reading steps (tests/harness), pass 1 and then pass 2, against a small
 * description loaded once, after the TriCore set-up (the module is bound to
 * it as a run binds an input file). The call takes apart everything it
 * made, so inputs do not see each other.
 */
#include <cstdint>
#include <cstdlib>

#include "description/qor_load.h"
#include "description/qor_model.h"
#include "driver/startup.h"
#include "driver/target.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "run/tgt.h"
#include "fuzz_scratch.h"
#include "harness/read_buffer.h"

// One linear space over a bus with a chip, every kind of section taken by
// one cluster, and amodes for the section-type numbers the seeds use.
static const char description[] =
    "cpu {\n"
    "  amode a1 { attr Y1; map src=0 size=0x80000000 dst=0 space=s; }\n"
    "  amode a2 { attr Y2; map src=0 size=0x80000000 dst=0 space=s; }\n"
    "  amode a3 { attr Y3; map src=0 size=0x80000000 dst=0 space=s; }\n"
    "  space s { mau 8; map src=0 size=0x80000000 dst=0 bus=b label=all; }\n"
    "}\n"
    "memory { chips r size=0x80000000 attr=w; bus b { mem addr=0 chips=r; } }\n"
    "software { layout { space s { block all { cluster c; } } } }\n";

static void ignore_message(int, const char *, const char *) {}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_scratch::enter();
  fuzz_scratch::write_text("m.dsc", description);
  startup_set_prog_name("qaven");
  target_desc_new();
  target_init();                    // the TriCore set-up: its label prefix and address modes
  udata_install_hooks();
  if (qor_load_description("m.dsc", ignore_message, nullptr) != QOR_LOAD_OK) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int status = read_buffer("m.out", data, size, 2);
  if (status < 0 || status > 2) std::abort();   // every end is one of the run's exit codes
  return 0;
}
