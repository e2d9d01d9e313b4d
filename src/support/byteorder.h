#pragma once
// Eight bytes in big-endian order read as one 64-bit word and written back,
// each in one load or store.
#include <bit>
#include <cstdint>
#include <cstring>

inline std::uint64_t byteorder_load_be64(const std::uint8_t *bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

inline void byteorder_store_be64(std::uint8_t *bytes, std::uint64_t v) {
  if (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(bytes, &v, sizeof v);
}
