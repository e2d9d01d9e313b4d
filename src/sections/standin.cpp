/*
 * Stand-ins for the entry points of later stages that the object reader
 * calls at fixed points of a module: finishing a module's sections in pass
 * 2. Each does nothing yet; in test builds it reports the call.
 */
#include "sections/standin.h"

#include "sections/qd_sect.h"

#ifdef QAVEN_TEST
standin_fn standin_hook = nullptr;

void standin_report(const standin_call &call) {
  if (standin_hook) standin_hook(call);
}
#else
void standin_report(const standin_call &) {}
#endif

void sect_locate_finish() { standin_note("sect_locate_finish"); }

void map_write_cluster_part() { standin_note("map_write_cluster_part"); }
void map_write_sections_part() { standin_note("map_write_sections_part"); }
