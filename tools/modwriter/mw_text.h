#pragma once
// The text description of one module that qmodw reads: one statement a line.

#include <cstddef>
#include <optional>
#include <string>

#include "modwriter/modwriter.h"

struct mw_text {
  mw_module module{};
  std::optional<size_t> cut{};// write only this many bytes
};

// The statements, as the usage text lists them.
extern const char *const mw_text_usage;

// Reads a description into *out: "" on success, else "line N: what".
std::string mw_text_read(const std::string &text, mw_text *out);
