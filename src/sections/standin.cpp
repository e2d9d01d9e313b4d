/*
 * Stand-ins for the entry points of later stages that the object reader
 * calls at fixed points of a module: binding and finishing the sections,
 * and the copy table. Each does nothing yet; in test builds it reports the
 * call.
 */
#include "sections/standin.h"

#include "sections/qd_copytab.h"

#include "description/qor_query.h"
#include "driver/opt.h"
#include "driver/phases.h"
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

// Selection, sizing and the layout of the copy table: the TriCore layout,
// entries for initialised data with a ROM copy and for blank sections.
copytab_layout copytab_fields = {0, 0, 0, 4, 4, 4, 4, 4, 16, "4444"};
int copytab_section_selected(const sect *s) {
  if (!s || s->index == 0 || s->index == -1 || (s->flags & SECT_IS_ROM_COPY) || s->size == 0 || no_rom_copy)
    return 0;
  if (s->rom_copy && (s->flags & SECT_INIT_OVERLAY)) return 0;
  return s->rom_copy || (s->type & SECT_TYPE_B) ? 1 : 0;
}
size_t copytab_process_area(const file_rec *file) {
  size_t processes = file && file->loadmod ? qor_loadmod_pid_count(file->loadmod) : 0;
  return processes * (file ? file->process_labels : 0) * maus_per_address;
}

void pagegrp_apply_labels() { standin_note("pagegrp_apply_labels"); }
void sect_define_cluster_sections() { standin_note("sect_define_cluster_sections"); }
void sect_drop_template_symbols() { standin_note("sect_drop_template_symbols"); }
void map_write_cluster_part() { standin_note("map_write_cluster_part"); }
void map_write_sections_part() { standin_note("map_write_sections_part"); }
void proposal_write() { standin_note("proposal_write"); }
