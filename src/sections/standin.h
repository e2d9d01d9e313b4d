#pragma once
// Entry points of later stages that the object reader calls, standing in
// until those stages exist: each does nothing, and test builds can watch
// the calls.

#include <cstdint>

struct standin_call {
  const char *point;     // the entry point's name
  uint32_t length;       // image_emit_section_data: its arguments
  const uint8_t *bytes;
  uint32_t in_index;
  uint32_t out_index;
  uint32_t flag;
  uint32_t value;        // typepool_append: the byte; typepool_finish_record: the index
};

// Tells a watching test that an entry point was reached.
void standin_report(const standin_call &call);
inline void standin_note(const char *point) { standin_report(standin_call{point, 0, nullptr, 0, 0, 0, 0}); }

#ifdef QAVEN_TEST
using standin_fn = void (*)(const standin_call &call);
extern standin_fn standin_hook;
#endif
