/*
 * Output image layer. Every item of pass-2 data passes here on its way to the
 * selected format: it gets its output address, is converted from the
 * section's MAU and byte order to the space's, and data of a section with a
 * ROM copy goes to the copy's output section.
 *
 * The formats that write records (S records, Intel hex, ELF) append data to
 * streams: a stream holds one pending record, which goes to the format's
 * call-back when it reaches the record size or when the next data does not
 * follow it. With chip output the data is also split over one stream per
 * chip, through ranges that cut every mapping of every space at chip ends;
 * chips that sit side by side in a parallel row each take their byte lane.
 * Ranges are kept sorted by (space, first address), streams by chip record;
 * both are found by binary search, so an item costs log of their number.
 */
#include "output/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "output/fmt.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "run/options.h"
#include "run/run_state.h"
#include "sections/mufom_act.h"
#include "sections/qd_sect.h"
#include "support/alloc.h"
#include "support/path.h"
#include "support/strbuf.h"

constexpr int CODE_P = i3e_letter_code('P');

image_state image;

static uint32_t bytes_of(uint32_t bits) { return bits ? (bits + 7) / 8 : 1; }

/* ---- Conversion of one item ---- */

// Reverses the whole units of unit bytes in [p, p + n).
static void reverse_units(uint8_t *p, size_t n, size_t unit) {
  if (unit == 1) return std::reverse(p, p + n);
  size_t units = n / unit;
  for (size_t i = 0, j = units; i + 1 < j; i++, j--)
    std::swap_ranges(p + i * unit, p + (i + 1) * unit, p + (j - 1) * unit);
}

// The item copied with its whole units of unit bytes in reverse order; bytes
// after the last whole unit keep their place.
static void copy_units_reversed(const uint8_t *from, size_t n, size_t unit, uint8_t *to) {
  if (unit == 1) {
    std::reverse_copy(from, from + n, to);
    return;
  }
  size_t units = n / unit, whole = units * unit;
  for (size_t i = 0; i < units; i++) std::memcpy(to + (units - 1 - i) * unit, from + i * unit, unit);
  if (n > whole) std::memcpy(to + whole, from + whole, n - whole);
}

static I3E_NUMBER number_of(uint64_t v) {
  I3E_NUMBER n;
  qor_num_store(&n, static_cast<i64>(v));
  return n;
}

// The output section's P value plus the distance to a ROM copy; 0 without P.
static I3E_NUMBER item_address(uint32_t out_index) {
  MUFOM *p = out_index ? i3e_var_lookup(i3e_low.mufom_pages, CODE_P, out_index) : nullptr;
  const EXPR *value = p ? p->user : nullptr;
  if (!value || !i3e_num_is_number(value->num.kind)) return number_of(0);
  I3E_NUMBER at;
  i3e_num_add(&at, &value->num, &mufom_act.data_copy_offset);
  return at;
}

// Each section MAU followed by zero bytes up to a space MAU.
static void widen(uint32_t sect_mau, uint32_t space_mau) {
  size_t from = bytes_of(sect_mau), to = bytes_of(space_mau);
  image.widened.assign((image.converted.size() + from - 1) / from * to, 0);
  for (size_t i = 0, o = 0; i < image.converted.size(); i += from, o += to)
    std::memcpy(&image.widened[o], &image.converted[i], std::min(from, image.converted.size() - i));
  image.converted.swap(image.widened);
}

// An item continuing the previous one continues it in space units too.
static void narrow_address(uint32_t length, uint32_t sect_mau, uint32_t space_mau) {
  uint32_t at = i3e_num_get_ulong(&image.out_cur_address);
  if (at == image.sect_unit_end) {
    i3e_num_set_ulong(static_cast<uint32_t>(image.space_unit_end), &image.out_cur_address);
  } else {
    image.sect_unit_end = at;
    image.space_unit_end = at;
  }
  image.sect_unit_end += uint64_t(length) * 8 / sect_mau;
  image.space_unit_end += uint64_t(length) * 8 / space_mau;
}

void image_emit_section_data(uint32_t length, uint8_t *bytes, uint32_t in_index,
                             uint32_t out_index, uint32_t flag, const out_format &format) {
  bool passed_copy;
  const sect *s = sect_of_index(in_index, &passed_copy);
  uint32_t sect_mau = run.mau_bits ? run.mau_bits : 8, space_mau = sect_mau;
  bool copy_item = false;
  int32_t space_index = static_cast<int32_t>(out_index);
  if (s) {
    sect_mau = s->mau < 8 ? 8 : s->mau;
    copy_item = s->rom_copy && s->mau != 1;
    const qor_section *d = copy_item ? s->rom_copy->descr : s->descr;
    space_index = d ? qor_section_space_index(d) : 0;
    space_mau = s->mau == 1 ? sect_mau : qor_space_mau(d ? qor_section_space(d) : nullptr);
  }
  bool reverse = run.object_byte_order == 'L' && !format.keeps_byte_order;
  image.converted.resize(length);
  if (reverse)
    copy_units_reversed(bytes, length, bytes_of(sect_mau), image.converted.data());
  else if (length)
    std::memcpy(image.converted.data(), bytes, length);
  image_set_item(item_address(out_index), space_index);
  if (sect_mau < space_mau) {
    widen(sect_mau, space_mau);
  } else if (sect_mau > space_mau) {
    if (reverse) {
      size_t group = bytes_of(sect_mau);
      for (size_t i = 0; i + group <= image.converted.size(); i += group)
        reverse_units(&image.converted[i], group, bytes_of(space_mau));
    }
    narrow_address(length, sect_mau, space_mau);
  }
  if (copy_item) out_index = static_cast<uint16_t>(sect_index_map_get(static_cast<uint32_t>(s->rom_copy->index)));
  mufom_act.cur_sect_index = in_index;
  format.data(static_cast<uint32_t>(image.converted.size()), image.converted.data(), out_index, flag);
}

/* ---- Chip ranges ---- */

static uint32_t value32(const I3E_NUMBER *n) { return static_cast<uint32_t>(qor_num_value(n)); }

// Space units that cover chip units of a chip whose parallel row is total
// bits wide, in a space of space_mau bits; rounded up.
static uint64_t space_units_of(uint64_t chip_units, uint32_t total, uint32_t space_mau) {
  return (chip_units * total + space_mau - 1) / space_mau;
}

// The mapping cut at chip ends: each range runs to the end of its chip or of
// the mapping. A piece that no chip holds ends the cutting.
static void add_mapping_ranges(uint16_t space, uint32_t space_mau, const qor_mapping *m) {
  uint64_t a = value32(qor_mapping_src(m));
  uint64_t end = a + value32(qor_mapping_size(m));
  while (a < end) {
    I3E_NUMBER c = number_of(a);
    qor_chip *chip = qor_chip_at(&c, m);
    if (!chip) return;
    uint64_t in_chip = value32(&c);
    uint32_t size = qor_chip_size(chip);
    if (in_chip >= size) return;
    uint64_t chip_end = a + space_units_of(size - in_chip, qor_chips_total_mau(chip), space_mau);
    uint64_t range_end = std::min(chip_end, end);
    image.image_chip_ranges.push_back({space, m, a, range_end, static_cast<uint32_t>(in_chip), chip});
    a = range_end;
  }
}

static void build_chip_ranges() {
  image.image_chip_ranges.clear();
  for (qor_space *s = qor_first_space(); s; s = qor_next_space(s))
    for (const qor_mapping *m = qor_space_mappings(s); m; m = qor_next_mapping(m))
      add_mapping_ranges(qor_space_index(s), qor_space_mau(s), m);
  std::stable_sort(image.image_chip_ranges.begin(), image.image_chip_ranges.end(),
                   [](const image_chip_range &x, const image_chip_range &y) {
                     return x.space != y.space ? x.space < y.space : x.first < y.first;
                   });
  size_t order = 0;
  image.chip_order.clear();
  for (qor_chip *c = qor_first_chip(); c; c = qor_next_chip(c)) image.chip_order.emplace(c, order++);
}

// The first range of space that ends after address; null when none.
static const image_chip_range *range_from(uint16_t space, uint64_t address) {
  auto it = std::upper_bound(image.image_chip_ranges.begin(), image.image_chip_ranges.end(), std::make_pair(space, address),
                             [](const std::pair<uint16_t, uint64_t> &k, const image_chip_range &r) {
                               return k.first != r.space ? k.first < r.space : k.second < r.end;
                             });
  return it != image.image_chip_ranges.end() && it->space == space ? &*it : nullptr;
}

/* ---- Streams ---- */

static void stream_init(image_stream *st, uint32_t mau, FILE *file) {
  *st = {0, 0, strbuf_create(0), mau, nullptr, file};
  if (!st->pending) alloc_fail();
}

static void stream_flush(image_stream *st) {
  image.image_record_cb(st->start, st->pending, st->type, st->file);
  st->start = static_cast<uint32_t>(st->next);  // after the top: 0, where no data continues the record
  strbuf_clear(st->pending);
}

// Appends count MAUs of the stream at address; records are cut at the record
// size in whole MAUs, and data that does not follow the pending record
// starts a record of its own.
static void stream_append(image_stream *st, uint32_t address, const uint8_t *bytes, uint64_t count, void *type) {
  st->type = type;
  uint32_t unit = bytes_of(st->unit_bits);
  if (address != st->next) {
    if (strbuf_length(st->pending) > 0) stream_flush(st);
    st->start = address;
    st->next = address;
  }
  uint64_t left = count * unit;
  while (left > 0) {
    uint32_t held = static_cast<uint32_t>(strbuf_length(st->pending));
    uint32_t room = image.image_record_size > held ? (image.image_record_size - held) / unit * unit : 0;
    if (room == 0 && held == 0) room = unit;     // a record never holds less than one MAU
    if (room == 0) {
      stream_flush(st);
      continue;
    }
    uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(room, left));
    if (strbuf_add_bytes(st->pending, bytes, take) != 0) alloc_fail();
    bytes += take;
    left -= take;
    st->next += take / unit;
    held += take;
    if (held + unit > image.image_record_size) stream_flush(st);
  }
}

static bool same_file(const char *a, const char *b) {
  if (std::strcmp(a, b) == 0) return true;
  struct stat x, y;
  return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The chip's stream, made with its file on first use. A file that cannot be
// made, or that is the output file itself, is F400.
static image_stream *chip_stream_of(qor_chip *chip) {
  auto found = image.image_chip_streams.find(chip);
  if (found != image.image_chip_streams.end()) return &found->second.stream;
  std::string name = std::string(chip->name ? chip->name : "") + image.image_chip_ext;
  if (options.out_name && same_file(name.c_str(), options.out_name)) msg_print(MSG_F400, name.c_str());
  FILE *file = ofile_open(name.c_str(), image.image_file_mode.c_str());
  auto order = image.chip_order.find(chip);
  image_chip_stream &cs = image.image_chip_streams[chip];
  cs.chip = chip;
  cs.order = order != image.chip_order.end() ? order->second : image.chip_order.size();
  cs.name = name;
  stream_init(&cs.stream, qor_chip_mau(chip), file);
  return &cs.stream;
}

// count space MAUs at address of range r go to its chip, or lane by lane to
// the chips of its parallel row.
static void write_piece(const image_chip_range &r, uint32_t space_mau, uint64_t address, const uint8_t *bytes,
                        uint32_t count, void *type) {
  uint32_t total = qor_chips_total_mau(r.chip);
  if (total == 0) return;
  uint32_t chip_address = r.chip_addr + static_cast<uint32_t>(uint64_t(address - r.first) * space_mau / total);
  uint64_t chip_count = uint64_t(count) * space_mau / total;
  if (!r.chip->next_parallel) {
    stream_append(chip_stream_of(r.chip), chip_address, bytes, chip_count, type);
    return;
  }
  // One row unit holds every chip's lane; a lane takes the bytes whose bit
  // offset in the unit lies in [offset, offset + chip MAU).
  uint32_t group = bytes_of(total);
  std::vector<uint8_t> lane;
  uint32_t offset = 0;
  for (qor_chip *c = r.chip; c; c = c->next_parallel) {
    uint32_t mau = qor_chip_mau(c);
    lane.clear();
    for (uint64_t g = 0; g < chip_count; g++)
      for (uint32_t j = 0; j < group; j++)
        if (8 * j >= offset && 8 * j < offset + mau) lane.push_back(bytes[g * group + j]);
    stream_append(chip_stream_of(c), chip_address, lane.data(), chip_count, type);
    offset += mau;
  }
}

// Counted in 64 bits: an item that runs to the top of the address space
// ends at 2^32, and the rest of one running past it lies in no chip.
static void write_chips(uint64_t address, uint16_t space, uint32_t space_mau, const uint8_t *bytes,
                        uint32_t count, void *type) {
  uint32_t unit = bytes_of(space_mau);
  while (count > 0) {
    const image_chip_range *r = range_from(space, address);
    uint64_t skip = r && r->first > address ? r->first - address : 0;
    if (!r || skip >= count) return;   // the rest lies in no chip
    address += skip;
    bytes += skip * unit;
    count -= static_cast<uint32_t>(skip);
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, r->end - address));
    write_piece(*r, space_mau, address, bytes, n, type);
    address += n;
    bytes += uint64_t(n) * unit;
    count -= n;
  }
}

// The streams and ranges of an earlier image go (open chip files stay with the registry).
static void forget_streams() {
  if (image.image_main_stream.pending) strbuf_destroy(image.image_main_stream.pending);
  image.image_main_stream = {};
  image.main_open = false;
  for (auto &[chip, cs] : image.image_chip_streams) strbuf_destroy(cs.stream.pending);
  image.image_chip_streams.clear();
  image.image_chip_ranges.clear();
  image.chip_order.clear();
  image.sect_unit_end = image.space_unit_end = 0;
  image.image_mode = IMAGE_MAIN;
}

void image_open(uint32_t bits, uint32_t record_size, uint32_t mode, FILE *main_file,
                const char *fopen_mode, image_record_fn record_fn) {
  forget_streams();
  uint32_t unit = bytes_of(bits);
  image.image_record_size = std::max(record_size - record_size % unit, unit);
  const char *base = options.out_name ? path_basename(options.out_name) : nullptr;
  const char *dot = base ? std::strrchr(base, '.') : nullptr;
  image.image_chip_ext = dot ? dot : ".abs";
  image.image_record_cb = record_fn;
  image.image_mode = mode;
  image.image_file_mode = fopen_mode ? fopen_mode : "w";
  if (mode == IMAGE_MAIN || mode == IMAGE_MAIN_AND_CHIPS) {
    stream_init(&image.image_main_stream, bits, main_file);
    image.main_open = true;
  }
  if (mode == IMAGE_CHIPS || mode == IMAGE_MAIN_AND_CHIPS) build_chip_ranges();
}

void image_write_data(uint32_t address, uint32_t space, const uint8_t *bytes, uint32_t count, void *type) {
  const qor_space *s = qor_space_by_index(static_cast<u16>(space));
  if (image.main_open) {
    if (s) image.image_main_stream.unit_bits = qor_space_mau(s);
    stream_append(&image.image_main_stream, address, bytes, count, type);
  }
  if (image.image_mode == IMAGE_CHIPS || image.image_mode == IMAGE_MAIN_AND_CHIPS)
    write_chips(address, static_cast<uint16_t>(space), s ? qor_space_mau(s) : 8, bytes, count, type);
}

void image_flush_all() {
  if (image.main_open) stream_flush(&image.image_main_stream);
  for (auto &[chip, cs] : image.image_chip_streams)
    if (strbuf_length(cs.stream.pending) > 0) stream_flush(&cs.stream);
  image.image_chip_ranges.clear();
}

void image_close(void *type) {
  if (image.main_open) {
    image.image_record_cb(image.image_main_stream.start, nullptr, type, image.image_main_stream.file);
    strbuf_destroy(image.image_main_stream.pending);
    image.image_main_stream.pending = nullptr;
    image.main_open = false;
  }
  std::vector<image_chip_stream *> by_order;
  for (auto &[chip, cs] : image.image_chip_streams) by_order.push_back(&cs);
  std::sort(by_order.begin(), by_order.end(),
            [](const image_chip_stream *a, const image_chip_stream *b) { return a->order < b->order; });
  for (image_chip_stream *cs : by_order) image.image_record_cb(cs->stream.start, nullptr, type, cs->stream.file);
  for (image_chip_stream *cs : by_order) {
    FILE *file = cs->stream.file;
    strbuf_destroy(cs->stream.pending);
    cs->stream.pending = nullptr;
    cs->stream.file = nullptr;
    ofile_close_kept(file);
  }
  image.image_chip_streams.clear();
}

void image_set_item(const I3E_NUMBER &address, int32_t space_index) {
  image.out_cur_address = address;
  image.image_space_index = space_index;
}

void image_reset() {
  forget_streams();
  image = {};
}
