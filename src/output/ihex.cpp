/*
 * Intel hex writer. Data reaches it through the image layer, which cuts
 * records at the record size and at gaps and, with chip output, gives every
 * chip file a stream of its own. Each file keeps the upper address bits it
 * last wrote; sorted output keeps each record's bytes as a chunk of their
 * own in the file's store (never joined, so no record outgrows the record
 * size) and writes them when that file's stream ends, before its end record.
 */
#include "output/ihex.h"

#include <map>
#include <string>

#include "ieee695/i3e_cnv.h"
#include "output/chunk_store.h"
#include "output/fmt.h"
#include "output/fmt_writers.h"
#include "output/image.h"
#include "output/textrec.h"
#include "run/run_state.h"
#include "support/strbuf.h"

constexpr int IHEX_COLUMN = 3;
constexpr int32_t IHEX_LENGTH_MAX = 255;   // the length field is one byte
constexpr int IHEX_DATA = 0, IHEX_END = 1, IHEX_UPPER = 4, IHEX_START = 5;

namespace {

struct ihex_type {          // the record-type words handed to the image layer
  int type;
  uint32_t unit_bits;       // MAU bits of the data's output section
};

struct ihex_state {
  ihex_type ihex_data_words = {IHEX_DATA, 8};
  ihex_type ihex_end_words = {IHEX_END, 8};
  std::map<FILE *, uint32_t> ihex_upper;     // upper 16 bits last written, per file
  textrec_stores ihex_stores = {CHUNK_STORE_NO_JOIN, {}, nullptr};
  std::string ihex_line;
};

}  // namespace

static ihex_state st;

int ihex_upper_changed(FILE *file, uint32_t upper) {
  uint32_t &last = st.ihex_upper[file];   // 0 for a file not met before
  if (last == upper) return 0;
  last = upper;
  return 1;
}

void ihex_record(const uint8_t *data, uint32_t address, uint32_t length, int type, FILE *file) {
  if (type == IHEX_DATA && ihex_upper_changed(file, address >> 16)) {
    uint8_t upper[2] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16)};
    ihex_record(upper, 0, 2, IHEX_UPPER, file);
  }
  unsigned sum = 0;
  st.ihex_line.assign(1, ':');
  textrec_hex_byte(st.ihex_line, length, &sum);
  textrec_hex_byte(st.ihex_line, address >> 8, &sum);
  textrec_hex_byte(st.ihex_line, address, &sum);
  textrec_hex_byte(st.ihex_line, static_cast<unsigned>(type), &sum);
  for (uint32_t i = 0; i < length; i++) textrec_hex_byte(st.ihex_line, data[i], &sum);
  textrec_hex_byte(st.ihex_line, (0x100 - (sum & 0xFF)) & 0xFF, &sum);
  st.ihex_line += '\n';
  textrec_write(file, st.ihex_line.data(), st.ihex_line.size());
}

static void write_stored_record(uint32_t start, uint32_t, const uint8_t *bytes, uint32_t length, void *file) {
  ihex_record(bytes, start, length, IHEX_DATA, static_cast<FILE *>(file));
}

static void ihex_record_callback(uint32_t start, STRBUF *bytes, void *type, FILE *file) {
  const ihex_type *words = static_cast<const ihex_type *>(type);
  if (bytes) {
    uint32_t length = static_cast<uint32_t>(strbuf_length(bytes));
    if (length == 0) return;
    if (!fmt.ihex_sorted) {
      ihex_record(reinterpret_cast<uint8_t *>(bytes->begin), start, length, words->type, file);
      return;
    }
    uint32_t end = start + static_cast<uint32_t>(uint64_t(length) * 8 / words->unit_bits);
    textrec_put(&st.ihex_stores, file, bytes->begin, length, start, end);
    return;
  }
  if (fmt.ihex_sorted) textrec_flush_store(&st.ihex_stores, file, write_stored_record);
  ihex_record(nullptr, 0, 0, IHEX_END, file);
}

void fmt_ihex_begin() {
  st.ihex_upper.clear();
  textrec_limit_record_size(IHEX_COLUMN, IHEX_LENGTH_MAX);
  image_open(run.mau_bits, static_cast<uint32_t>(run.out_record_size),
             static_cast<uint32_t>(fmt.ihex_chip_mode), run.out_stream, fmt_ihex_mode(),
             ihex_record_callback);
}

void fmt_ihex_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t) {
  st.ihex_data_words = {IHEX_DATA, textrec_section_mau(osect_index)};
  uint32_t mau = st.ihex_data_words.unit_bits;
  uint32_t units = static_cast<uint32_t>((uint64_t(length) * 8 + mau - 1) / mau);
  image_write_data(i3e_num_get_ulong(&image.out_cur_address), static_cast<uint32_t>(image.image_space_index),
                   bytes, units, &st.ihex_data_words);
}

void fmt_ihex_end() {
  image_flush_all();
  uint32_t start = 0;
  if (fmt.ihex_start_record && textrec_start_address(&start)) {
    uint8_t b[4] = {static_cast<uint8_t>(start >> 24), static_cast<uint8_t>(start >> 16),
                    static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start)};
    ihex_record(b, 0, 4, IHEX_START, run.out_stream);
  }
  image_close(&st.ihex_end_words);
  st.ihex_upper.clear();
  textrec_free_stores(&st.ihex_stores);
}

void ihex_reset() {
  textrec_free_stores(&st.ihex_stores);
  st = {};
}
