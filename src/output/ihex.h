#pragma once
// Intel hex output: 00 data records, 04 extended linear addresses when a
// file's upper address bits change, 05 start address on request, 01 end;
// sorted by address and split per chip on request.

#include <cstdint>
#include <cstdio>

// One record: ":", length, address bits 15-0, type, data, checksum,
// newline. A data record whose upper 16 address bits differ from those last
// written to the file comes after a 04 record that gives them.
void ihex_record(const uint8_t *data, uint32_t address, uint32_t length, int type, FILE *file);
// 1 when upper differs from the upper bits last written to file (0 at
// first), which then become upper.
int ihex_upper_changed(FILE *file, uint32_t upper);

// The record state as at start-up; frees the chunk stores.
void ihex_reset();
