// The benchmark's workloads: one model per seed, written as IEEE-695 modules
// with a description for qaven and as assembler sources with a linker script
// for GNU ld.
#include "bench_gen.h"

#include <cstdio>
#include <fstream>

#include "modwriter/modwriter.h"

namespace {

// splitmix64: the same numbers from the same seed on every host.
struct rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

const char *const kind_prefix[] = {".text.", ".data.", ".bss."};

// Four kinds in ten: code; three: initialised data; three: blank data. Code
// is 8 to 64 bytes, a quarter of its words refer to labels of the module;
// data 4 to 32 bytes; blank data 4 to 64 bytes. The first section is code
// and its first word refers to the copy table, so every module has one.
bench_section make_section(rng &r, const std::string &module, uint32_t index, uint32_t count) {
  bench_section s;
  uint32_t pick = index == 0 ? 0 : r.below(10);
  s.kind = pick < 4 ? bench_kind::code : pick < 7 ? bench_kind::data : bench_kind::bss;
  s.label = module + "_" + std::to_string(index);
  s.name = kind_prefix[static_cast<int>(s.kind)] + s.label;
  switch (s.kind) {
    case bench_kind::code:
      s.align = r.below(2) ? 4 : 2;
      s.size = 4 * (2 + r.below(15));
      for (uint32_t w = 0; w < s.size / 4; w++)
        s.refs.push_back(index == 0 && w == 0 ? -2 : r.below(4) == 0 ? static_cast<int32_t>(r.below(count)) : -1);
      break;
    case bench_kind::data:
      s.align = r.below(2) ? 8 : 4;
      s.size = 4 * (1 + r.below(8));
      break;
    case bench_kind::bss:
      s.align = r.below(2) ? 8 : 4;
      s.size = 4 * (1 + r.below(16));
      break;
  }
  if (s.kind != bench_kind::bss)
    for (uint32_t b = 0; b < s.size; b++) s.bytes.push_back(static_cast<uint8_t>(r.next()));
  return s;
}

// A power of two at least twice `bytes`, and at least 64 KB.
uint64_t chip_size(uint64_t bytes) {
  uint64_t size = 0x10000;
  while (size < 2 * bytes) size *= 2;
  return size;
}

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

int write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return out ? 0 : -1;
}

// The lines that collect the sections of one kind, each `open` name `close`:
// one pattern, or one line per section by name.
void add_selections(std::string &text, const bench_program &p, bench_style style, bench_kind kind, const char *open,
                    const char *close) {
  if (style == bench_style::wildcard) {
    text += std::string(open) + kind_prefix[static_cast<int>(kind)] + "*" + close;
    return;
  }
  for (const bench_module &m : p.modules)
    for (const bench_section &s : m.sections)
      if (s.kind == kind) text += open + s.name + close;
}

// A section statement of the description; an input-section list of the script.
void add_statements(std::string &text, const bench_program &p, bench_style style, bench_kind kind) {
  add_selections(text, p, style, kind, "        section \"", "\";\n");
}
void add_inputs(std::string &text, const bench_program &p, bench_style style, bench_kind kind) {
  add_selections(text, p, style, kind, "    *(", ")\n");
}

}  // namespace

bench_program bench_generate(uint32_t modules, uint32_t sections, uint64_t seed) {
  rng r{seed};
  bench_program p;
  uint64_t rom = 0, ram = 0;
  for (uint32_t k = 0; k < modules; k++) {
    bench_module m;
    m.name = std::string("m").append(std::to_string(k));
    for (uint32_t j = 0; j < sections; j++) {
      m.sections.push_back(make_section(r, m.name, j, sections));
      const bench_section &s = m.sections.back();
      // room for the worst alignment gap, the ROM copy and the copy-table entry
      (s.kind == bench_kind::code ? rom : ram) += s.size + s.align;
      if (s.kind != bench_kind::code) rom += (s.kind == bench_kind::data ? s.size + s.align : 0) + 16;
    }
    rom += 32;
    p.modules.push_back(std::move(m));
  }
  p.rom_size = chip_size(rom);
  p.ram_size = chip_size(ram);
  return p;
}

// ---- qaven -----------------------------------------------------------------

std::string bench_description(const bench_program &p, bench_style style) {
  std::string text =
      "cpu {\n"
      "  amode far { attr Y1; map src = 0 size = 0x100000000 dst = 0 space = lin; }\n"
      "  space lin { map src = 0 size = 0x100000000 dst = 0 bus = b; }\n"
      "}\n"
      "memory {\n"
      "  chips rom size = " + hex(p.rom_size) + " attr = r;\n"
      "  chips ram size = " + hex(p.ram_size) + " attr = w;\n"
      "  bus b { mem addr = " + hex(BENCH_ROM_BASE) + " chips = rom; mem addr = " + hex(BENCH_RAM_BASE) +
      " chips = ram; }\n"
      "}\n"
      "software { layout { space lin {\n"
      "  block rom { cluster code { amode far {\n";
  add_statements(text, p, style, bench_kind::code);
  text +=
      "        copy;\n"
      "        table;\n"
      "  } } }\n"
      "  block ram { cluster data { amode far {\n";
  add_statements(text, p, style, bench_kind::data);
  add_statements(text, p, style, bench_kind::bss);
  return text + "  } } }\n} } }\n";
}

// Sections 1..n in model order; publics 1..n, one per section, valued R<i>,
// and the start label at section 1; external 1 the copy-table label. Code goes out as one LR record per
// section: its plain words as bytes, its references as four-byte values.
std::vector<uint8_t> bench_module_bytes(const bench_module &m) {
  static const char *const letters[] = {"RX", "WI", "WB"};
  mw_module w;
  w.name = m.name + ".out";
  w.externals = {{.name = BENCH_COPY_TABLE_LABEL}};
  for (size_t i = 0; i < m.sections.size(); i++) {
    const bench_section &s = m.sections[i];
    const u64 index = i + 1;
    mw_section out{.name = s.name, .letters = letters[static_cast<int>(s.kind)], .align = s.align, .size = s.size};
    w.publics.push_back({.name = s.label, .value = {mw_var('R', index)}});
    if (s.kind == bench_kind::data) out.bytes = s.bytes;
    w.sections.push_back(std::move(out));
    if (s.kind != bench_kind::code) continue;
    std::vector<mw_expr> items;
    for (size_t word = 0; word < s.refs.size(); word++) {
      int32_t ref = s.refs[word];
      if (ref == -1)
        items.push_back(mw_lr_bytes({s.bytes.begin() + 4 * word, s.bytes.begin() + 4 * word + 4}));
      else
        items.push_back(mw_lr_value({ref == -2 ? mw_var('X', 1) : mw_var('I', ref + 1)}));
    }
    w.data.push_back(mw_sb(index));
    w.data.push_back(mw_lr(std::move(items)));
  }
  w.publics.push_back({.name = BENCH_START_LABEL, .value = {mw_var('R', 1)}});
  return mw_write(w);
}

// ---- GNU ld ----------------------------------------------------------------

// Code and the copy-table label in rom; initialised data in ram with its
// load copy in rom; blank data in ram.
std::string bench_linker_script(const bench_program &p, bench_style style) {
  std::string text = "MEMORY {\n  rom (rx) : ORIGIN = " + hex(BENCH_ROM_BASE) + ", LENGTH = " + hex(p.rom_size) +
                     "\n  ram (rw) : ORIGIN = " + hex(BENCH_RAM_BASE) + ", LENGTH = " + hex(p.ram_size) +
                     "\n}\nENTRY(m0_0)\nSECTIONS {\n  .text : {\n";
  add_inputs(text, p, style, bench_kind::code);
  text += "  } > rom\n  .data : {\n";
  add_inputs(text, p, style, bench_kind::data);
  text += "  } > ram AT > rom\n  .bss (NOLOAD) : {\n";
  add_inputs(text, p, style, bench_kind::bss);
  text += "  } > ram\n  " + std::string(BENCH_COPY_TABLE_LABEL) + " = LOADADDR(.data) + SIZEOF(.data);\n}\n";
  return text;
}

std::string bench_assembler_source(const bench_module &m) {
  static const char *const flags[] = {"\"ax\",@progbits", "\"aw\",@progbits", "\"aw\",@nobits"};
  std::string text;
  for (const bench_section &s : m.sections) {
    text += "\t.section " + s.name + "," + flags[static_cast<int>(s.kind)] + "\n\t.balign " +
            std::to_string(s.align) + "\n\t.globl " + s.label + "\n" + s.label + ":\n";
    if (s.kind == bench_kind::bss) {
      text += "\t.zero " + std::to_string(s.size) + "\n";
      continue;
    }
    for (uint32_t word = 0; word < s.size / 4; word++) {
      int32_t ref = s.kind == bench_kind::code ? s.refs[word] : -1;
      if (ref == -2)
        text += std::string("\t.long ") + BENCH_COPY_TABLE_LABEL + "\n";
      else if (ref >= 0)
        text += "\t.long " + m.sections[ref].label + "\n";
      else
        text += "\t.byte " + std::to_string(s.bytes[4 * word]) + "," + std::to_string(s.bytes[4 * word + 1]) + "," +
                std::to_string(s.bytes[4 * word + 2]) + "," + std::to_string(s.bytes[4 * word + 3]) + "\n";
    }
  }
  return text;
}

// ---- Files -----------------------------------------------------------------

int bench_write_inputs(const bench_program &p, const std::string &dir) {
  for (const bench_module &m : p.modules) {
    std::vector<uint8_t> bytes = bench_module_bytes(m);
    if (write_text(dir + "/" + m.name + ".out", std::string(bytes.begin(), bytes.end())) != 0 ||
        write_text(dir + "/" + m.name + ".s", bench_assembler_source(m)) != 0)
      return -1;
  }
  return 0;
}

const char *bench_style_name(bench_style style) {
  return style == bench_style::wildcard ? "wildcard" : "per-section";
}

int bench_write_descriptions(const bench_program &p, bench_style style, const std::string &dir) {
  const std::string stem = dir + "/" + bench_style_name(style);
  return write_text(stem + ".dsc", bench_description(p, style)) == 0 &&
                 write_text(stem + ".ld", bench_linker_script(p, style)) == 0
             ? 0
             : -1;
}
