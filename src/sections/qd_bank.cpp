/*
 * The bank table. A bank would carry a template module and a label prefix;
 * this system makes no bank, so the table is empty, the two pass steps have
 * nothing to read or expand, and no label belongs to a bank.
 */
#include "sections/qd_bank.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct bank_rec {
  std::string label_prefix;   // linker labels of the bank begin with it
};

}  // namespace

static const std::vector<bank_rec> bank_table;  // by bank number; never filled

void bank_read_templates() {}

void bank_expand_stubs() {}

int bank_index_of_label(const char *label) {
  if (!label) return -1;
  for (size_t i = 0; i < bank_table.size(); i++) {
    const std::string &prefix = bank_table[i].label_prefix;
    if (!prefix.empty() && std::strncmp(label, prefix.c_str(), prefix.size()) == 0) return static_cast<int>(i);
  }
  return -1;
}
