/*
 * Fuzz target: one input loaded as a description, written as t.dsc with
 * clean.cpu beside it to be included: preprocessing, lexing, parsing and the
 * model passes, as a run loads its description. The model is emptied before
 * each input. The load's own search finds the files, so a name with a path
 * reaches regular files outside the folder too (read only, and no further
 * than the targets' bound on the characters a description reads).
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
  fuzz_dsc::reset_description();
  parser.qor_regsfr_name = nullptr;
  lexer.qor_raw_next = 0;
  fuzz_scratch::write_file("t.dsc", data, size);
  qor_load_description("t.dsc", fuzz_dsc::ignore_message, nullptr);
  return 0;
}
