/*
 * Fuzz target: one input loaded as a description, written as t.dsc with
 * clean.cpu beside it to be included: preprocessing, lexing, parsing and the
 * model passes, as a run loads its description, each input in a new run.
 * The load's own search finds the files, so a name with a path reaches
 * regular files outside the folder too (read only, and no further than the
 * targets' bound on the characters a description reads).
 */
#include <cstdint>

#include "fuzz_dsc.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_dsc::enter_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_dsc::new_run();
  fuzz_scratch::write_file("t.dsc", data, size);
  qor_load_description("t.dsc", fuzz_dsc::ignore_message, nullptr);
  return 0;
}
