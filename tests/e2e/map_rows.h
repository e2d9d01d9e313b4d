#pragma once
// Where a run placed its sections, read back from its files: the section
// rows of the map file (each table of the map per cluster and of the map per
// load module, row by row; a name too long for its field has its values on
// the next line), and the sections of an IEEE 695 output.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_run.h"
#include "output/ieee_decode.h"

namespace e2e {

struct map_section_row {
  std::string table;  // "cluster <name>" or "load module <name>"
  std::string name;
  uint64_t address = 0, size = 0;  // the first two value columns
  bool not_located = false;        // "<==ERROR" in the row
};

inline std::vector<std::string> map_words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

inline std::vector<map_section_row> map_section_rows(const std::string &map) {
  std::vector<map_section_row> rows;
  std::istringstream in(map);
  std::string table, line, pending;  // pending: a name whose values follow
  bool in_rows = false;
  while (std::getline(in, line)) {
    if (line.rfind("Cluster: ", 0) == 0) {
      table = "cluster " + line.substr(9);
    } else if (line.rfind("Load module ", 0) == 0) {
      table = "load module " + line.substr(12, line.size() - 13);
    } else if (line.rfind("Section", 0) == 0 && !table.empty()) {
      in_rows = true;
    } else if (in_rows && line.find_first_not_of(' ') == std::string::npos) {
      in_rows = false;
      table.clear();
    } else if (in_rows) {
      size_t tab = line.find('\t');
      if (pending.empty() && tab == std::string::npos) {
        pending = line;
        continue;
      }
      map_section_row r{table, pending.empty() ? map_words(line.substr(0, tab))[0] : pending};
      std::vector<std::string> values = map_words(pending.empty() ? line.substr(tab + 1) : line);
      pending.clear();
      for (const std::string &v : values) r.not_located |= v == "<==ERROR";
      if (values.size() >= 2) {
        r.address = std::stoull(values[0], nullptr, 16);
        r.size = std::stoull(values[1], nullptr, 16);
      }
      rows.push_back(r);
    }
  }
  return rows;
}

// The rows of the map per cluster as lines "name address size" (hexadecimal,
// without 0x) or "name not located", each table's rows after a line
// "cluster <name>".
inline std::string map_cluster_lines(const std::string &map) {
  std::string out, table;
  for (const map_section_row &r : map_section_rows(map)) {
    if (r.table.rfind("cluster ", 0) != 0) continue;
    if (r.table != table) out += r.table + "\n";
    table = r.table;
    std::ostringstream line;
    line << r.name << std::hex;
    if (r.not_located)
      line << " not located";
    else
      line << " " << r.address << " " << r.size;
    out += line.str() + "\n";
  }
  return out;
}

// The output's sections that have an address and a size, as "name address size" lines.
inline std::string output_sections(const std::string &bytes) {
  i695::module m = i695::decode(i695::bytes_of(bytes));
  std::ostringstream out;
  out << std::hex;
  for (const auto &[index, sec] : m.sections)
    if (sec.has_l && sec.has_s) out << sec.name << " " << sec.l << " " << sec.s << "\n";
  return out.str();
}

// The checks of a run with -M: its messages, the map's cluster rows, its
// exit status, and, when it succeeded (after an error the run ends before
// the output exists), the sections of its output.
inline void expect_placed(const e2e_run &r, const strings &messages, const std::string &placement,
                          const std::string &used, int exit_code) {
  EXPECT_EQ(r.messages, messages);
  EXPECT_EQ(map_cluster_lines(read_file(r.dir.at("a.map"))), placement);
  EXPECT_EQ(r.result.exit_code, exit_code);
  EXPECT_EQ(file_exists(r.dir.at("a.abs")), exit_code == 0);
  if (exit_code == 0) {
    EXPECT_EQ(output_sections(read_file(r.dir.at("a.abs"))), used);
  }
}

}  // namespace e2e
