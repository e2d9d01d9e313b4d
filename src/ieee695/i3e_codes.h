#pragma once
// The codes of IEEE 695 expressions: function codes (operators, 0x90..0xBF)
// and variable letter codes (0xC1..0xDF). Every file names a code from here.

#include "ieee695/i3e_types.h"

constexpr u16 I3E_OP_FIRST = 0x90;
constexpr u16 I3E_OP_SHL = 0x90;       // a shifted left by b
constexpr u16 I3E_OP_SHR = 0x91;       // a shifted right by b
constexpr u16 I3E_OP_FOUR = 0x92;      // an operator of four operands
constexpr u16 I3E_OP_DUP = 0x93;       // one of a pair of duplicate nodes
constexpr u16 I3E_OP_EXCHANGE = 0x94;  // exchange node over one I3E_OP_EXCH_PAIR node
constexpr u16 I3E_OP_EXCH_PAIR = 0x95; // one of a pair of exchange nodes
constexpr u16 I3E_OP_ATTRIBUTE = 0x9A; // attribute b of the variable a
constexpr u16 EXPR_NOP = 0xA0;         // false; as a node, a list of a and b (either may be null)
constexpr u16 I3E_OP_TRUE = 0xA1;
constexpr u16 I3E_OP_ABS = 0xA2;
constexpr u16 I3E_OP_NEG = 0xA3;
constexpr u16 I3E_OP_NOT = 0xA4;
constexpr u16 I3E_OP_ADD = 0xA5;
constexpr u16 I3E_OP_SUB = 0xA6;
constexpr u16 I3E_OP_DIV = 0xA7;
constexpr u16 I3E_OP_MUL = 0xA8;
constexpr u16 I3E_OP_MAX = 0xA9;
constexpr u16 I3E_OP_MIN = 0xAA;
constexpr u16 I3E_OP_MOD = 0xAB;
constexpr u16 I3E_OP_LT = 0xAC;
constexpr u16 I3E_OP_GT = 0xAD;
constexpr u16 I3E_OP_EQ = 0xAE;
constexpr u16 I3E_OP_NE = 0xAF;
constexpr u16 I3E_OP_AND = 0xB0;
constexpr u16 I3E_OP_OR = 0xB1;
constexpr u16 I3E_OP_XOR = 0xB2;
constexpr u16 I3E_OP_EXTRACT = 0xB3;   // three operands
constexpr u16 I3E_OP_INSERT = 0xB4;    // four operands
constexpr u16 I3E_OP_CHECK = 0xB5;     // value, condition, message
constexpr u16 I3E_OP_IF = 0xB6;        // holds the condition of a conditional
constexpr u16 I3E_OP_ELSE = 0xB7;      // holds the then-part of a conditional
constexpr u16 I3E_OP_END = 0xB8;       // the conditional: condition, then-part, else-part
constexpr u16 I3E_OP_ESCAPE = 0xB9;    // monadic
constexpr u16 I3E_OP_BRACKET = 0xBA;   // first of the bracket bytes 0xBA..0xBF
constexpr u16 I3E_OP_LR_OPEN = 0xBE;   // opens an LR item
constexpr u16 I3E_OP_LR_CLOSE = 0xBF;  // closes an LR item
constexpr u16 I3E_OP_LAST = 0xBF;

inline bool i3e_is_function_code(u16 kind) { return kind >= I3E_OP_FIRST && kind <= I3E_OP_LAST; }

// A variable's letter code: 0xC0 + the letter's number (A = 1 .. Z = 26);
// codes up to 0xDF are references.
constexpr u16 i3e_letter_code(int letter) { return static_cast<u16>(0xC0 + (letter & 31)); }
constexpr u16 I3E_REF_FIRST = i3e_letter_code('A'); // 0xC1
constexpr u16 I3E_REF_LAST = 0xDF;

// The bytes before a name's length of one byte and of two bytes.
constexpr u16 I3E_NAME_LENGTH1 = 0xDE;
constexpr u16 I3E_NAME_LENGTH2 = 0xDF;
