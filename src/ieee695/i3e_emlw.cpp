/*
 * IEEE-695 byte emitter. Every value leaves through one byte hook, so an
 * output writer can redirect it and a null stream can measure a record
 * without writing it. Each emitter gives the bytes written, 0 on the first
 * failed byte; the only state is the stream of the last LR command, which
 * lets consecutive load items continue one LR record.
 */
#include "ieee695/i3e_emlw.h"

#include <cstring>
#include <initializer_list>

#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"

#define I3E_FILE "i3e_emlw"

namespace {

struct command_code {
  u8 record;     // record byte
  i16 block;     // block type of a BB token, -1 for none
};

} // namespace

// Indexed by token - I3E_TOK_FIRST. ORDER i3e_token.
static const command_code command_codes[] = {
    {0xE0, -1}, {0xEC, -1}, {0xE2, -1}, {0xF1, -1}, {0xF0, -1}, {0xE6, -1}, {0xE7, -1},
    {0xE8, -1}, {0xE9, -1}, {0xF4, -1}, {0xE5, -1}, {0xED, -1}, {0xE3, -1}, {0xE4, -1},
    {0xF7, -1}, {0xE1, -1}, {0xEE, -1}, {0xEF, -1}, {0xF8, 1},  {0xF8, 3},  {0xF8, 4},
    {0xF8, 5},  {0xF8, 6},  {0xF8, 10}, {0xF8, 11}, {0xF9, -1}, {0xF2, -1}, {0xF8, 2},
    {0xEA, -1}, {0xEB, -1}, {0xF8, 0},  {0xF6, -1}, {0xFB, -1},
};
static_assert(sizeof command_codes / sizeof command_codes[0] == I3E_TOK_LAST - I3E_TOK_FIRST + 1);

static long default_tell(FILE *stream) { return ftell(stream); }
static int default_seek(FILE *stream, long offset, int origin) { return fseek(stream, offset, origin); }

namespace {

struct i3e_emlw_state {
  i3e_tell_fn tell_hook = default_tell;
  i3e_seek_fn seek_hook = default_seek;
  FILE *last_lr_stream = nullptr;        // stream of the LR record still open, or none
};

} // namespace

static i3e_emlw_state st;

// One byte; a null stream only counts. false on a write error.
static bool put(int byte, FILE *stream) {
  return stream == nullptr || i3e_all1.i3e_emit_hook(byte & 0xFF, stream) >= 0;
}

// The low `count` bytes of v, most significant first.
static bool put_bytes_of(u32 v, int count, FILE *stream) {
  for (int i = count - 1; i >= 0; i--)
    if (!put(static_cast<int>(v >> (8 * i)), stream)) return false;
  return true;
}

// A number: one byte below 128, else 0x80 + count and count bytes.
static int emit_sized_number(u32 v, int count, FILE *stream) {
  if (v < 128) return put(static_cast<int>(v), stream) ? 1 : 0;
  if (!put(0x80 + count, stream) || !put_bytes_of(v, count, stream)) return 0;
  return count + 1;
}

// The form is chosen by the whole value and only the low 16 bits are
// written, so a sign-extended negative value goes out as 0x82 and its low 16 bits.
int i3e_emit_num16(u32 v, FILE *stream) { return emit_sized_number(v, v < 0x100 ? 1 : 2, stream); }

int i3e_emit_num32(u32 v, FILE *stream) {
  int count = v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
  return emit_sized_number(v, count, stream);
}

int i3e_emit_letter(int letter, FILE *stream) {
  return put(i3e_letter_code(letter), stream) ? 1 : 0;
}

int i3e_emit_function(int operation, FILE *stream) {
  I3E_CHECK_TEXT(operation >= I3E_OP_FIRST && operation <= I3E_OP_LAST, "operation < 0xc0 && operation >= 0x90");
  return put(operation, stream) ? 1 : 0;
}

int i3e_emit_command(int token, FILE *stream) {
  I3E_CHECK(token >= I3E_TOK_FIRST && token <= I3E_TOK_LAST);
  const command_code &code = command_codes[token - I3E_TOK_FIRST];
  int length = code.block < 0 ? 1 : 2;
  if (stream == nullptr) return length;
  if (stream == st.last_lr_stream) {
    if (token == I3E_TOK_LR) return 1;  // the open LR record takes the next item too
    st.last_lr_stream = nullptr;
  }
  if (!put(code.record, stream)) return 0;
  if (code.block >= 0 && !put(code.block, stream)) return 0;
  if (token == I3E_TOK_LR && st.last_lr_stream == nullptr) st.last_lr_stream = stream;
  return length;
}

int i3e_emit_name(const char *text, FILE *stream) {
  if (text == nullptr) return put(0, stream) ? 1 : 0;
  size_t length = strlen(text);
  I3E_CHECK(length <= 0xFFFF);
  int prefix = 1;
  if (length < 128) {
    if (!put(static_cast<int>(length), stream)) return 0;
  } else if (length < 256) {
    prefix = 2;
    if (!put(I3E_NAME_LENGTH1, stream) || !put(static_cast<int>(length), stream)) return 0;
  } else {
    prefix = 3;
    if (!put(I3E_NAME_LENGTH2, stream) || !put_bytes_of(static_cast<u32>(length), 2, stream)) return 0;
  }
  for (size_t i = 0; i < length; i++)
    if (!put(static_cast<unsigned char>(text[i]), stream)) return 0;
  return prefix + static_cast<int>(length);
}

// A number as its kind byte and significant bytes; in IEEE 695 mode at most
// the low four. Gives the count, or -1 on a write error.
static i64 emit_number(const I3E_NUMBER *n, FILE *stream) {
  if (n->kind == I3E_NUM_SHORT) return put(n->value[7], stream) ? 1 : -1;
  int length = n->kind & 15;
  if (i3e_all1.i3e_ieee_mode == 1 && length > 4) length = 4;
  if (!put(0x80 + length, stream)) return -1;
  for (int i = 8 - length; i < 8; i++)
    if (!put(n->value[i], stream)) return -1;
  return length + 1;
}

// A variable reference: its letter byte and its index.
static i64 emit_reference(const EXPR *e, bool sized, FILE *stream) {
  const EXPR_OP &ref = e->op;
  int letter = ref.var != nullptr ? ref.var->letter_code : ref.kind;
  u32 index = ref.var != nullptr ? ref.var->index : ref.index;
  if (!put(letter, stream)) return -1;
  if (!sized) {
    int n = i3e_emit_num32(index, stream);
    return n == 0 ? -1 : n + 1;
  }
  EXPR number{};
  i3e_num_set_ulong(index, &number.num);
  if (ref.width != 0) i3e_num_set_width(&number, ref.width);
  i64 n = emit_number(&number.num, stream);
  return n < 0 ? -1 : n + 1;
}

static i64 emit_node(const EXPR *e, bool sized, FILE *stream);

// Operands a and b in turn (either may be null), then the operator byte
// when there is one (-1 for none).
static i64 emit_postfix(const EXPR *e, int operation, bool sized, FILE *stream) {
  i64 total = 0;
  for (const EXPR *operand : {e->op.a, e->op.b}) {
    if (operand == nullptr) continue;
    i64 n = emit_node(operand, sized, stream);
    if (n < 0) return -1;
    total += n;
  }
  if (operation >= 0) {
    if (!put(operation, stream)) return -1;
    total++;
  }
  return total;
}

// One tree in postfix order. The pair nodes write what was read in: the
// first 0x93 node its operand, the second the bare code byte; a 0x95 node
// its operand, whose 0x94 parent writes the code after it.
static i64 emit_node(const EXPR *e, bool sized, FILE *stream) {
  u16 kind = i3e_expr_kind(e);
  if (i3e_num_is_number(kind)) return emit_number(&e->num, stream);
  if (i3e_expr_is_ref(kind)) return emit_reference(e, sized, stream);
  // A user node, or a kind that has no encoding: writing on would leave a
  // record without its value.
  I3E_CHECK_TEXT(i3e_is_function_code(kind), "0");
  if (kind == EXPR_NOP) return emit_postfix(e, -1, sized, stream);
  if (kind == I3E_OP_EXCH_PAIR) return e->op.a != nullptr ? emit_node(e->op.a, sized, stream) : 0;
  if (kind == I3E_OP_DUP) {
    if (e->op.a != nullptr) return emit_node(e->op.a, sized, stream);
    return put(I3E_OP_DUP, stream) ? 1 : -1;
  }
  // An I3E_OP_EXCHANGE node has only a: its I3E_OP_EXCH_PAIR operand.
  return emit_postfix(e, kind, sized, stream);
}

static int emit_tree(const EXPR *e, bool sized, FILE *stream) {
  if (e == nullptr) return 0;
  i64 n = emit_node(e, sized, stream);
  return n < 0 ? 0 : static_cast<int>(n);
}

int i3e_emit_expr(const EXPR *e, FILE *stream) { return emit_tree(e, false, stream); }

int i3e_emit_expr_sized(const EXPR *e, FILE *stream) { return emit_tree(e, true, stream); }

i3e_emit_fn i3e_set_emit_hook(i3e_emit_fn hook) {
  i3e_emit_fn previous = i3e_all1.i3e_emit_hook;
  i3e_all1.i3e_emit_hook = hook;
  return previous;
}

i3e_tell_fn i3e_set_tell_hook(i3e_tell_fn hook) {
  i3e_tell_fn previous = st.tell_hook;
  st.tell_hook = hook;
  return previous;
}

i3e_seek_fn i3e_set_seek_hook(i3e_seek_fn hook) {
  i3e_seek_fn previous = st.seek_hook;
  st.seek_hook = hook;
  return previous;
}

// A null stream only counts: it stays at position 0.
long i3e_tell(FILE *stream) { return stream != nullptr ? st.tell_hook(stream) : 0; }

int i3e_seek(FILE *stream, long offset, int origin) {
  return stream != nullptr ? st.seek_hook(stream, offset, origin) : 0;
}

void i3e_emlw_reset() { st = {}; }
