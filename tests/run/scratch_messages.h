#pragma once
// A fresh run whose messages go to a scratch stream, read back by printed().

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/run_reset.h"
#include "run/run_exit.h"

namespace runtest {

// The program name is "qaven"; the reset closes the stream.
class ScratchMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    run_reset();
    stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    run_exit_set_streams(stream, stdout);
    run_exit_set_prog_name("qaven");
  }
  void TearDown() override { run_reset(); }
  // Everything printed so far.
  std::string printed() {
    std::fflush(stream);
    std::string text;
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  FILE *stream = nullptr;
};

}  // namespace runtest
