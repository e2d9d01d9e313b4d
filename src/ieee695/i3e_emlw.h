#pragma once
// IEEE-695 encoding: numbers, letters, names, record tokens and expressions,
// written through the byte hook or only counted.

#include <cstdio>

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_types.h"

// The library's record tokens; i3e_emit_command maps them to record bytes.
enum i3e_token : int {
  I3E_TOK_MB = 257, // 0xE0 module begin
  I3E_TOK_AD,       // 0xEC address descriptor
  I3E_TOK_AS,       // 0xE2 assignment
  I3E_TOK_AT,       // 0xF1 attribute
  I3E_TOK_NN,       // 0xF0 name of a variable
  I3E_TOK_ST,       // 0xE6 section type
  I3E_TOK_SA,       // 0xE7 section alignment
  I3E_TOK_NI,       // 0xE8 public name
  I3E_TOK_NX,       // 0xE9 external name
  I3E_TOK_WX,       // 0xF4 weak external
  I3E_TOK_SB,       // 0xE5 section begin
  I3E_TOK_LD,       // 0xED load data
  I3E_TOK_E3,       // 0xE3
  I3E_TOK_LR,       // 0xE4 load with relocation
  I3E_TOK_F7,       // 0xF7
  I3E_TOK_ME,       // 0xE1 module end
  I3E_TOK_EE,       // 0xEE
  I3E_TOK_EF,       // 0xEF
  I3E_TOK_BB1,      // 0xF8 1
  I3E_TOK_BB3,      // 0xF8 3
  I3E_TOK_BB4,      // 0xF8 4
  I3E_TOK_BB5,      // 0xF8 5
  I3E_TOK_BB6,      // 0xF8 6
  I3E_TOK_BB10,     // 0xF8 10
  I3E_TOK_BB11,     // 0xF8 11
  I3E_TOK_BE,       // 0xF9 block end
  I3E_TOK_TY,       // 0xF2 type
  I3E_TOK_BB2,      // 0xF8 2
  I3E_TOK_CO,       // 0xEA comment
  I3E_TOK_DATE,     // 0xEB module date (QUOB 695)
  I3E_TOK_BB0,      // 0xF8 0
  I3E_TOK_F6,       // 0xF6
  I3E_TOK_MAU,      // 0xFB section MAU size (QUOB 695)
};
constexpr int I3E_TOK_FIRST = I3E_TOK_MB;
constexpr int I3E_TOK_LAST = I3E_TOK_MAU;

// Position hooks of the writers, so that an output writer can redirect the
// file position along with the bytes. Defaults: ftell and fseek.
using i3e_tell_fn = long (*)(FILE *stream);
using i3e_seek_fn = int (*)(FILE *stream, long offset, int origin); // 0, or -1

// Every emitter returns the number of bytes it wrote (with a null stream: the
// number it would write, writing nothing), or 0 on a write error, after which
// it writes nothing more. A byte hook returns the byte as unsigned, or -1.
int i3e_emit_num16(u32 v, FILE *stream);   // bits above 16 are not written
int i3e_emit_num32(u32 v, FILE *stream);
int i3e_emit_letter(int letter, FILE *stream); // i3e_letter_code(letter)
int i3e_emit_function(int operation, FILE *stream); // I3E_OP_FIRST..I3E_OP_LAST
// The record byte, and a block type for BB tokens: 1 or 2. LR asked for again
// on the stream of the last LR, with no command between, writes nothing and
// gives 1: the open LR record goes on. A null stream never touches that memory.
int i3e_emit_command(int token, FILE *stream);
int i3e_emit_name(const char *text, FILE *stream); // null: the byte 0
// Postfix form; null writes nothing and gives 0. In IEEE 695 mode numbers
// longer than four bytes are cut to their low four.
int i3e_emit_expr(const EXPR *e, FILE *stream);
// The same, with each variable index written as a number of the reference's
// width.
int i3e_emit_expr_sized(const EXPR *e, FILE *stream);
i3e_emit_fn i3e_set_emit_hook(i3e_emit_fn hook); // gives back the previous hook
i3e_tell_fn i3e_set_tell_hook(i3e_tell_fn hook);
i3e_seek_fn i3e_set_seek_hook(i3e_seek_fn hook);
// Through the hooks; a null stream stays at position 0.
long i3e_tell(FILE *stream);
int i3e_seek(FILE *stream, long offset, int origin);
// The position hooks back to ftell and fseek, no LR record open.
void i3e_emlw_reset();
