// The bank table stays empty: no label belongs to a bank, and the two pass
// steps change nothing.
//   bank-1.*

#include <gtest/gtest.h>

#include "sections/qd_bank.h"

namespace {

TEST(BankTable, NoLabelBelongsToABank) {
  bank_read_templates();
  bank_expand_stubs();
  const char *labels[] = {"_qd_bs", "_qd_", "", "bank0_x", "_qd_b_code", "x"};
  for (const char *label : labels) EXPECT_EQ(bank_index_of_label(label), -1) << "bank-1.1 " << label;
  EXPECT_EQ(bank_index_of_label(nullptr), -1) << "bank-1.2";
}

}  // namespace
