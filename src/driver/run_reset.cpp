/*
 * The one reset of a run. Each floor's modules are reset from the top down,
 * a floor before the floors below it: a module that holds records of a
 * module below it (expressions, variable records, memory-manager blocks)
 * frees them while that module still stands. Within a floor the same rule
 * orders the calls (the input frames, which point at macros, before the
 * macro table; the model's users before the model).
 */
#include "driver/run_reset.h"

#include "driver/argf.h"
#include "driver/opt.h"
#include "driver/startup.h"
#include "locate/write_back.h"
#include "output/chunk_store.h"
#include "output/elf.h"
#include "output/fmt.h"
#include "output/fmt_writers.h"
#include "output/ieee_out.h"
#include "output/ihex.h"
#include "output/image.h"
#include "output/map.h"
#include "output/map_sym.h"
#include "output/quob_out.h"
#include "output/srec.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "description/cpp.h"
#include "description/cpp_directive.h"
#include "description/cpp_files.h"
#include "description/cpp_if.h"
#include "description/cpp_input.h"
#include "description/cpp_macro.h"
#include "description/cpp_msg.h"
#include "description/cpp_output.h"
#include "description/qor_cluster.h"
#include "description/qor_group.h"
#include "description/qor_lex.h"
#include "description/qor_lexchar.h"
#include "description/qor_load.h"
#include "description/qor_locsec.h"
#include "description/qor_model.h"
#include "description/qor_overlap.h"
#include "description/qor_parse.h"
#include "description/qor_parse_act.h"
#include "description/qor_query.h"
#include "description/qor_report.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "ieee695/i3e_write.h"
#include "sections/extname.h"
#include "sections/mufom_act.h"
#include "sections/mufom_parse.h"
#include "sections/objlex.h"
#include "sections/objval.h"
#include "sections/qd_copytab.h"
#include "sections/qd_group.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "sections/read_blocks.h"
#include "sections/read_collect.h"
#include "sections/read_emit.h"
#include "sections/read_emit_data.h"
#include "sections/read_sink.h"
#include "support/alloc.h"
#include "support/avl.h"
#include "support/dlist.h"
#include "support/interrupt.h"
#include "support/mmi.h"
#include "support/path.h"
#include "support/pmm.h"
#include "support/vec.h"

// The driver: the invocation files' word lists, the argument files' reader,
// then the front end and the banner.
static void driver_reset() {
  opt_reset();
  argf_reset();
  startup_reset();
}

// The output: the writers, which hold chunk stores, before the image and the
// store; the map; then the settings of the formats.
static void output_reset() {
  elf_out_reset();
  srec_reset();
  ihex_reset();
  ieee_out_reset();
  ieee_debug_reset();
  ieee_window_reset();
  ieee_types_reset();
  quob_out_reset();
  quob_debug_reset();
  quob_types_reset();
  image_reset();
  map_reset();
  map_sym_reset();
  chunk_store_reset();
  fmt_reset();
  elf_reset();
}

// The locating engine's settings (its work lives and dies inside locate_sections).
static void locate_reset() { write_back_reset(); }

// What every pass shares: the variable table and the input files, which hold
// the object library's records; messages and the target; the open files,
// then the run state, the options and the exit routine's streams.
static void run_floor_reset() {
  vars_reset();
  file_rec_reset();
  msg_reset();
  tgt_reset();
  ofile_reset();
  run_state_reset();
  options_reset();
  run_exit_reset();
}

// The description: the loader and the caches over the model, the parser's
// and the passes' work, the model, then the lexer and the preprocessor.
static void description_reset() {
  qor_load_reset();
  qor_query_reset();
  qor_xlat_reset();
  qor_locsec_reset();
  qor_cluster_reset();
  qor_parse_sw_reset();
  qor_parse_tgt_reset();
  qor_parse_reset();
  qor_group_reset();
  qor_overlap_reset();
  qor_model_reset();
  qor_lex_reset();
  qor_lexchar_reset();
  cpp_reset();
  cpp_directive_reset();
  cpp_if_reset();
  cpp_output_reset();
  cpp_files_reset();
  cpp_input_reset();
  cpp_macro_reset();
  cpp_msg_reset();
  qor_report_reset();
}

// The object library: the writers and the debug tree, the expression stack
// and folding, the page table and the names, then the nodes and records.
static void ieee695_reset() {
  i3e_write_reset();
  i3e_dbgs_reset();
  i3e_exp_reset();
  i3e_fold_reset();
  i3e_emlw_reset();
  i3e_low_reset();
  i3e_var_reset();
  i3e_exut_reset();
  i3e_all1_reset();
}

// The containers and the memory manager, then the allocation policy.
static void support_reset() {
  path_reset();
  interrupt_reset();
  avl_reset();
  dlist_reset();
  mmi_reset();
  pmm_reset();
  alloc_reset();
}

// The sections, top of the floor first: the reader's passes and actions,
// the copy table, labels and section records, then the types and the
// external names, which walk the input files and the library's records
// while both still stand, and the sink last.
void run_reset_sections() {
  mufom_parse_reset();
  read_collect_reset();
  read_emit_reset();
  read_emit_data_reset();
  read_blocks_reset();
  mufom_act_reset();
  objval_reset();
  objlex_reset();
  qd_copytab_reset();
  qd_label_reset();
  qd_label_lookup_reset();
  qd_sect_finish_reset();
  qd_sect_bind_reset();
  qd_sect_reset();
  qd_group_reset();
  qd_types_reset();
  extname_reset();
  read_sink_reset();
}

void run_reset() {
  driver_reset();
  output_reset();
  locate_reset();
  run_reset_sections();
  run_floor_reset();
  description_reset();
  ieee695_reset();
  support_reset();
}
