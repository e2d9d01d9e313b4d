#pragma once
// Test helpers: numbers written as their kind byte and significant bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "ieee695/i3e_cnv.h"

// {kind, significant bytes...}; the bytes in front are filled with junk so
// that an operation reading them shows up.
inline I3E_NUMBER num(std::initializer_list<int> kind_and_bytes) {
  I3E_NUMBER n;
  for (u8 &b : n.value) b = 0xA5;
  auto it = kind_and_bytes.begin();
  n.kind = static_cast<u16>(*it++);
  int count = static_cast<int>(kind_and_bytes.size()) - 1;
  for (int i = 0; i < count; i++, ++it) n.value[8 - count + i] = static_cast<u8>(*it);
  return n;
}

inline I3E_NUMBER num_neg1() { return num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); }

inline int num_own_length(const I3E_NUMBER &n) { return n.kind == 0x8F ? 1 : (n.kind & 15) > 8 ? 8 : n.kind & 15; }

// "8f 05" style text of the kind and the significant bytes.
inline std::string num_text(const I3E_NUMBER &n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x", n.kind & 0xFF);
  std::string s = n.kind > 0xFF ? "kind " + std::to_string(n.kind) : buf;
  int len = num_own_length(n);
  for (int i = 8 - len; i < 8; i++) {
    std::snprintf(buf, sizeof buf, " %02x", n.value[i]);
    s += buf;
  }
  return s;
}

inline testing::AssertionResult num_is(const I3E_NUMBER &got, const I3E_NUMBER &want) {
  if (num_text(got) == num_text(want)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got " << num_text(got) << ", want " << num_text(want);
}

// The normal form of a 64-bit value: eight bytes less the leading zero
// bytes, 0x8F for a single byte below 128.
inline I3E_NUMBER num_normal(i64 value) {
  u64 v = static_cast<u64>(value);
  I3E_NUMBER n;
  for (int i = 7; i >= 0; i--, v >>= 8) n.value[i] = static_cast<u8>(v);
  int lead = 0;
  while (lead < 8 && n.value[lead] == 0) lead++;
  n.kind = static_cast<u16>(0x88 - lead);
  if (n.kind <= 0x81 && n.value[7] < 128) n.kind = 0x8F;
  return n;
}
