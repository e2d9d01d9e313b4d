// The description reader's message table.
#include "description/qor_report.h"

#include <gtest/gtest.h>

#include "support/pfmt.h"

namespace {

// A row the checker does not know could not be raised by any call.
TEST(QorMsgTable, EveryRowIsACheckedFormat) {
  for (int i = 0; i < QOR_MSG_ROWS; i++) {
    if (!qor_msg_table[i].text) continue;   // a row that nothing raises
    EXPECT_TRUE(pfmt_parse(qor_msg_table[i].text).valid) << "row " << i << ": " << qor_msg_table[i].text;
  }
}

}  // namespace
