/*
 * Motorola S-record writer. Data reaches it through the image layer, which
 * cuts records at the record size and at gaps and, with chip output, gives
 * every chip file a stream of its own. Each record is one text line; sorted
 * output keeps the lines of each file in its chunk store, keyed by the
 * record's address, and writes them when that file's stream ends, before
 * the file's terminator.
 */
#include "output/srec.h"

#include <cstring>
#include <string>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_cnv.h"
#include "output/chunk_store.h"
#include "output/fmt.h"
#include "output/fmt_writers.h"
#include "output/image.h"
#include "output/textrec.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "support/product.h"
#include "support/strbuf.h"

constexpr int SREC_COLUMN = 2;
constexpr int32_t SREC_COUNT_MAX = 255;   // the count field is one byte

namespace {

struct srec_state {
  int srec_data_type = 1;            // 1, 2 or 3: handed to the image layer with the data
  int srec_end_type = 9;             // 9, 8 or 7: with the end of every stream
  uint32_t srec_last_mau = 8;        // MAU bits of the last data item
  bool srec_w146_given = false;
  textrec_stores srec_stores = {CHUNK_STORE_JOIN, {}, nullptr};
  std::string srec_line;
};

}  // namespace

static srec_state st;

static int address_bytes_of(int type) {
  switch (type) {
  case 2: case 8: return 3;
  case 3: case 7: return 4;
  default: return 2;
  }
}

void srec_record(const uint8_t *data, uint32_t address, uint32_t length, int type, FILE *file) {
  int width = address_bytes_of(type);
  if (width < 4 && (address >> (8 * width)) != 0 && !st.srec_w146_given) {
    st.srec_w146_given = true;
    msg_print(MSG_W146, static_cast<int32_t>(width), address);
  }
  unsigned sum = 0;
  st.srec_line.assign(1, 'S');
  st.srec_line += static_cast<char>('0' + type);
  textrec_hex_byte(st.srec_line, length + static_cast<uint32_t>(width) + 1, &sum);
  for (int k = width - 1; k >= 0; k--) textrec_hex_byte(st.srec_line, address >> (8 * k), &sum);
  for (uint32_t i = 0; i < length; i++) textrec_hex_byte(st.srec_line, data[i], &sum);
  textrec_hex_byte(st.srec_line, ~sum & 0xFF, &sum);
  st.srec_line += '\n';
  if (fmt.srec_sorted && type >= 1 && type <= 3) {
    uint32_t end = address + static_cast<uint32_t>(uint64_t(length) * 8 / st.srec_last_mau);
    textrec_put(&st.srec_stores, file, st.srec_line.data(), st.srec_line.size(), address, end);
    return;
  }
  textrec_write(file, st.srec_line.data(), st.srec_line.size());
}

static void write_stored_lines(uint32_t, uint32_t, const uint8_t *bytes, uint32_t length, void *file) {
  textrec_write(static_cast<FILE *>(file), reinterpret_cast<const char *>(bytes), length);
}

static void srec_record_callback(uint32_t start, STRBUF *bytes, void *type, FILE *file) {
  if (bytes) {
    if (strbuf_length(bytes) > 0)
      srec_record(reinterpret_cast<uint8_t *>(bytes->begin), start,
                  static_cast<uint32_t>(strbuf_length(bytes)), *static_cast<int *>(type), file);
    return;
  }
  if (fmt.srec_sorted) textrec_flush_store(&st.srec_stores, file, write_stored_lines);
  uint32_t address = 0;
  if (fmt.srec_chip_mode != 0 || !textrec_start_address(&address)) address = 0;
  srec_record(nullptr, address, 0, *static_cast<int *>(type), file);
}

// Bytes that hold every address of the space of the highest bit of
// run.space_mask, else run.maus_per_address MAUs.
static int32_t address_width(uint32_t mau_bytes) {
  if (run.maus_per_address == 1 && run.space_mask != 0) {
    int index = 31;
    while (!(run.space_mask & (1u << index))) index--;
    if (const qor_space *s = qor_space_by_index(static_cast<u16>(index))) {
      I3E_NUMBER top;
      qor_space_top(&top, s);
      uint64_t top_address = static_cast<uint64_t>(qor_num_value(&top));
      uint64_t last = top_address ? top_address - 1 : 0;
      int32_t width = 1;
      while (width < 8 && (last >> (8 * width)) != 0) width++;
      return width;
    }
  }
  return static_cast<int32_t>(run.maus_per_address * mau_bytes);
}

void fmt_srec_begin() {
  int32_t unit = run.mau_bits ? (run.mau_bits + 7) / 8 : 1;
  run.out_record_size -= run.out_record_size % unit;
  if (run.out_record_size < unit) run.out_record_size = unit;
  st.srec_w146_given = false;
  st.srec_last_mau = run.mau_bits ? run.mau_bits : 8;
  srec_record(reinterpret_cast<const uint8_t *>(product_name), 0,
              static_cast<uint32_t>(std::strlen(product_name)), 0, run.out_stream);
  int32_t width = fmt.srec_addr_bytes ? fmt.srec_addr_bytes : address_width(static_cast<uint32_t>(unit));
  st.srec_data_type = width <= 2 ? 1 : width == 3 ? 2 : 3;
  st.srec_end_type = 10 - st.srec_data_type;
  textrec_limit_record_size(SREC_COLUMN, SREC_COUNT_MAX - 1 - address_bytes_of(st.srec_data_type));
  image_open(run.mau_bits, static_cast<uint32_t>(run.out_record_size),
             static_cast<uint32_t>(fmt.srec_chip_mode), run.out_stream, fmt_srec_mode(),
             srec_record_callback);
}

void fmt_srec_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t) {
  st.srec_last_mau = textrec_section_mau(osect_index);
  uint32_t units = static_cast<uint32_t>((uint64_t(length) * 8 + st.srec_last_mau - 1) / st.srec_last_mau);
  image_write_data(i3e_num_get_ulong(&image.out_cur_address), static_cast<uint32_t>(image.image_space_index),
                   bytes, units, &st.srec_data_type);
}

void fmt_srec_end() {
  image_flush_all();
  image_close(&st.srec_end_type);
  textrec_free_stores(&st.srec_stores);
}

void srec_reset() {
  textrec_free_stores(&st.srec_stores);
  st = {};
}
