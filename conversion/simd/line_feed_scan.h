#pragma once

#include <cstddef>
#include <cstdint>

/// The reader's block pass, written once for every target (simd.h): for each
/// of the `words` runs of 64 bytes at `at`, sets word i of `lineFeeds` to the
/// LF bits of run i (bit j for its byte j). Returns true when any of the bytes
/// is a NUL or 0x1A: the same pass tells whether a block needs a closer look
/// for either.
template <class Target>
bool markLineFeedsWith(const char* at, std::size_t words, std::uint64_t* lineFeeds) {
  using Bytes = typename Target::Bytes;
  Bytes seen = Target::noSpecialByte();
  for (std::size_t word = 0; word < words; ++word, at += 64) {
    std::uint64_t bits = 0;
    for (std::size_t part = 0; part < 64; part += Target::kSize) {
      const Bytes bytes = Target::load(at + part);
      bits |= Target::bits(Target::equal(bytes, '\n')) << part;
      seen = Target::noteSpecialBytes(seen, bytes);
    }
    lineFeeds[word] = bits;
  }
  return Target::sawSpecialByte(seen);
}
