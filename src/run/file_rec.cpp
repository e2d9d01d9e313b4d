/*
 * Input-file and section records. The file list keeps the command line's
 * order: records are only ever appended, and never freed during a run. A section
 * record carries three arrays with one entry per process of its load module,
 * kept in the record's own block.
 */
#include "run/file_rec.h"

#include <cstdlib>
#include <initializer_list>

#include "description/qor_model.h"
#include "ieee695/i3e_all1.h"
#include "run/run_state.h"
#include "support/mmi.h"
#include "support/strbuf.h"
#include "support/vec.h"

file_rec_state files;

file_rec *file_rec_new() {
  return static_cast<file_rec *>(mmi_calloc(sizeof(file_rec)));
}

void file_rec_append(file_rec *rec) {
  if (!files.file_list || files.file_list != files.appended_head) {
    files.appended_head = files.file_list;
    files.appended_last = files.file_list;
  }
  while (files.appended_last && files.appended_last->next) files.appended_last = files.appended_last->next;
  if (files.appended_last)
    files.appended_last->next = rec;
  else
    files.file_list = files.appended_head = rec;
  files.appended_last = rec;
}

void file_rec_set_current(file_rec *rec) { files.cur_file = rec; }

file_rec *file_rec_take_list() {
  file_rec *first = files.file_list;
  files.file_list = files.appended_head = files.appended_last = nullptr;
  return first;
}

// One block holds the record and its three per-process arrays, widest
// element first, so that a section costs one allocation instead of four.
static_assert(sizeof(sect) % alignof(bitaddr) == 0 && sizeof(bitaddr) % alignof(I3E_NUMBER) == 0 &&
              sizeof(I3E_NUMBER) % alignof(int16_t) == 0);

sect *sect_new(uint32_t processes) {
  const int64_t n = processes;
  const int64_t size = static_cast<int64_t>(sizeof(sect)) +
                       n * static_cast<int64_t>(sizeof(bitaddr) + sizeof(I3E_NUMBER) + sizeof(int16_t));
  auto *block = static_cast<unsigned char *>(mmi_calloc_sized(size));
  if (!block) return nullptr;
  sect *s = reinterpret_cast<sect *>(block);
  s->flags = SECT_PER_PROCESS;
  s->mau = run.mau_bits;
  s->processes = processes;
  unsigned char *arrays = block + sizeof(sect);
  s->proc_addr = reinterpret_cast<bitaddr *>(arrays);
  s->addr = reinterpret_cast<I3E_NUMBER *>(arrays + n * sizeof(bitaddr));
  s->bit_off = reinterpret_cast<int16_t *>(arrays + n * (sizeof(bitaddr) + sizeof(I3E_NUMBER)));
  return s;
}

void sect_free(sect *section) { mmi_free_sized(section); }

void *loadmod_udata_new() { return mmi_calloc(sizeof(loadmod_udata)); }
void *chip_udata_new() { return mmi_calloc(sizeof(chip_udata)); }
void *cluster_udata_new() { return mmi_calloc(sizeof(cluster_udata)); }

void loadmod_free_sections(loadmod_udata *client) {
  for (sect **list : {&client->sections, &client->pair_copies}) {
    while (sect *s = *list) {
      *list = s->next;
      free(s->name);
      strbuf_destroy(s->group);
      sect_free(s);
    }
  }
}

void loadmod_udata_free(void *client) {
  loadmod_free_sections(static_cast<loadmod_udata *>(client));
  mmi_free(client, sizeof(loadmod_udata));
}
void chip_udata_free(void *client) { mmi_free(client, sizeof(chip_udata)); }

void cluster_udata_free(void *client) {
  auto *c = static_cast<cluster_udata *>(client);
  vec_destroy(c->members);
  mmi_free(c, sizeof(cluster_udata));
}

void udata_install_hooks() {
  qor_set_cluster_hooks(cluster_udata_new, cluster_udata_free);
  qor_set_loadmod_hooks(loadmod_udata_new, loadmod_udata_free);
  qor_set_chip_hooks(chip_udata_new, chip_udata_free);
}

void file_rec_reset() {
  file_rec *next = file_rec_take_list();
  while (file_rec *f = next) {
    next = f->next;
    free(f->name);
    free(f->path);
    free(f->types.entry);
    if (f->start_var) free(f->start_var->name);  // the record goes with the library's blocks
    mmi_free(f, sizeof(file_rec));
  }
  files = {};
}
