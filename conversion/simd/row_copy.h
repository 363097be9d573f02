#pragma once

#include <cstddef>

#include "conversion/simd/simd.h"

// Copies of a row's pieces, a whole vector at a time.

/// How far the copies may read past their source and write past their
/// target: their bytes there are garbage that the caller overwrites or never
/// uses.
constexpr std::size_t kCopyOverrun = 32;

/// Copies `size` bytes from `from` to `to`. The first 32 bytes are always
/// copied, without a test: most pieces of a row are shorter, and a loop whose
/// count varies from row to row would be mispredicted on most of them.
inline void copyInBlocks(char* to, const char* from, std::size_t size) {
  using T = simd::Native;
  for (std::size_t at = 0; at < 32; at += T::kSize) T::store(to + at, T::load(from + at));
  for (std::size_t at = 32; at < size; at += T::kSize) T::store(to + at, T::load(from + at));
}

/// Copies `size` bytes from `from` to `to`, each ':' turned into ';'.
inline void copyReplacingColonsInBlocks(char* to, const char* from, std::size_t size) {
  using T = simd::Native;
  // ';' is ':' + 1.
  const auto replace = [](T::Bytes bytes) { return T::plusOneWhere(bytes, T::equal(bytes, ':')); };
  T::store(to, replace(T::load(from)));
  for (std::size_t at = T::kSize; at < size; at += T::kSize) {
    T::store(to + at, replace(T::load(from + at)));
  }
}
