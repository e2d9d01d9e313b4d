/*
 * Stand-ins for the entry points of later stages that the object reader
 * calls at fixed points of a module: binding and finishing the sections,
 * and the copy table. Each does nothing yet; in test builds it reports the
 * call.
 */
#include "sections/standin.h"

#include "sections/qd_copytab.h"
#include "sections/qd_sect.h"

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

void copytab_emit() { standin_note("copytab_emit"); }
void sect_emit_blank_zeros() { standin_note("sect_emit_blank_zeros"); }
