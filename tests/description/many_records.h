#pragma once
// Descriptions of many records of one kind, as hostile inputs (and large
// boards) have them: the inputs of the tests that load them at 100,000
// and of the model's benchmark. Each is laid out so that what loading makes
// of it can be worked out by hand (see each one).

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace many {

inline std::string hex(unsigned long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", v);
  return text;
}

// The order in which the items of a list are written.
enum class order { ascending, descending, shuffled };

inline std::vector<int> written(int n, order o) {
  std::vector<int> k(static_cast<size_t>(n));
  std::iota(k.begin(), k.end(), 0);
  if (o == order::descending) std::reverse(k.begin(), k.end());
  if (o == order::shuffled) std::shuffle(k.begin(), k.end(), std::mt19937(n));
  return k;
}

// Mode a (index 1) of n items over space s of n items, over the one chip rom
// of 16n bytes at bus address 0: mode item k, 0x10 from 0x80000000 + 16k,
// lands on space item k, which lands at bus address 16k. One cluster takes
// the writable sections.
inline std::string mappings(int n, order o) {
  std::string mode, space;
  for (int k : written(n, o)) {
    std::string at = hex(0x80000000ull + 16ull * unsigned(k));
    mode += "    map src=" + at + " size=0x10 dst=" + at + " space=s;\n";
    space += "    map src=" + at + " size=0x10 dst=" + hex(16ull * unsigned(k)) + " bus=b;\n";
  }
  return "cpu {\n  amode a { attr Y1;\n" + mode + "  }\n  space s {\n" + space + "  }\n" +
         "  bus b { mem addr=0 chips=rom; }\n  chips rom attr=w size=" + hex(16ull * unsigned(n)) + ";\n}\n" +
         "software { layout { space s { block rom { cluster data { amode a { section selection = w; } } } } } }\n";
}

// n chips r<k> of 0x10 bytes on bus b at 16k (one serial row), or at 32k
// when apart (n rows); space s from 0x80000000 over [0, 16n) or [0, 32n) of
// the bus, mode a (index 1) over the space.
inline std::string chips(int n, bool apart) {
  unsigned long long step = apart ? 32 : 16, size = step * unsigned(n);
  std::string mems, defs;
  for (int k = 0; k < n; k++) {
    mems += "    mem addr=" + hex(step * unsigned(k)) + " chips=r" + std::to_string(k) + ";\n";
    defs += "  chips r" + std::to_string(k) + " attr=w size=0x10;\n";
  }
  return "cpu {\n  amode a { attr Y1; map src=0x80000000 size=" + hex(size) + " dst=0x80000000 space=s; }\n" +
         "  space s { map src=0x80000000 size=" + hex(size) + " dst=0 bus=b; }\n  bus b {\n" + mems + "  }\n" +
         defs + "}\n" +
         "software { layout { space s { block r0 { cluster data { amode a { section selection = w; } } } } } }\n";
}

// n memory ranges m<k> of 0x100 (space s from 0x80000000 + 0x100k, at bus
// address 0x100k of the one chip ram), each a block with cluster c<k> and
// the statement "s<k>" in mode a (index 1) over the whole space.
inline std::string clusters(int n) {
  unsigned long long size = 0x100ull * unsigned(n);
  std::string items, blocks;
  for (int k = 0; k < n; k++) {
    std::string name = std::to_string(k);
    items += "    map src=" + hex(0x80000000ull + 0x100ull * unsigned(k)) + " size=0x100 dst=" +
             hex(0x100ull * unsigned(k)) + " bus=b label=m" + name + ";\n";
    blocks += "  block m" + name + " { cluster c" + name + " { amode a { section \"s" + name + "\"; } } }\n";
  }
  return "cpu {\n  amode a { attr Y1; map src=0x80000000 size=" + hex(size) + " dst=0x80000000 space=s; }\n" +
         "  space s {\n" + items + "  }\n  bus b { mem addr=0 chips=ram; }\n  chips ram attr=w size=" + hex(size) +
         ";\n}\nsoftware { layout { space s {\n" + blocks + "} } }\n";
}

// One cluster data of n statements "s<k>" in mode a (index 1), every tenth
// at the address 0x80000000 + 0x100k: the run gets a gap record at its
// front and a fixed record after each of those.
inline std::string statements(int n) {
  unsigned long long size = 0x100ull * unsigned(n);
  std::string body;
  for (int k = 0; k < n; k++) {
    body += "  section \"s" + std::to_string(k) + "\"";
    if (k % 10 == 0) body += " addr=" + hex(0x80000000ull + 0x100ull * unsigned(k));
    body += ";\n";
  }
  return "cpu {\n  amode a { attr Y1; map src=0x80000000 size=" + hex(size) + " dst=0x80000000 space=s; }\n" +
         "  space s { map src=0x80000000 size=" + hex(size) + " dst=0 bus=b; }\n" +
         "  bus b { mem addr=0 chips=ram; }\n  chips ram attr=w size=" + hex(size) + ";\n}\n" +
         "software { layout { space s { block ram { cluster data { amode a {\n" + body + "} } } } } }\n";
}

// Space s defined n times, definition k with the one item 0x10 from
// 0x80000000 + 16k at bus address 16k of the chip rom (16n bytes), in
// ascending order, so each definition's item goes after all the earlier
// ones; mode a (index 1) over the whole space.
inline std::string space_repeats(int n) {
  unsigned long long size = 16ull * unsigned(n);
  std::string defs;
  for (int k = 0; k < n; k++)
    defs += "  space s { map src=" + hex(0x80000000ull + 16ull * unsigned(k)) + " size=0x10 dst=" +
            hex(16ull * unsigned(k)) + " bus=b; }\n";
  return "cpu {\n  amode a { attr Y1; map src=0x80000000 size=" + hex(size) + " dst=0x80000000 space=s; }\n" + defs +
         "  bus b { mem addr=0 chips=rom; }\n  chips rom attr=w size=" + hex(size) + ";\n}\n";
}

// Modes m<k> (index k) each mapping [0, 0x100) onto m<k+1> at 0; the last
// onto space s over the chip ram, or, with a cycle, back onto m0.
inline std::string mode_chain(int n, bool cycle) {
  std::string modes;
  for (int k = 0; k < n; k++) {
    std::string target = k + 1 < n ? "amode=m" + std::to_string(k + 1) : cycle ? "amode=m0" : "space=s";
    modes += "  amode m" + std::to_string(k) + " { attr Y" + std::to_string(k) + "; map src=0 size=0x100 dst=0 " +
             target + "; }\n";
  }
  return "cpu {\n" + modes + "  space s { map src=0 size=0x100 dst=0 bus=b; }\n" +
         "  bus b { mem addr=0 chips=ram; }\n  chips ram attr=w size=0x100;\n}\n";
}

} // namespace many
