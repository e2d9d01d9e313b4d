#pragma once
// Whether a peer linker did the work qaven does: the ELF file it linked from
// a workload's assembler sources and script is checked against the model.

#include <string>

#include "bench_gen.h"

// "" when the ELF file at `path` holds every section of `p` at its label, in
// the chip of its kind, at its alignment, none overlapping, each data
// section's bytes and each code section's words with every reference
// resolved to the label it names; otherwise the first fault found.
std::string bench_check_elf(const bench_program &p, const std::string &path);
