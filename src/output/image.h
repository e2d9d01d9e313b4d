#pragma once
// Output image layer: section data of pass 2 carried to the output address and
// unit, and the record streams (gaps, record size, chip files, byte lanes)
// that the text formats and ELF write through.

#include <cstdint>
#include <cstdio>

#include "ieee695/i3e_cnv.h"

struct STRBUF;

extern I3E_NUMBER out_cur_address;   // address of the item being written
extern int32_t image_space_index;    // space index of the item being written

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

// One item of section data: length bytes of the input section in_index for
// output section out_index; flag 1 for LD data, 0 for relocated values and
// copy-table data. Sets out_cur_address, image_space_index and
// mufom_act.cur_sect_index, converts the item to the space's MAU and byte order (into
// a copy: the caller's bytes stay as they are), sends data of a section with
// a ROM copy to the copy's output section, and calls the selected format's
// data operation.
void image_emit_section_data(uint32_t length, uint8_t *bytes, uint32_t in_index,
                             uint32_t out_index, uint32_t flag);

// Opens the image for a format: streams of MAU bits mau_bits, records of
// record_size bytes (cut to whole MAUs, at least one), mode IMAGE_*, the
// main stream on main_file, chip files opened with fopen_mode, records
// handed to record_fn.
void image_open(uint32_t mau_bits, uint32_t record_size, uint32_t mode, FILE *main_file,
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

// Forgets the image: streams and ranges (open chip files stay with the
// registry).
void image_reset();

#ifdef QAVEN_TEST
// Test builds: when set, it takes the converted items in place of the
// selected format's data operation.
using image_data_fn = void (*)(uint32_t length, uint8_t *bytes, uint32_t out_index, uint32_t flag);
extern image_data_fn image_test_data;
#endif
