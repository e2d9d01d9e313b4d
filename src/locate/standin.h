#pragma once
// Entry points of neighbouring modules that placement records call, standing
// in until those modules exist (src/locate/standin.cpp).

#include <cstdint>

struct sect;

// The page size of a section's addressing mode, in MAUs.
uint32_t place_sect_page_size(const sect *section);
// 1 when the named page group's page is fixed.
int place_group_page_fixed(const char *name);
