#pragma once
// Motorola S-record output: S0 header, S1/S2/S3 data records by address
// width, S9/S8/S7 terminator; sorted by address and split per chip on
// request.

#include <cstdint>
#include <cstdio>

// One record: "S", type, count, address, data, checksum, newline. Data
// records of sorted output go to the file's chunk store, every other record
// to the file at once. An address wider than the type's address bytes is
// cut, with W146 the first time of a run.
void srec_record(const uint8_t *data, uint32_t address, uint32_t length, int type, FILE *file);

// The record state as at start-up; frees the chunk stores.
void srec_reset();
