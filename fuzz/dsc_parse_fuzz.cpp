/*
 * Fuzz target: one input read as a description, through the preprocessor,
 * the lexer and the parser into the model, with clean.cpu there to be
 * included; the model is emptied before each input.
 */
#include <cstdint>

#include "description/qor_lex.h"
#include "description/qor_parse.h"
#include "fuzz_dsc.h"
#include "ieee695/i3e_var.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_dsc::enter_scratch();
  i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_dsc::reset_preprocessor();
  qor_load_reset();
  qor_regsfr_name = nullptr;
  qor_raw_next = 0;
  qor_cpp_start("t.dsc", "t.dsc", fuzz_dsc::open_input(data, size), 0);
  qor_init_keywords();
  qor_parse();
  qor_cpp_finish();
  return 0;
}
