/*
 * The phases of a locate run after the options: the description phase,
 * pass 1 and pass 2, called by main in that order (the passes only without
 * -E). Each phase ends the run itself (locator_exit) at its check points.
 */
#include "driver/phases.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "description/qor_load.h"
#include "driver/file_rec.h"
#include "driver/locator.h"
#include "driver/msg.h"
#include "driver/ofile.h"
#include "driver/opt.h"
#include "driver/target.h"
#include "support/alloc.h"

int32_t pass_number = 0;
uint16_t mau_bits = 0;
uint16_t maus_per_address = 0;
int object_byte_order = 0;
const char *target_proc = "TRI";
const char *dsc_default_name = "tri";
const char *out_default_name = "a.abs";
FILE *out_stream = nullptr;
char *map_name = nullptr;
FILE *map_stream = nullptr;
FILE *obj_stream = nullptr;
uint32_t space_mask = 0;
int32_t object_count = 0;
file_rec *start_point_file = nullptr;
MUFOM *start_record = nullptr;
int32_t input_process_total = 0;

// The description is known by its lower-cased name; a file that exists only
// under the name as it was given is opened under that name.
static const char *dsc_open_name() {
  struct stat st;
  if (!dsc_path || std::strcmp(dsc_path, dsc_name) == 0) return dsc_name;
  if (stat(dsc_name, &st) == 0 || stat(dsc_path, &st) != 0) return dsc_name;
  return dsc_path;
}

void msg_cannot_open_dsc(const char *name, const char *default_name) {
  if (!name) return;
  bool is_default = default_name && std::strcmp(name, default_name) == 0;
  size_t size = std::strlen(name) + 32;
  char *text = static_cast<char *>(alloc_bytes(size));  // no destructor on the abort path
  snprintf(text, size, "%sdescription file %s", is_default ? "default " : "", name);
  msg_print(MSG_F401, text);
}

static int32_t count_object_files() {
  int32_t n = 0;
  for (const file_rec *f = file_list; f; f = f->next)
    if (f->kind == FILE_KIND_OBJECT) n++;
  return n;
}

void dsc_phase() {
  tgt_before_description();             // slot 18
  const char *name = dsc_name ? dsc_open_name() : dsc_default_name ? dsc_default_name : target_proc;
  if (!name) msg_print(MSG_F407);
  // The description, or with -E only its preprocessed text on standard output.
  int result = preprocess_only ? qor_preprocess_only(name, msg_dsc_error, nullptr)
                               : qor_load_description(name, msg_dsc_error, nullptr);
  switch (result) {
  case QOR_LOAD_ERRORS: locator_exit();   // already reported
  case QOR_LOAD_NOT_FOUND: msg_cannot_open_dsc(qor_dsc_name(), dsc_default_name); break;
  case QOR_LOAD_NO_MEMORY: msg_print(MSG_F411);
  }
  if (preprocess_only) return;
  object_count = count_object_files();
  if (object_count == 0) {
    msg_print(MSG_W113, ext_object());
    locator_exit();
  }
}

void pass1() {}

void pass2() {}
