#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace simd {

/// SSE2: sixteen bytes at a time. A mask is 0xFF in each matching byte.
struct Sse2 {
  using Bytes = __m128i;
  static constexpr std::size_t kSize = 16;
  static constexpr std::string_view kName = "sse2";

  static Bytes load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static void store(char* at, Bytes bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
  }

  static Bytes equal(Bytes bytes, char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); }

  /// Marks tab, LF, VT, FF, CR and space.
  static Bytes spaces(Bytes bytes) {
    // Adding 0x80 - '\t' moves '\t'..'\r' to the five smallest signed bytes,
    // and every other byte above them.
    const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '\t')));
    const __m128i control = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-0x80 + 5)));
    return _mm_or_si128(control, equal(bytes, ' '));
  }

  static Bytes either(Bytes a, Bytes b) { return _mm_or_si128(a, b); }

  /// Bit i set when byte i is marked.
  static std::uint64_t bits(Bytes mask) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(mask));
  }

  /// Adds one to each marked byte: subtracting the all-ones of a mark.
  static Bytes plusOneWhere(Bytes bytes, Bytes mask) { return _mm_sub_epi8(bytes, mask); }

  // A running check for NUL and 0x1A bytes over many loads: the smallest of
  // each byte and the byte XOR 0x1A, which is 0 once either has been seen.
  static Bytes noSpecialByte() { return _mm_set1_epi8(-1); }
  static Bytes noteSpecialBytes(Bytes seen, Bytes bytes) {
    return _mm_min_epu8(seen, _mm_min_epu8(bytes, _mm_xor_si128(bytes, _mm_set1_epi8('\x1a'))));
  }
  static bool sawSpecialByte(Bytes seen) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128())) != 0;
  }
};

}  // namespace simd
