// Printf argument kinds.
//   pfmt-1.*: formats read into argument kinds; texts the checker refuses
//   pfmt-2.*: the values handed on, as their conversions read them
#include "support/pfmt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
namespace {

struct parse_case {
  const char *id;
  const char *text;
  bool valid;
  std::vector<pfmt_kind> kinds;
};

TEST(Pfmt, ParseKinds) {
  const parse_case cases[] = {
      {"pfmt-1.1", "no conversion", true, {}},
      {"pfmt-1.2", "100%% done", true, {}},
      {"pfmt-1.3", "%s at %d", true, {PFMT_TEXT, PFMT_INT}},
      {"pfmt-1.4", "0x%lx%08lx", true, {PFMT_ULONG, PFMT_ULONG}},
      {"pfmt-1.5", "%ld %lu %lX %lo %li", true, {PFMT_LONG, PFMT_ULONG, PFMT_ULONG, PFMT_ULONG, PFMT_LONG}},
      {"pfmt-1.6", "%c%x%X%u%o%i", true, {PFMT_CHAR, PFMT_UINT, PFMT_UINT, PFMT_UINT, PFMT_UINT, PFMT_INT}},
      // a '*' width or precision reads an int before the value
      {"pfmt-1.7", "%-*s|%.*s|%*.*d", true,
       {PFMT_INT, PFMT_TEXT, PFMT_INT, PFMT_TEXT, PFMT_INT, PFMT_INT, PFMT_INT}},
      {"pfmt-1.8", "%-74.74s%+ #05d", true, {PFMT_TEXT, PFMT_INT}},
      // conversions no message uses, a bare '%' at the end, no text at all
      {"pfmt-1.9", "%f", false, {}},
      {"pfmt-1.10", "%p", false, {}},
      {"pfmt-1.11", "%lld", false, {}},
      {"pfmt-1.12", "%hd", false, {}},
      {"pfmt-1.13", "%lc", false, {}},
      {"pfmt-1.14", "%ls", false, {}},
      {"pfmt-1.15", "50%", false, {}},
      {"pfmt-1.16", nullptr, false, {}},
      // more arguments than a checked call can carry
      {"pfmt-1.17", "%d%d%d%d%d%d%d%d%d", false, {}},
  };
  for (const parse_case &c : cases) {
    pfmt_spec s = pfmt_parse(c.text);
    EXPECT_EQ(s.valid, c.valid) << c.id;
    if (!c.valid) continue;
    ASSERT_EQ(s.count, static_cast<int>(c.kinds.size())) << c.id;
    for (int i = 0; i < s.count; i++) EXPECT_EQ(s.kind[i], c.kinds[i]) << c.id << " argument " << i;
  }
}

// %ld and %lx print the value of a 32-bit long; the others pass on unchanged.
TEST(Pfmt, ValuesHandedOn) {
  auto text = [](const char *format, auto value) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, format, value);
    return std::string(buffer);
  };
  EXPECT_EQ(text("%lx", pfmt_pass<PFMT_ULONG>(static_cast<int32_t>(-1))), "ffffffff") << "pfmt-2.1";
  EXPECT_EQ(text("%lx", pfmt_pass<PFMT_ULONG>(0x80000000u)), "80000000") << "pfmt-2.2";
  EXPECT_EQ(text("%lu", pfmt_pass<PFMT_ULONG>(static_cast<int16_t>(-2))), "4294967294") << "pfmt-2.3";
  EXPECT_EQ(text("%ld", pfmt_pass<PFMT_LONG>(0xffffffffu)), "-1") << "pfmt-2.4";
  EXPECT_EQ(text("%ld", pfmt_pass<PFMT_LONG>(static_cast<uint16_t>(65535))), "65535") << "pfmt-2.5";
  EXPECT_EQ(text("%x", pfmt_pass<PFMT_UINT>(static_cast<int8_t>(-1))), "ffffffff") << "pfmt-2.6";
  EXPECT_EQ(text("%c", pfmt_pass<PFMT_CHAR>('q')), "q") << "pfmt-2.7";
  EXPECT_EQ(text("%d", pfmt_pass<PFMT_INT>(static_cast<uint8_t>(200))), "200") << "pfmt-2.8";
  const char name[] = "a.out";
  EXPECT_EQ(text("%s", pfmt_pass<PFMT_TEXT>(name)), "a.out") << "pfmt-2.9";
}

}  // namespace
