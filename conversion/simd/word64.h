#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace simd {

/// The portable target: eight bytes at a time in a 64-bit word. A mask marks
/// the high bit of each matching byte, exactly (no carry crosses from one byte
/// into the next).
struct Word64 {
  using Bytes = std::uint64_t;
  static constexpr std::size_t kSize = 8;
  static constexpr std::string_view kName = "word64";

  static Bytes load(const char* at) {
    Bytes bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
  }

  static void store(char* at, Bytes bytes) { std::memcpy(at, &bytes, sizeof bytes); }

  static Bytes equal(Bytes bytes, char byte) {
    const Bytes x = bytes ^ (kOnes * static_cast<unsigned char>(byte));
    return ~(((x & kLow) + kLow) | x) & kHigh;
  }

  /// Marks tab, LF, VT, FF, CR and space.
  static Bytes spaces(Bytes bytes) {
    // '\t'..'\r': at least '\t' and not above '\r', among bytes below 0x80.
    const Bytes seven = bytes & kLow;
    const Bytes atLeastTab = seven + kOnes * (0x80u - '\t');
    const Bytes aboveCr = seven + kOnes * (0x7Fu - '\r');
    return equal(bytes, ' ') | (atLeastTab & ~aboveCr & ~bytes & kHigh);
  }

  static Bytes either(Bytes a, Bytes b) { return a | b; }

  /// Bit i set when byte i (in memory order) is marked.
  static std::uint64_t bits(Bytes mask) {
    // Gathers the eight high bits into the top byte; each lands on its own bit.
    if constexpr (std::endian::native == std::endian::little) {
      return ((mask >> 7) * 0x0102040810204080ull) >> 56;
    } else {
      return ((mask >> 7) * 0x8040201008040201ull) >> 56;
    }
  }

  /// Adds one to each marked byte: a marked byte has no carry to pass on.
  static Bytes plusOneWhere(Bytes bytes, Bytes mask) { return bytes + (mask >> 7); }

  // A running check for NUL and 0x1A bytes over many loads.
  static Bytes noSpecialByte() { return 0; }
  static Bytes noteSpecialBytes(Bytes seen, Bytes bytes) {
    return seen | equal(bytes, '\0') | equal(bytes, '\x1a');
  }
  static bool sawSpecialByte(Bytes seen) { return seen != 0; }

 private:
  static constexpr Bytes kOnes = 0x0101010101010101ull;
  static constexpr Bytes kHigh = 0x8080808080808080ull;
  static constexpr Bytes kLow = 0x7F7F7F7F7F7F7F7Full;
};

}  // namespace simd
