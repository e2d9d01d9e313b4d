#pragma once
// Object byte lexer: the terminal symbols of an object module, the reader of
// type-record bodies, the raw reads of names and data, and the syntax-error exit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_types.h"
#include "run/msg.h"

// Terminal symbols of the module grammar. The bracket bytes 0xBA..0xBF come
// as the characters '[' ']' '{' '}' '(' ')'; 0 is the end of the module.
enum obj_token : int {
  OBJ_T_END = 0,
  OBJ_T_NUMBER = 257,  // value: a number node
  OBJ_T_OMITTED,       // value: a number node of kind 0x80
  // Letters A to Z; value: the letter byte 0xC1..0xDA.
  OBJ_T_LET_A, OBJ_T_LET_B, OBJ_T_LET_C, OBJ_T_LET_D, OBJ_T_LET_E, OBJ_T_LET_F,
  OBJ_T_LET_G, OBJ_T_LET_H, OBJ_T_LET_I, OBJ_T_LET_J, OBJ_T_LET_K, OBJ_T_LET_L,
  OBJ_T_LET_M, OBJ_T_LET_N, OBJ_T_LET_O, OBJ_T_LET_P, OBJ_T_LET_Q, OBJ_T_LET_R,
  OBJ_T_LET_S, OBJ_T_LET_T, OBJ_T_LET_U, OBJ_T_LET_V, OBJ_T_LET_W, OBJ_T_LET_X,
  OBJ_T_LET_Y, OBJ_T_LET_Z,
  // Operators 0x90..0x94 and 0x9E..0xB9; value: an operator node without operands.
  OBJ_T_OP_90, OBJ_T_OP_91, OBJ_T_OP_92, OBJ_T_OP_93, OBJ_T_OP_94,
  OBJ_T_OP_9E, OBJ_T_OP_9F,
  OBJ_T_OP_A0, OBJ_T_OP_A1, OBJ_T_OP_A2, OBJ_T_OP_A3, OBJ_T_OP_A4, OBJ_T_OP_A5,
  OBJ_T_OP_A6, OBJ_T_OP_A7, OBJ_T_OP_A8, OBJ_T_OP_A9, OBJ_T_OP_AA, OBJ_T_OP_AB,
  OBJ_T_OP_AC, OBJ_T_OP_AD, OBJ_T_OP_AE, OBJ_T_OP_AF, OBJ_T_OP_B0, OBJ_T_OP_B1,
  OBJ_T_OP_B2, OBJ_T_OP_B3, OBJ_T_OP_B4, OBJ_T_OP_B5, OBJ_T_OP_B6, OBJ_T_OP_B7,
  OBJ_T_OP_B8, OBJ_T_OP_B9,
  // Records; no value.
  OBJ_T_MB, OBJ_T_ME, OBJ_T_AS, OBJ_T_IR, OBJ_T_LR, OBJ_T_SB, OBJ_T_ST, OBJ_T_SA,
  OBJ_T_NI, OBJ_T_NX, OBJ_T_CO, OBJ_T_DT, OBJ_T_AD, OBJ_T_LD, OBJ_T_EE, OBJ_T_EF,
  OBJ_T_NN, OBJ_T_AT, OBJ_T_TY, OBJ_T_WX, OBJ_T_F6, OBJ_T_RE, OBJ_T_BE, OBJ_T_FB,
  // Block begins by block type.
  OBJ_T_BB0, OBJ_T_BB1, OBJ_T_BB2, OBJ_T_BB3, OBJ_T_BB4, OBJ_T_BB5, OBJ_T_BB6,
  OBJ_T_BB10, OBJ_T_BB11,
  OBJ_T_LIMIT
};

// How objlex_next_token classifies a first byte.
enum obj_byte_class : u8 {
  OBJ_BC_NUMBER,       // 0x00..0x7F, 0x81..0x88, 0xDE, 0xDF
  OBJ_BC_OMITTED,      // 0x80
  OBJ_BC_BAD_NUMBER,   // 0x89..0x8F: F404
  OBJ_BC_OPERATOR,     // 0x90..0x94, 0x9E..0xB9
  OBJ_BC_UNKNOWN,      // 0x95..0x9D, 0xF3, 0xF5, 0xFA, 0xFC..0xFF: F402
  OBJ_BC_BRACKET,      // 0xBA..0xBF
  OBJ_BC_BAD_VALUE,    // 0xC0, 0xDB..0xDD: F406
  OBJ_BC_LETTER,       // 0xC1..0xDA
  OBJ_BC_RECORD,       // 0xE0..0xFB but the unknown ones
};

struct objlex_state {
  // The process whose data part is being read (0 for the first).
  u32 process_index = 0;
  // File offset of the first byte of the module's data part; -1 while unset.
  long data_part_offset = -1;
  // The module's own:
  u64 module_size = 0;            // bytes of the stream being read
  // The stream's bytes from where the module began: `input_length` bytes of
  // `input` (which keeps its largest size) hold those from offset `input_base`.
  std::vector<u8> input;
  size_t input_length = 0;
  long input_base = 0;
  size_t input_pos = 0;           // next byte, counted from input_base
  // Pending value bytes of the number objlex_next_byte returned last.
  I3E_NUMBER pending_number = {};
  int pending_cursor = -1;        // next value byte to return, -1 when none
  bool (*data_part_again)() = nullptr;  // the module's, from objlex_begin_module
};
extern objlex_state objlex;

// Class of a first byte, and for records, brackets, letters and operators
// the token it gives (a block begin gives OBJ_T_BB0; its type byte decides).
obj_byte_class objlex_byte_class(int byte);
int objlex_byte_token(int byte);

// Starts a module: the stream is at its first byte; the lexer reads the rest
// of it now. The data part is unset and nothing of a type-record body is
// pending. At each module-end byte the next process's data part is due
// (process_index counts up); once the module's data part has begun,
// data_part_again tells whether the stream goes back to its start for it.
void objlex_begin_module(bool (*data_part_again)());

// The next terminal symbol, its value in *value (a parse value of the
// object reader, see objval.h, or a letter byte, or null); OBJ_T_END at the
// end of the stream. Fatal: F402, F404, F406.
int objlex_next_token(void **value);

// The next byte of a type-record body in its normalised form, or -1 when
// the next item is not part of one (the byte that stopped it is pushed back).
int objlex_next_byte();

// The parser's syntax-error routine: F413.
[[noreturn]] void objlex_error();

// Bytes of the stream not yet read.
u64 objlex_bytes_left();
// Reads n raw bytes; a stream that ends first is F412 with the file's size.
void objlex_read_raw(u8 *buffer, u32 n);
// Skips n raw bytes, the same way.
void objlex_skip_raw(u32 n);

// The stream position just after the byte read last.
u32 objlex_offset();
// A fatal message whose text ends in an offset (F402, F404, F406, F412): the
// stream position just after the byte read last.
template <class M> [[noreturn]] void objlex_fatal_at(M message) { msg_print(message, objlex_offset()); }
// F412 with the size of the file: a name or raw bytes run past its end.
[[noreturn]] void objlex_fatal_truncated();

// No module being read; the input buffer given back.
void objlex_reset();
