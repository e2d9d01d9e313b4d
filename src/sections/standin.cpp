/*
 * Stand-ins for the entry points of later stages that the object reader
 * calls at fixed points of a module: binding and finishing the sections,
 * the debug types and the copy table. Each does nothing yet; in test
 * builds it reports the call.
 */
#include "sections/standin.h"

#include "sections/qd_copytab.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"

#ifdef QAVEN_TEST
standin_fn standin_hook = nullptr;

void standin_report(const standin_call &call) {
  if (standin_hook) standin_hook(call);
}
#else
void standin_report(const standin_call &) {}
#endif

void sect_resolve_module() { standin_note("sect_resolve_module"); }
void sect_locate_finish() { standin_note("sect_locate_finish"); }

void types_remap_symbols() { standin_note("types_remap_symbols"); }
void typepool_new_block() { standin_note("typepool_new_block"); }
void typepool_append(int byte) {
  standin_report({"typepool_append", 0, nullptr, 0, 0, 0, static_cast<uint32_t>(byte)});
}
void typepool_finish_record(uint16_t index) {
  standin_report({"typepool_finish_record", 0, nullptr, 0, 0, 0, index});
}
void typepool_free() { standin_note("typepool_free"); }
void typepool_merge_all() { standin_note("typepool_merge_all"); }
void types_attach_all() { standin_note("types_attach_all"); }
void types_attach_module() { standin_note("types_attach_module"); }
void types_reset_module() { standin_note("types_reset_module"); }
uint16_t types_map_index(uint16_t index) { return index; }

void copytab_emit() { standin_note("copytab_emit"); }
void sect_emit_blank_zeros() { standin_note("sect_emit_blank_zeros"); }
