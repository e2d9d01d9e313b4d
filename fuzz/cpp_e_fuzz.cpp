/*
 * Fuzz target: the preprocessed description (-E) of one input, written as
 * t.dsc in the scratch folder, with clean.cpu there to be included.
 */
#include <cstdint>

#include "fuzz_dsc.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_dsc::enter_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_dsc::new_run();
  qor_cpp_start("t.dsc", "t.dsc", fuzz_dsc::open_input(data, size), 1);
  qor_cpp_finish();
  return 0;
}
