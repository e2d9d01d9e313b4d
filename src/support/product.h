#pragma once
// The product's build settings: the texts that the banner and the writers of
// the output (the tool text of a module, an S-record header) print.

#include "support/product_version.h"

inline constexpr char product_name[] = "TriCore locator";
inline constexpr char build_text[] = "067";
