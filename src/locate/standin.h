#pragma once
// Entry points of neighbouring modules that placement records call, standing
// in until those modules exist (src/locate/standin.cpp).

#include <cstdint>

struct sect;

// Behaviour of place_convert_mau; nothing in the system changes it.
extern int32_t mau_convert_mode;
// Gives a section the larger MAU of its addressing mode, or reports E202
// and marks it not located (by mau_convert_mode and whether it holds
// initialisation data).
void place_convert_mau(sect *section, int32_t new_mau);

// The page size of a section's addressing mode, in MAUs.
uint32_t place_sect_page_size(const sect *section);
// 1 when the named page group's page is fixed.
int place_group_page_fixed(const char *name);
