/*
 * Stand-ins for the entry points of later stages that the object reader
 * and the passes call at fixed points: the map's parts.
 * Each does nothing yet; in test builds it reports the call.
 */
#include "sections/standin.h"

#ifdef QAVEN_TEST
standin_fn standin_hook = nullptr;

void standin_report(const standin_call &call) {
  if (standin_hook) standin_hook(call);
}
#else
void standin_report(const standin_call &) {}
#endif

