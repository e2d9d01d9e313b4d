#pragma once
// Test-side writer of relocatable TriCore IEEE-695 object modules: a module
// record that a test fills, lowered to a list of records and written with the
// object library's encoder; plus the damaged forms of the reader's tests.
//
// Three levels, each usable on its own:
//   mw_module  -> mw_records()       -> std::vector<mw_rec>
//   mw_rec...  -> mw_write_records() -> mw_image (bytes and record offsets)
//   mw_module  -> mw_write()         -> bytes
// A damaged module is made by editing the records (a wrong code, a record
// moved, a field replaced) or the bytes (cut at any length).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ieee695/i3e_types.h"

// ---- Fields -----------------------------------------------------------------

enum class mw_kind : u8 {
  number,   // a number: the shortest form, or 0x80 + width and width bytes
  omitted,  // the byte 0x80 (an omitted field, or an omitted name)
  name,     // a length and the characters
  letter,   // a variable letter alone (section-type letters)
  var,      // a variable letter and its index
  op,       // a function code 0x90..0xBF (other codes go out as the bare byte)
  raw,      // bytes as they are
};

struct mw_field {
  mw_kind kind = mw_kind::number;
  u64 value = 0;            // number; var index; op code
  u8 width = 0;             // number: byte count 1..8 (0: shortest form)
  char letter = 0;          // letter, var: 'A'..'Z'
  std::string text{};       // name characters
  i64 declared = -1;        // name: the length written in front; -1: text's length
  std::vector<u8> bytes{};  // raw
};

mw_field mw_num(u64 value, u8 width = 0);
mw_field mw_omitted();
mw_field mw_name(std::string text);
// A name whose length field says `declared` characters while only `text`
// follows: past the end of the module when it is the last field written.
mw_field mw_name_declared(std::string text, u64 declared);
mw_field mw_letter(char letter);
mw_field mw_var(char letter, u64 index);
mw_field mw_op(u8 code);
mw_field mw_raw(std::vector<u8> bytes);

// An expression in postfix order, as it is written: {R1, 16, +} is
// {mw_var('R', 1), mw_num(16), mw_op(MW_ADD)}. Value lists (AT records and
// block headers) are field lists of the same form.
using mw_expr = std::vector<mw_field>;

// Function codes of IEEE-695 expressions.
constexpr u8 MW_ADD = 0xA5, MW_SUB = 0xA6, MW_DIV = 0xA7, MW_MUL = 0xA8;
constexpr u8 MW_LR_OPEN = 0xBE, MW_LR_CLOSE = 0xBF;   // "(" and ")" of LR items
constexpr u8 MW_BR_OPEN = 0xBA, MW_BR_CLOSE = 0xBB;   // "[" and "]"

// `depth` ones and depth - 1 additions: folds to depth, and holds depth
// operands at once on the reader's parser stack.
mw_expr mw_deep_expr(u32 depth);

// ---- Records ----------------------------------------------------------------

// Record codes.
constexpr int MW_MB = 0xE0, MW_ME = 0xE1, MW_AS = 0xE2, MW_IR = 0xE3, MW_LR = 0xE4,
              MW_SB = 0xE5, MW_ST = 0xE6, MW_SA = 0xE7, MW_NI = 0xE8, MW_NX = 0xE9,
              MW_CO = 0xEA, MW_DT = 0xEB, MW_AD = 0xEC, MW_LD = 0xED, MW_EE = 0xEE,
              MW_EF = 0xEF, MW_NN = 0xF0, MW_AT = 0xF1, MW_TY = 0xF2, MW_WX = 0xF4,
              MW_F6 = 0xF6, MW_RE = 0xF7, MW_BB = 0xF8, MW_BE = 0xF9, MW_FB = 0xFB;
constexpr int MW_NO_CODE = -1;  // a record of fields only (bytes spliced in)

struct mw_rec {
  int code = MW_NO_CODE;         // record byte 0xE0..0xFF, or MW_NO_CODE
  std::vector<mw_field> fields{}; // after the code, in order
  int part = -1;                 // 0..7: this record begins or continues that part
  int points_to = -1;            // an AS W record whose last field, a four-byte
                                 // number, becomes the offset of this part (0 when empty)
};

mw_rec mw_record(int code, std::vector<mw_field> fields);
mw_rec mw_as(char letter, u64 index, mw_expr value);   // AS letter index value
mw_rec mw_nn(u64 index, std::string name);             // NN index name
mw_rec mw_ty(u64 index, mw_expr body);                 // TY index body
// AT letter index type values; no type: OMITTED.
mw_rec mw_at(char letter, u64 index, std::optional<u64> type, mw_expr values);
mw_rec mw_sb(u64 index);                               // SB index
mw_rec mw_ld(std::vector<u8> bytes);                   // LD count bytes
// LR and its items, each from the item makers below (or {mw_var(l, i)}, the
// item of a letter and a number).
mw_rec mw_lr(std::vector<mw_expr> items);
mw_expr mw_lr_bytes(std::vector<u8> bytes);            // count, then the bytes
mw_expr mw_lr_value(mw_expr value, std::optional<u64> width = {});  // ( value [width] )
mw_expr mw_lr_bracket(mw_expr value);                  // [ value ]

// ---- Debug blocks -----------------------------------------------------------

// A block: BB, its type byte and head fields; its body of records and nested
// blocks; BE and the tail (the closing expression of BB4, BB6 and BB11).
struct mw_block {
  u8 type = 0;                  // 0..6, 10, 11; any other type closes a block for the reader
  std::vector<mw_field> head{}; // from the block-size number on
  std::vector<mw_rec> body{};
  mw_expr tail{};

  mw_block &add(mw_rec r);                // a record inside the block
  mw_block &add(const mw_block &inner);   // a nested block
  mw_block &add(const std::vector<mw_rec> &records);  // records inside the block, in order
};

// The head forms of the reader's blocks; each begins with the block size 0.
mw_block mw_bb0();                                                  // BB0 0
mw_block mw_bb1(std::string name);                                  // BB1 0 name
mw_block mw_bb2(std::string name);                                  // BB2 0 name
mw_block mw_bb3(std::string name, mw_expr values = {});             // BB3 0 name values
mw_block mw_bb4(std::string name, mw_expr values, mw_expr end);     // BB4 0 name values .. BE end
mw_block mw_bb6(std::string name, mw_expr values, mw_expr end);     // BB6 0 name values .. BE end
mw_block mw_bb5(std::string name, std::vector<u64> numbers = {});   // BB5 0 name [numbers]
// BB10 0 name second number [more: a name and 1 to 6 numbers]
mw_block mw_bb10(std::string name, std::string second, u64 number, std::vector<mw_field> more = {});
// BB11 0 name type index start BE end
mw_block mw_bb11(std::string name, u64 type, u64 index, mw_expr start, mw_expr end);
std::vector<mw_rec> mw_block_records(const mw_block &block);

// A compilation unit is read from three blocks in a row: BB1 with its name
// and types (NN, TY), BB3 with its name, its variables and functions, and
// BB5 with its source file's name and line entries. These make their parts:
//
// A variable: NN index name; AT N index type, the location word and the
// flags (object version 1.1 order: 0 static, 1 stack offset, 8 register,
// 0x800 parameter); AS N index address when given (a static variable).
std::vector<mw_rec> mw_variable(u64 index, std::string name, u64 type, u64 word, u64 flags,
                                mw_expr address = {});
// An entry of a variable's location list: NN index name; AT N index type,
// the location word, the flags (0x40 an entry, 0x80 it opens a range, with
// 8 register, 1 stack offset or neither for a static address) and the
// static address when given; AS N index at, the address from which it holds.
// A variable's entries share its name, each under an index of its own.
std::vector<mw_rec> mw_list_entry(u64 index, std::string name, u64 type, u64 word, u64 flags, mw_expr at,
                                  mw_expr static_address = {});
// A line entry: AS H line address.
mw_rec mw_line(u64 line, mw_expr address);
// A function (BB4): the list 0, 16, its type (T type, 0 for none) and its
// first address; BE with the address of its last byte.
mw_block mw_function(std::string name, mw_expr low, mw_expr last, u64 type = 0);

// ---- Modules ----------------------------------------------------------------

struct mw_comment {
  u64 level{};
  std::string text{};
};

struct mw_section {
  std::string name{};
  std::string letters{};          // type letters A..Z; Y takes the decimal number after it
  u64 index = 0;                  // 0: its place in the list, from 1
  u64 mau_bits = 0;               // FB index bits, when not 0
  std::optional<u64> align{};     // SA index align [page [odd]], when any of the
  std::optional<u64> page{};      //   three is given (align 1 when only the others)
  bool odd = false;
  std::optional<u64> size{};      // AS S index size (MAUs); default: the bytes' MAUs
  std::optional<u64> address{};   // AS L index address
  std::vector<u8> bytes{};        // data part: SB index and LD records of at most 1024
};

struct mw_attr {                  // AT letter index type values
  std::optional<u64> type{};      // type index; none: OMITTED
  mw_expr values{};               // at least one item
};

struct mw_public {                // NI index name [AT] [AS I index value]
  std::string name{};
  mw_expr value{};                // empty: no AS record
  u64 index = 0;                  // 0: its place in the list, from 1
  std::optional<mw_attr> attr{};
};

struct mw_external {              // NX index name [AT] [WX index [size]]
  std::string name{};
  u64 index = 0;                  // 0: its place in the list, from 1
  std::optional<mw_attr> attr{};
  bool wx = false;                // a WX record (common allocation)
  std::optional<u64> wx_size{};   // its size; none: WX without one
};

struct mw_module {
  std::string processor = "TRICORE";
  std::string name = "m";
  u64 mau_bits = 8;
  u64 maus_per_address = 4;
  char order = 'L';                               // AD's byte-order letter; 0: none
  std::string version = "Object version: 1.1";    // CO 37; empty: no such record
  std::vector<mw_comment> comments{};             // further CO records
  std::optional<std::vector<u64>> date{};         // DT and 0 to 6 numbers
  std::vector<mw_section> sections{};
  std::vector<mw_external> externals{};
  std::vector<mw_public> publics{};
  std::vector<mw_block> debug{};                  // in order; a BB2 block first if any
  std::vector<mw_rec> data{};                     // after the sections' own bytes
  mw_expr start{};                                // AS G start after ME; empty: none
};

// The record list of a module, part by part:
//   header    MB processor name; AD bits maus [order]; AS W0..W7 (part offsets)
//   part 0    CO 37 version
//   part 1    further comments, DT
//   part 2    per section: ST index letters name; FB; SA; AS S; AS L
//   part 3    externals (NX, AT, WX), then publics (NI, AT, AS I)
//   part 4    the debug blocks
//   part 5    per section with bytes: SB, LD...; then `data`
//   part 7    ME
//   part 6    AS G start: after ME, since the reader's data part ends only
//             at ME (an AS G before it would be taken for a data record)
std::vector<mw_rec> mw_records(const mw_module &m);

struct mw_image {
  std::vector<u8> bytes{};
  std::vector<size_t> offsets{}; // where each record begins
};

// Writes the records in QUOB 695 number widths; the encoder's byte hook and
// dialect are restored afterwards. Then every AS W record with points_to
// gets the offset of the first record of its part.
mw_image mw_write_records(const std::vector<mw_rec> &records);
std::vector<u8> mw_write(const mw_module &m);

// ---- Damaged forms ----------------------------------------------------------

// The first `length` bytes (all of them when there are fewer).
std::vector<u8> mw_cut(const std::vector<u8> &bytes, size_t length);
// The index of the nth record (from 0) with that code, or records.size().
size_t mw_find(const std::vector<mw_rec> &records, int code, size_t nth = 0);
// Moves record `from` so that it stands at `to` (a misplaced record).
void mw_move(std::vector<mw_rec> &records, size_t from, size_t to);
