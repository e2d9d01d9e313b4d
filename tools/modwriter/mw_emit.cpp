/*
 * Records to bytes. Every field goes out through the object library's
 * encoder (numbers, names, letters, function codes, record tokens) on a
 * memory stream; only what the encoder cannot say is written as bare bytes:
 * record codes without a token, a name whose length field lies, raw data.
 * The LR code is written bare as well, so that each LR record of the list
 * stays one record (the encoder would join two in a row).
 */
#include "modwriter/modwriter.h"

#include <cstdio>
#include <cstdlib>

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"

namespace {

// The encoder's settings while a module is written: bytes through fputc,
// numbers at full width.
struct encoder_scope {
  i3e_emit_fn hook = i3e_set_emit_hook(i3e_default_putc);
  int mode = i3e_all1.i3e_ieee_mode;
  encoder_scope() { i3e_all1.i3e_ieee_mode = 0; }
  ~encoder_scope() {
    i3e_set_emit_hook(hook);
    i3e_all1.i3e_ieee_mode = mode;
  }
  encoder_scope(const encoder_scope &) = delete;
  encoder_scope &operator=(const encoder_scope &) = delete;
};

// A growing byte buffer behind a FILE.
struct memory_stream {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&buffer, &size);
  ~memory_stream() {
    if (file != nullptr) fclose(file);
    free(buffer);
  }
  memory_stream() = default;
  memory_stream(const memory_stream &) = delete;
  memory_stream &operator=(const memory_stream &) = delete;

  size_t tell() const { return static_cast<size_t>(ftell(file)); }
  std::vector<u8> take() {
    fflush(file);
    const u8 *b = reinterpret_cast<const u8 *>(buffer);
    return std::vector<u8>(b, b + size);
  }
};

} // namespace

// Record codes with a token of the encoder, indexed by code - 0xE0; 0: none.
// BB takes its block type from the record's first field, so it goes out bare.
static const int code_tokens[32] = {
    I3E_TOK_MB, I3E_TOK_ME, I3E_TOK_AS, I3E_TOK_E3, 0,          I3E_TOK_SB, I3E_TOK_ST, I3E_TOK_SA,
    I3E_TOK_NI, I3E_TOK_NX, I3E_TOK_CO, I3E_TOK_DATE, I3E_TOK_AD, I3E_TOK_LD, I3E_TOK_EE, I3E_TOK_EF,
    I3E_TOK_NN, I3E_TOK_AT, I3E_TOK_TY, 0,          I3E_TOK_WX, 0,          I3E_TOK_F6, I3E_TOK_F7,
    0,          I3E_TOK_BE, 0,          I3E_TOK_MAU, 0,         0,          0,          0,
};

static void put_bytes(const std::vector<u8> &bytes, FILE *stream) {
  fwrite(bytes.data(), 1, bytes.size(), stream);
}

// A number of `count` bytes, most significant first, after 0x80 + count;
// through an encoder number node.
static void emit_wide_number(u64 value, int count, FILE *stream) {
  EXPR node{};
  node.num.kind = static_cast<u16>(I3E_NUM_KIND + count);
  for (int i = 0; i < 8; i++) node.num.value[7 - i] = static_cast<u8>(value >> (8 * i));
  i3e_emit_expr(&node, stream);
}

static int significant_bytes(u64 value) {
  int count = 0;
  for (; value != 0; value >>= 8) count++;
  return count;
}

static void emit_number(const mw_field &f, FILE *stream) {
  if (f.width != 0)
    emit_wide_number(f.value, f.width > 8 ? 8 : f.width, stream);
  else if (f.value <= 0xFFFFFFFFu)
    i3e_emit_num32(static_cast<u32>(f.value), stream);
  else
    emit_wide_number(f.value, significant_bytes(f.value), stream);
}

// The length field of a name: one byte below 128, 0xDE and one byte below
// 256, 0xDF and two bytes below 65536, else a number of the needed bytes.
static void emit_name_length(u64 length, FILE *stream) {
  if (length < 128) {
    fputc(static_cast<int>(length), stream);
  } else if (length < 256) {
    fputc(0xDE, stream);
    fputc(static_cast<int>(length), stream);
  } else if (length < 0x10000) {
    fputc(0xDF, stream);
    fputc(static_cast<int>(length >> 8), stream);
    fputc(static_cast<int>(length & 0xFF), stream);
  } else {
    emit_wide_number(length, significant_bytes(length), stream);
  }
}

static void emit_name(const mw_field &f, FILE *stream) {
  bool plain = f.declared < 0 && f.text.size() <= 0xFFFF && f.text.find('\0') == std::string::npos;
  if (plain) {
    i3e_emit_name(f.text.c_str(), stream);
    return;
  }
  emit_name_length(f.declared < 0 ? f.text.size() : static_cast<u64>(f.declared), stream);
  fwrite(f.text.data(), 1, f.text.size(), stream);
}

static void emit_field(const mw_field &f, FILE *stream) {
  switch (f.kind) {
  case mw_kind::number: emit_number(f, stream); break;
  case mw_kind::omitted: fputc(0x80, stream); break;
  case mw_kind::name: emit_name(f, stream); break;
  case mw_kind::letter: i3e_emit_letter(f.letter, stream); break;
  case mw_kind::var:
    i3e_emit_letter(f.letter, stream);
    emit_number(mw_num(f.value), stream);
    break;
  case mw_kind::op:
    if (f.value >= 0x90 && f.value <= 0xBF)
      i3e_emit_function(static_cast<int>(f.value), stream);
    else
      fputc(static_cast<int>(f.value & 0xFF), stream);
    break;
  case mw_kind::raw: put_bytes(f.bytes, stream); break;
  }
}

static void emit_code(int code, FILE *stream) {
  if (code == MW_NO_CODE) return;
  int token = code >= 0xE0 && code <= 0xFF ? code_tokens[code - 0xE0] : 0;
  if (token != 0)
    i3e_emit_command(token, stream);
  else
    fputc(code & 0xFF, stream);
}

// Each AS W record with points_to: its last four bytes become the offset of
// the first record of that part, or 0 when the part has none.
static void patch_part_pointers(const std::vector<mw_rec> &records, mw_image &image) {
  u32 first[8] = {};
  bool seen[8] = {};
  for (size_t i = 0; i < records.size(); i++) {
    int part = records[i].part;
    if (part < 0 || part > 7 || seen[part]) continue;
    seen[part] = true;
    first[part] = static_cast<u32>(image.offsets[i]);
  }
  for (size_t i = 0; i < records.size(); i++) {
    int part = records[i].points_to;
    if (part < 0 || part > 7) continue;
    size_t end = i + 1 < records.size() ? image.offsets[i + 1] : image.bytes.size();
    if (end < image.offsets[i] + 5) continue;  // no room for 84 and four bytes
    for (int k = 0; k < 4; k++) image.bytes[end - 4 + k] = static_cast<u8>(first[part] >> (8 * (3 - k)));
  }
}

mw_image mw_write_records(const std::vector<mw_rec> &records) {
  encoder_scope scope;
  memory_stream stream;
  mw_image image;
  if (stream.file == nullptr) return image;
  for (const mw_rec &r : records) {
    image.offsets.push_back(stream.tell());
    emit_code(r.code, stream.file);
    for (const mw_field &f : r.fields) emit_field(f, stream.file);
  }
  image.bytes = stream.take();
  patch_part_pointers(records, image);
  return image;
}

std::vector<u8> mw_write(const mw_module &m) { return mw_write_records(mw_records(m)).bytes; }
