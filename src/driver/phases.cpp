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

void dsc_phase() {
  if (preprocess_only) {
    // -E: the description is only written preprocessed on standard output.
    tgt_before_description();             // slot 18
    const char *name = dsc_name ? dsc_open_name() : dsc_default_name ? dsc_default_name : target_proc;
    if (!name) msg_print(MSG_F407);
    switch (qor_preprocess_only(name, msg_dsc_error, nullptr)) {
    case QOR_LOAD_ERRORS: locator_exit();   // already reported
    case QOR_LOAD_NOT_FOUND: {
      const char *tried = qor_dsc_name();
      bool is_default = dsc_default_name && std::strcmp(tried, dsc_default_name) == 0;
      size_t size = std::strlen(tried) + 32;
      char *text = static_cast<char *>(alloc_bytes(size));  // no destructor on the abort path
      snprintf(text, size, "%sdescription file %s", is_default ? "default " : "", tried);
      msg_print(MSG_F401, text);
    }
    case QOR_LOAD_NO_MEMORY: msg_print(MSG_F411);
    }
    return;
  }
}

void pass1() {}

void pass2() {}
