/*
 * Input-file records. file_list keeps the command line's order: records are
 * only ever appended, and never freed during a run.
 */
#include "driver/file_rec.h"

#include "support/mmi.h"

file_rec *file_list = nullptr;
file_rec *cur_file = nullptr;

file_rec *file_rec_new() {
  return static_cast<file_rec *>(mmi_calloc(sizeof(file_rec)));
}

void file_rec_append(file_rec *rec) {
  file_rec **link = &file_list;
  while (*link) link = &(*link)->next;
  *link = rec;
}
