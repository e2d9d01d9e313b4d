// Description message table rows: QOR_MSG(id, letter, number, text), in table
// order. Callers name a row by its constant (QOR_<id>), never by a position,
// so a row is added or moved only here; qor_report.h expands this list. A
// null text marks a row that nothing raises.
// No #pragma once: the list is expanded more than once.
QOR_MSG(E1, 'E', 1, "Conflicting attributes %s%s at line %d\t ")
QOR_MSG(E2, 'E', 2, "Unknown attribute '%c' at line %d")
QOR_MSG(E3, 'E', 3, "Unknown keyword '%s' at line %d")
QOR_MSG(E4, 'E', 4, "Illegal character '%c' at line %d")
QOR_MSG(E5, 'E', 5, nullptr)
QOR_MSG(E6, 'E', 6, "Page size must be a power of 2 at line %d")
QOR_MSG(E7, 'E', 7, nullptr)
QOR_MSG(E8, 'E', 8, "Cannot synchronize any more line %d")
QOR_MSG(E9, 'E', 9, nullptr)
QOR_MSG(E10, 'E', 10, nullptr)
QOR_MSG(E11, 'E', 11, nullptr)
QOR_MSG(E12, 'E', 12, nullptr)
QOR_MSG(E13, 'E', 13, "Illegal identifier at line %d")
QOR_MSG(E14, 'E', 14, "Wrong attribute '%c' at line %d")
QOR_MSG(E15, 'E', 15, "Unknown identifier '%s' at line %d")
QOR_MSG(E16, 'E', 16, "Inserted '%c' at line %d")
QOR_MSG(E17, 'E', 17, "Cannot find %s '%s' in definition for space '%s'")
QOR_MSG(E18, 'E', 18, "Cannot find %s '%s' in definition for amode '%s'")
QOR_MSG(E19, 'E', 19, "Cannot find %s '%s' in definition for bus '%s'")
QOR_MSG(E20, 'E', 20, "Cannot find %s '%s' in layout definition for cluster '%s'")
QOR_MSG(E21, 'E', 21, "Cannot find %s '%s' in definition for mapping '%s'")
QOR_MSG(E22, 'E', 22, "Negative %s in %s definition at line %ld")
QOR_MSG(E23, 'E', 23, "Alignment must be power of 2 at line %d")
QOR_MSG(E24, 'E', 24, "No support for contiguous keyword (line %d)")
QOR_MSG(E25, 'E', 25, "No support for overlay keyword (line %d)")
QOR_MSG(W100, 'W', 100, "Cannot find mapping '%s' in cluster definition for space '%s'")
QOR_MSG(W101, 'W', 101, "Section '%s' should be defined in amode '%s', not amode '%s'")
// A value beyond its record's 32-bit field (a chip's size) is refused, not cut.
QOR_MSG(E26, 'E', 26, "Too large %s in %s definition at line %ld")
// A unit size the address conversions cannot scale by (the record keeps 8).
QOR_MSG(E27, 'E', 27, "Unit size must be a power of 2 at line %d")
// Mappings that lead back to the record being flattened.
QOR_MSG(E28, 'E', 28, "Mapping cycle in definition for %s '%s'")
