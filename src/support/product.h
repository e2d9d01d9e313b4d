#pragma once
// The product's build settings: the texts that the banner and the writers of
// the output (the tool text of a module, an S-record header) print.

inline constexpr char product_name[] = "TriCore locator";
inline constexpr char version_text[] = "?.?";    // at most 8 characters
inline constexpr char revision_text[] = "0";     // at most 8 characters
inline constexpr char build_text[] = "067";
