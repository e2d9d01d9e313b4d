#pragma once
// The writers' operations that the format table calls, one group per format.

#include <cstdint>

void fmt_quob_begin();
void fmt_quob_write_module();
void fmt_quob_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t ld_flag);
void fmt_quob_end();

void fmt_ieee_begin();
void fmt_ieee_write_module();
void fmt_ieee_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t ld_flag);
void fmt_ieee_end();

void fmt_srec_begin();
void fmt_srec_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t ld_flag);
void fmt_srec_end();

void fmt_ihex_begin();
void fmt_ihex_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t ld_flag);
void fmt_ihex_end();

void fmt_elf_begin();
void fmt_elf_write_module();
void fmt_elf_write_data(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t ld_flag);
void fmt_elf_end();

// The ELF column's writer freed, when a run ended before its end.
void elf_out_reset();
