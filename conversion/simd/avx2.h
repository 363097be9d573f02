#pragma once

// Included only by avx2.cpp, inside its AVX2 region: every function here
// is compiled for AVX2 and runs only after the processor check.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace simd {

/// AVX2: thirty-two bytes at a time. A mask is 0xFF in each matching byte.
struct Avx2 {
  using Bytes = __m256i;
  static constexpr std::size_t kSize = 32;
  static constexpr std::string_view kName = "avx2";

  static Bytes load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }

  static Bytes equal(Bytes bytes, char byte) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte));
  }

  /// Bit i set when byte i is marked.
  static std::uint64_t bits(Bytes mask) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
  }

  // A running check for NUL and 0x1A bytes, as in Sse2.
  static Bytes noSpecialByte() { return _mm256_set1_epi8(-1); }
  static Bytes noteSpecialBytes(Bytes seen, Bytes bytes) {
    return _mm256_min_epu8(
        seen, _mm256_min_epu8(bytes, _mm256_xor_si256(bytes, _mm256_set1_epi8('\x1a'))));
  }
  static bool sawSpecialByte(Bytes seen) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(seen, _mm256_setzero_si256())) != 0;
  }
};

}  // namespace simd
