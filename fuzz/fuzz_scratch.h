#pragma once
// Shared by the fuzz targets: a scratch folder that a target works in, made
// once per process, with standard output (the run's messages and -E text)
// sent nowhere.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_scratch {

inline void write_file(const char *name, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(name, "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

inline void write_text(const char *name, const char *text) {
  write_file(name, reinterpret_cast<const uint8_t *>(text), std::char_traits<char>::length(text));
}

// A fresh folder becomes the working directory; its path is returned.
inline std::string enter() {
  char tmpl[] = "/tmp/qaven_fuzz_XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return tmpl;
}

}  // namespace fuzz_scratch
