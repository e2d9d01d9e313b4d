#pragma once
// End-to-end runs of qaven on modules made by the test-side module writer,
// in a scratch directory of their own.

#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "fixtures/boards.h"
#include "modwriter/modwriter.h"

namespace e2e {

using strings = std::vector<std::string>;

// The start label a run looks for without a load module of the description
// naming another ("__START", the TriCore set-up's), as a public of value.
inline mw_public start_label(mw_expr value) { return {.name = "__START", .value = std::move(value)}; }

// A module of the given sections, with the start label at its first section
// (at 0 without sections).
inline mw_module module_of(std::vector<mw_section> sections, const std::string &name = "m") {
  mw_module m;
  m.name = name;
  m.sections = std::move(sections);
  m.publics = {start_label(m.sections.empty() ? mw_expr{mw_num(0)} : mw_expr{mw_var('L', 1)})};
  return m;
}

struct e2e_run {
  scratch_dir dir;
  run_result result;
  strings messages;     // message_lines of standard output

  void write(const std::string &name, const std::string &text) const { write_file(dir.at(name), text); }
  void write_module(const std::string &name, const mw_module &m) const {
    std::vector<u8> bytes = mw_write(m);
    write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Runs qaven with args in the directory (the banner silenced).
  void run(const strings &args, const strings &env = {}) {
    run_spec spec;
    spec.args = args;
    spec.env = {"COPYRIGHT=KORVANE"};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    result = e2e::run(spec, dir.path);
    messages = message_lines(result.out);
  }
};

// The files of a run that stops for a section that does not fit: t.dsc
// puts the writable sections in cluster data of ram (64K), where m.out's
// "big" (0x20000) cannot go and "small" (0x10) can.
inline void write_does_not_fit(const e2e_run &r) {
  r.write("t.dsc", boards::rom_and_ram_of_64k("  layout { space lin { block ram { cluster data {\n"
                                "    amode far { section selection = w; } } } } }\n"));
  r.write_module("m.out", module_of({{.name = "big", .letters = "W", .size = 0x20000},
                                     {.name = "small", .letters = "W", .size = 0x10}},
                                    "m.out"));
}

}  // namespace e2e
