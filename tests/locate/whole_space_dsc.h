#pragma once
// A description of one cluster c over the whole 32-bit space: mode far (of
// the given index) and space lin each one mapping [0, 2^32), chips ram at bus
// address 0 and top at 0xFFFFF000 (0x1000 bytes each); the cluster's
// statements given.

#include <string>

inline std::string whole_space_dsc(const std::string &mode_index, const std::string &statements) {
  return "cpu {\n"
         "  amode far { attr Y" + mode_index + "; map src = 0 size = 0x100000000 dst = 0 space = lin; }\n"
         "  space lin { map src = 0 size = 0x100000000 dst = 0 bus = b label = all; }\n"
         "}\n"
         "memory {\n"
         "  chips ram size = 0x1000 attr = w;\n"
         "  chips top size = 0x1000 attr = w;\n"
         "  bus b { mem addr = 0 chips = ram; mem addr = 0xFFFFF000 chips = top; }\n"
         "}\n"
         "software { layout { space lin { block all { cluster c { amode far { " + statements + " } } } } } }\n";
}
