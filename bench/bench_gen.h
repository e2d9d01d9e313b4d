#pragma once
// Workloads of the benchmark: programs of many modules, each a mix of code,
// initialised data and blank data, written twice from one model: as IEEE-695
// modules with a qaven description, and as assembler sources with a GNU ld
// script that asks for the same placement. The model comes from a seed alone.

#include <cstdint>
#include <string>
#include <vector>

enum class bench_kind : uint8_t { code, data, bss };

// One input section. Its public label, named like the section without its
// kind prefix, stands at its start.
struct bench_section {
  bench_kind kind = bench_kind::code;
  std::string name;               // ".text.m3_7", ".data.m3_8", ".bss.m3_9"
  std::string label;              // "m3_7"
  uint32_t align = 4;             // bytes, a power of two
  uint32_t size = 0;              // bytes, a multiple of 4
  std::vector<uint8_t> bytes;     // code and data; empty for blank data
  std::vector<int32_t> refs;      // per word of code: the section (of the same module)
                                  // whose label it holds, -1 plain bytes, -2 the copy table
};

struct bench_module {
  std::string name;               // "m3"
  std::vector<bench_section> sections;
};

enum class bench_style : uint8_t {
  wildcard,     // a handful of statements with patterns collect every section
  per_section,  // one statement per input section, by name
};

struct bench_program {
  std::vector<bench_module> modules;
  uint64_t rom_size = 0, ram_size = 0;  // chip sizes in bytes
};

constexpr uint64_t BENCH_ROM_BASE = 0x80000000, BENCH_RAM_BASE = 0xD0000000;
constexpr const char *BENCH_COPY_TABLE_LABEL = "_qd_cp";
// Every module is a load module of its own, whose start label this is.
constexpr const char *BENCH_START_LABEL = "__START";

// `modules` modules of `sections` sections each, from `seed`.
bench_program bench_generate(uint32_t modules, uint32_t sections, uint64_t seed);

// Writes into `dir` every module twice, "<name>.out" (IEEE 695) and
// "<name>.s" (assembler source); 0 on success, -1 when a file could not be written.
int bench_write_inputs(const bench_program &p, const std::string &dir);
// "wildcard" or "per-section".
const char *bench_style_name(bench_style style);
// Writes "<style>.dsc" (qaven) and "<style>.ld" (GNU ld) into `dir`; 0 or -1 as above.
int bench_write_descriptions(const bench_program &p, bench_style style, const std::string &dir);

// The texts behind the files, for the writers and for checks.
std::string bench_description(const bench_program &p, bench_style style);
std::string bench_linker_script(const bench_program &p, bench_style style);
std::vector<uint8_t> bench_module_bytes(const bench_module &m);
std::string bench_assembler_source(const bench_module &m);
