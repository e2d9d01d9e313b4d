/*
 * Input-file and section records. file_list keeps the command line's order:
 * records are only ever appended, and never freed during a run. A section
 * record carries three arrays with one entry per process of its load module,
 * kept in the record's own block.
 */
#include "run/file_rec.h"

#include "run/run_state.h"
#include "support/mmi.h"

file_rec *file_list = nullptr;
file_rec *cur_file = nullptr;

// The head and the last record of the list the last append made, so that an
// append does not walk the whole list; a list set up otherwise (another head,
// or none) is walked to its end once.
static file_rec *appended_head = nullptr;
static file_rec *appended_last = nullptr;

file_rec *file_rec_new() {
  return static_cast<file_rec *>(mmi_calloc(sizeof(file_rec)));
}

void file_rec_append(file_rec *rec) {
  if (!file_list || file_list != appended_head) {
    appended_head = file_list;
    appended_last = file_list;
  }
  while (appended_last && appended_last->next) appended_last = appended_last->next;
  if (appended_last)
    appended_last->next = rec;
  else
    file_list = appended_head = rec;
  appended_last = rec;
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
  s->mau = mau_bits;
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
