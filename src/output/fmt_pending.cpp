/*
 * Writers not yet part of the program: their operations write nothing. Each
 * writer's module takes its group over and the group leaves this file.
 */
#include "output/fmt_writers.h"

void fmt_srec_begin() {}
void fmt_srec_write_data(uint32_t, uint8_t *, uint32_t, uint32_t) {}
void fmt_srec_end() {}

void fmt_ihex_begin() {}
void fmt_ihex_write_data(uint32_t, uint8_t *, uint32_t, uint32_t) {}
void fmt_ihex_end() {}
