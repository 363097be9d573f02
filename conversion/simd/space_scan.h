#pragma once

#include <cstdint>

#include "conversion/simd/simd.h"

/// Bit i set when byte i of the 64 at `at` is whitespace: tab, LF, VT, FF, CR
/// or space.
inline std::uint64_t spaceBits64(const char* at) {
  using T = simd::Native;
  std::uint64_t bits = 0;
  for (std::size_t part = 0; part < 64; part += T::kSize) {
    bits |= T::bits(T::spaces(T::load(at + part))) << part;
  }
  return bits;
}
