#pragma once
// The locating driver: places every section of the run once, in pass 1.

#include <cstdint>

struct sect;

// Builds the engine's structures, places every section, writes the results
// back into the section records and the clusters, and frees everything.
void locate_sections();

// The index of the highest set bit of the section's statement's address
// unit taken as 16 bits (15 when its sign bit is set); -1 when it is 0.
int section_desc_log2(const sect *section);
