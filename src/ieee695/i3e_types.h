#pragma once
// Integer widths, page-table shape and the consistency-check macros of the object library.

#include <cstdint>

#include "support/check.h"

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

struct MUFOM;
struct EXPR;

// A variable page table: one row per letter number (letter & 31), each row
// 512 page pointers, each page 1024 records; (letter, index) lives at row
// letter & 31, page index >> 10, slot index & 1023.
constexpr u32 MUFOM_ROWS = 32;
constexpr u32 MUFOM_PAGES = 512;
constexpr u32 MUFOM_SLOTS = 1024;
constexpr u32 MUFOM_MAX_INDEX = MUFOM_PAGES * MUFOM_SLOTS - 1; // 0x7FFFF
using MUFOM_PAGE = MUFOM *[MUFOM_SLOTS];
using MUFOM_ROW = MUFOM_PAGE *[MUFOM_PAGES];

// Each library source file defines I3E_FILE as its module name ("i3e_exp").
#define I3E_CHECK(c) ((c) ? (void)0 : check_failed(#c, I3E_FILE, __LINE__))
// For a check whose printed text is not the C++ condition itself.
#define I3E_CHECK_TEXT(c, text) ((c) ? (void)0 : check_failed(text, I3E_FILE, __LINE__))
