/*
 * Object byte lexer. Every first byte is classified by its value alone; a
 * number, the type byte of a block begin and the raw bytes that names and
 * data records carry are read after it. The module-end byte of a module
 * whose data part is read once per process (pass 2, a load module of further
 * processes) sends the stream back to the start of the module's data part,
 * so the parser meets the data part once per process and the module end
 * once. The module's stream is read whole into one buffer when the module
 * begins; offsets stay those of the stream.
 */
#include "sections/objlex.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "sections/objval.h"
#include "support/interrupt.h"

constexpr int BYTE_MODULE_END = 0xE1;
constexpr int BYTE_BLOCK_BEGIN = 0xF8;

objlex_state objlex;

static int next_input_byte() {
  return objlex.input_pos < objlex.input_length ? objlex.input[objlex.input_pos++] : EOF;
}
static size_t input_left() {
  return objlex.input_pos < objlex.input_length ? objlex.input_length - objlex.input_pos : 0;
}
static void unread_input_byte() { objlex.input_pos--; }

// Reads the rest of run.obj_stream into the buffer.
static void load_input(long start) {
  std::vector<u8> &in = objlex.input;
  size_t &length = objlex.input_length;
  objlex.input_base = start;
  objlex.input_pos = 0;
  length = 0;
  if (in.size() < 65536) in.resize(65536);
  for (;;) {
    length += fread(in.data() + length, 1, in.size() - length, run.obj_stream);
    if (length < in.size()) break;
    in.resize(in.size() * 2);
  }
}

constexpr int OPERATORS_RESUME = 0x9E; // the operators after the unknown codes from 0x95
constexpr int LETTER_Z = i3e_letter_code('Z');

static constexpr obj_byte_class classify(int byte) {
  if (byte < 0x80) return OBJ_BC_NUMBER;
  if (byte == 0x80) return OBJ_BC_OMITTED;
  if (byte <= 0x88) return OBJ_BC_NUMBER;
  if (byte <= 0x8F) return OBJ_BC_BAD_NUMBER;
  if (byte <= I3E_OP_EXCHANGE) return OBJ_BC_OPERATOR;
  if (byte < OPERATORS_RESUME) return OBJ_BC_UNKNOWN;
  if (byte <= I3E_OP_ESCAPE) return OBJ_BC_OPERATOR;
  if (byte <= I3E_OP_LAST) return OBJ_BC_BRACKET;
  if (byte < I3E_REF_FIRST) return OBJ_BC_BAD_VALUE;
  if (byte <= LETTER_Z) return OBJ_BC_LETTER;
  if (byte < I3E_NAME_LENGTH1) return OBJ_BC_BAD_VALUE;
  if (byte <= I3E_NAME_LENGTH2) return OBJ_BC_NUMBER;
  if (byte == 0xF3 || byte == 0xF5 || byte == 0xFA || byte >= 0xFC) return OBJ_BC_UNKNOWN;
  return OBJ_BC_RECORD;
}

// Record tokens by record byte 0xE0..0xFB; 0 for the unknown ones.
static constexpr int record_tokens[0xFC - 0xE0] = {
    OBJ_T_MB, OBJ_T_ME, OBJ_T_AS, OBJ_T_IR, OBJ_T_LR, OBJ_T_SB, OBJ_T_ST, OBJ_T_SA,  // E0
    OBJ_T_NI, OBJ_T_NX, OBJ_T_CO, OBJ_T_DT, OBJ_T_AD, OBJ_T_LD, OBJ_T_EE, OBJ_T_EF,  // E8
    OBJ_T_NN, OBJ_T_AT, OBJ_T_TY, 0,        OBJ_T_WX, 0,        OBJ_T_F6, OBJ_T_RE,  // F0
    OBJ_T_BB0, OBJ_T_BE, 0,       OBJ_T_FB,                                          // F8
};

static constexpr char bracket_chars[] = "[]{}()";

static constexpr int token_of(int byte) {
  switch (classify(byte)) {
    case OBJ_BC_NUMBER: return OBJ_T_NUMBER;
    case OBJ_BC_OMITTED: return OBJ_T_OMITTED;
    case OBJ_BC_OPERATOR:
      return byte <= I3E_OP_EXCHANGE ? OBJ_T_OP_90 + (byte - I3E_OP_FIRST) : OBJ_T_OP_9E + (byte - OPERATORS_RESUME);
    case OBJ_BC_BRACKET: return bracket_chars[byte - I3E_OP_BRACKET];
    case OBJ_BC_LETTER: return OBJ_T_LET_A + (byte - I3E_REF_FIRST);
    case OBJ_BC_RECORD: return record_tokens[byte - 0xE0];
    default: return 0;
  }
}

// Class and token of every byte value, looked up once per byte read.
struct byte_entry {
  obj_byte_class cls;
  int16_t token;
};
static constexpr auto byte_table = [] {
  std::array<byte_entry, 256> t{};
  for (int b = 0; b < 256; b++) t[b] = {classify(b), static_cast<int16_t>(token_of(b))};
  return t;
}();

obj_byte_class objlex_byte_class(int byte) { return byte >= 0 && byte < 256 ? byte_table[byte].cls : classify(byte); }

int objlex_byte_token(int byte) { return byte >= 0 && byte < 256 ? byte_table[byte].token : token_of(byte); }

// Block types 0..11 that have a token of their own; any other type closes a block.
static int block_token(int type) {
  switch (type) {
    case 0: return OBJ_T_BB0;
    case 1: return OBJ_T_BB1;
    case 2: return OBJ_T_BB2;
    case 3: return OBJ_T_BB3;
    case 4: return OBJ_T_BB4;
    case 5: return OBJ_T_BB5;
    case 6: return OBJ_T_BB6;
    case 10: return OBJ_T_BB10;
    case 11: return OBJ_T_BB11;
    default: return OBJ_T_BE;
  }
}

static long input_offset() { return objlex.input_base + static_cast<long>(objlex.input_pos); }

u32 objlex_offset() {
  return static_cast<u32>(input_offset());  // printed as a 32-bit long
}

void objlex_fatal_truncated() { msg_print(MSG_F412, static_cast<u32>(objlex.module_size)); }

void objlex_error() { msg_print(MSG_F413); }

void objlex_begin_module(bool (*data_part_again)()) {
  objlex.data_part_again = data_part_again;
  long start = ftell(run.obj_stream);
  load_input(start < 0 ? 0 : start);
  long end = start < 0 ? -1 : ftell(run.obj_stream);  // at the end of the stream now
  objlex.module_size = end > 0 ? static_cast<u64>(end) : 0;
  objlex.data_part_offset = -1;
  objlex.pending_cursor = -1;
}

u64 objlex_bytes_left() {
  long at = input_offset();
  return static_cast<u64>(at) >= objlex.module_size ? 0 : objlex.module_size - static_cast<u64>(at);
}

void objlex_read_raw(u8 *buffer, u32 n) {
  if (n > objlex_bytes_left() || n > input_left()) objlex_fatal_truncated();
  if (n) std::memcpy(buffer, objlex.input.data() + objlex.input_pos, n);
  objlex.input_pos += n;
}

void objlex_skip_raw(u32 n) {
  if (n > objlex_bytes_left()) objlex_fatal_truncated();
  objlex.input_pos += n;
}

// The n value bytes of a number, right-aligned; a stream that ends inside
// the number is F404.
static void read_value_bytes(I3E_NUMBER *n, int count) {
  n->kind = static_cast<u16>(0x80 + count);
  for (int i = 8 - count; i < 8; i++) {
    int c = next_input_byte();
    if (c == EOF) objlex_fatal_at(MSG_F404);
    n->value[i] = static_cast<u8>(c);
  }
}

// The token paths that call out stay out of line, so that the others need
// no frame: the lexer is called once per token.
#define CALLING_PATH [[gnu::noinline]]

// The value of a number of up to four bytes, read big-endian.
static u32 read_short_value(int count) {
  u32 v = 0;
  for (int i = 0; i < count; i++) {
    int c = next_input_byte();
    if (c == EOF) objlex_fatal_at(MSG_F404);
    v = v << 8 | static_cast<u32>(c);
  }
  return v;
}

// A number token of more than its first byte, or OMITTED: its value is a
// number word (objval.h), or a new number node for one of more than four bytes.
CALLING_PATH static int number_token(int byte, void **value) {
  int count = byte <= 0x88 ? byte - 0x80 : byte - I3E_NAME_LENGTH1 + 1;
  if (count <= 4) {
    *value = objval_number(static_cast<u16>(I3E_NUM_KIND + count), read_short_value(count));
    return byte_table[byte].token;
  }
  EXPR *e = i3e_expr_new();
  // Enter the node before reading on, so a cut-off number does not leak.
  *value = objval_expr(e, 1);
  read_value_bytes(&e->num, count);
  return byte_table[byte].token;
}

// An operator token: its value is a new operator node.
CALLING_PATH static int operator_token(int byte, void **value) {
  EXPR *e = i3e_expr_new();
  e->op.kind = static_cast<u16>(byte);
  *value = objval_expr(e, 1);
  return byte_table[byte].token;
}

// A record token: a safe point for an interrupt.
CALLING_PATH static int record_token(int token) {
  interrupt_poll();
  return token;
}

// Module end: once this module's data part has begun, the next process of
// the load module may read the data part again.
static bool data_part_due() {
  objlex.process_index++;
  if (objlex.data_part_offset < 0 || objlex.data_part_offset < objlex.input_base) return false;
  if (!objlex.data_part_again()) return false;
  objlex.input_pos = static_cast<size_t>(objlex.data_part_offset - objlex.input_base);
  return true;
}

// The module end, or the token after it once the data part is read again;
// module ends met at once are taken here, so the lexer calls itself at most
// once.
CALLING_PATH static int module_end_token(void **value) {
  while (data_part_due()) {
    if (input_left() == 0 || objlex.input[objlex.input_pos] != BYTE_MODULE_END) return objlex_next_token(value);
    objlex.input_pos++;
  }
  return record_token(OBJ_T_ME);
}

int objlex_next_token(void **value) {
  *value = nullptr;
  int byte = next_input_byte();
  if (byte == EOF) return OBJ_T_END;
  const byte_entry &entry = byte_table[byte];
  switch (entry.cls) {
    case OBJ_BC_NUMBER:
      if (byte < 0x80) {  // the commonest token, made here without a call
        *value = objval_number(I3E_NUM_SHORT, static_cast<u32>(byte));
        return entry.token;
      }
      [[fallthrough]];
    case OBJ_BC_OMITTED: return number_token(byte, value);
    case OBJ_BC_BAD_NUMBER: objlex_fatal_at(MSG_F404);
    case OBJ_BC_UNKNOWN: objlex_fatal_at(MSG_F402);
    case OBJ_BC_BAD_VALUE: objlex_fatal_at(MSG_F406);
    case OBJ_BC_OPERATOR: return operator_token(byte, value);
    case OBJ_BC_BRACKET: return entry.token;
    case OBJ_BC_LETTER:
      *value = reinterpret_cast<void *>(static_cast<uintptr_t>(byte));
      return entry.token;
    case OBJ_BC_RECORD:
      if (byte == BYTE_BLOCK_BEGIN) {
        int type = next_input_byte();
        if (type == EOF) objlex_fatal_truncated();
        return record_token(block_token(type));
      }
      if (byte == BYTE_MODULE_END) return module_end_token(value);
      return record_token(entry.token);  // a safe point per record
  }
  return 0;  // every class is handled above
}

// The significant value bytes of n (leading zero bytes dropped).
static int significant_bytes(const I3E_NUMBER &n) {
  int first = 0;
  while (first < 8 && n.value[first] == 0) first++;
  return 8 - first;
}

int objlex_next_byte() {
  if (objlex.pending_cursor >= 0) {
    int byte = objlex.pending_number.value[objlex.pending_cursor++];
    if (objlex.pending_cursor == 8) objlex.pending_cursor = -1;
    return byte;
  }
  int byte = next_input_byte();
  if (byte == EOF) return -1;
  if (byte < 0x80 || (byte >= I3E_OP_FIRST && byte <= I3E_OP_LAST) || byte == i3e_letter_code('N') ||
      byte == i3e_letter_code('T') || byte == 0x80)
    return byte;
  if (byte >= 0x89 && byte <= 0x8F) objlex_fatal_at(MSG_F404);
  if (byte > I3E_OP_LAST) { // a letter or a record byte
    unread_input_byte();
    return -1;
  }
  objlex.pending_number = I3E_NUMBER{};
  read_value_bytes(&objlex.pending_number, byte - 0x80);
  int n = significant_bytes(objlex.pending_number);
  if (n == 0) return 0x80;
  if (n == 1 && objlex.pending_number.value[7] < 0x80) return objlex.pending_number.value[7];
  objlex.pending_cursor = 8 - n;
  return 0x80 + n;
}

void objlex_reset() { objlex = objlex_state{}; }
