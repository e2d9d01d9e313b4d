#pragma once
// Output image layer: section data of pass 2 carried to the output address and
// unit, and the record streams (gaps, record size, chip files, byte lanes)
// that the text formats and ELF write through.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ieee695/i3e_cnv.h"

struct STRBUF;
struct out_format;
struct qor_chip;
struct qor_mapping;

// Image modes (the format's chip mode): 0 one stream on the output file,
// 1 one file per chip, 2 both.
enum {
  IMAGE_MAIN = 0,
  IMAGE_CHIPS = 1,
  IMAGE_MAIN_AND_CHIPS = 2,
};

// A format's record call-back: one record of bytes starting at start (in the
// stream's MAUs), with the type pointer handed to image_write_data; bytes
// null tells that the stream ends (image_close).
using image_record_fn = void (*)(uint32_t start, STRBUF *bytes, void *type, FILE *file);

struct image_stream {      // one record being assembled for one file
  uint32_t start;          // the pending record's address, in the stream's MAUs
  uint64_t next;           // the address after the pending bytes: 2^32 after the last one
  STRBUF *pending;
  uint32_t unit_bits;      // bits of the stream's MAU
  void *type;              // the format's record type, handed back unchanged
  FILE *file;
};

struct image_chip_range {  // the piece of a space mapping that lies in one chip
  uint16_t space;
  const qor_mapping *mapping;
  uint64_t first;          // space units
  uint64_t end;            // exclusive: 2^32 for a range that ends at the top
  uint32_t chip_addr;      // chip address of first, in chip units
  qor_chip *chip;
};

struct image_chip_stream {
  qor_chip *chip;
  size_t order;            // position in the description's chip list
  std::string name;
  image_stream stream;
};

struct image_state {
  I3E_NUMBER out_cur_address = {};   // address of the item being written
  int32_t image_space_index = 0;     // space index of the item being written
  // The module's own:
  // The item after conversion; the caller's bytes are never changed.
  std::vector<uint8_t> converted;
  std::vector<uint8_t> widened;
  // Ends of the previous item, in section MAUs and in space MAUs (narrowing);
  // wide enough to hold the end of an item at the top of the address space.
  uint64_t sect_unit_end = 0, space_unit_end = 0;
  uint32_t image_mode = IMAGE_MAIN;
  uint32_t image_record_size = 0;
  std::string image_chip_ext;
  std::string image_file_mode;
  image_record_fn image_record_cb = nullptr;
  bool main_open = false;
  image_stream image_main_stream = {};
  std::vector<image_chip_range> image_chip_ranges;   // sorted by (space, first)
  std::map<const qor_chip *, image_chip_stream> image_chip_streams;
  std::map<const qor_chip *, size_t> chip_order;
};
extern image_state image;

// The item a format's data operation takes next: its address and space
// index (image_emit_section_data sets them for each item).
void image_set_item(const I3E_NUMBER &address, int32_t space_index);

// One item of section data: length bytes of the input section in_index for
// output section out_index; flag 1 for LD data, 0 for relocated values and
// copy-table data. Sets out_cur_address, image_space_index and
// mufom_act.cur_sect_index, converts the item to the space's MAU and byte order (into
// a copy: the caller's bytes stay as they are; little-endian data is reversed
// unless the format keeps the objects' byte order), sends data of a section
// with a ROM copy to the copy's output section, and calls format's data
// operation.
void image_emit_section_data(uint32_t length, uint8_t *bytes, uint32_t in_index,
                             uint32_t out_index, uint32_t flag, const out_format &format);

// Opens the image for a format: streams of MAU bits bits, records of
// record_size bytes (cut to whole MAUs, at least one), mode IMAGE_*, the
// main stream on main_file, chip files opened with fopen_mode, records
// handed to record_fn.
void image_open(uint32_t bits, uint32_t record_size, uint32_t mode, FILE *main_file,
                const char *fopen_mode, image_record_fn record_fn);
// count space MAUs at address of space go to the main stream (modes 0, 2)
// and to the chips that hold them (modes 1, 2); type goes with the records.
void image_write_data(uint32_t address, uint32_t space, const uint8_t *bytes, uint32_t count,
                      void *type);
// Every pending record goes to the call-back: the main stream's always (also
// when empty), a chip stream's when it holds bytes; the chip ranges go.
void image_flush_all();
// Ends every stream with a call of null bytes and type (main stream first,
// then the chip streams in the description's chip order), closes the chip
// files through the file registry, which still removes them after a failed
// run with -e, and frees the chip streams. The main file stays open.
void image_close(void *type);

// Forgets the image: streams, ranges and the item (open chip files stay with
// the registry).
void image_reset();
