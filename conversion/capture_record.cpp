#include "conversion/capture_record.h"

#include <bit>
#include <cstdint>

#include "conversion/simd/space_scan.h"

int CaptureRecord::parseByScanners(std::string_view text) {
  const char* cursor = text.data();
  const char* const end = cursor + text.size();
  skipSpace(cursor, end);
  if (cursor < end && *cursor == ';') return -1;
  cursor = text.data();
  number = nextWord(cursor, end);
  inPoint = nextWord(cursor, end);
  outPoint = nextWord(cursor, end);
  extra = nextWord(cursor, end);
  clipPath = restOfLine(cursor, end);
  return 0;
}

namespace {

// Sets the bounds of the first four words and the start of the fifth from the
// bits of word starts and ends, each bound the count that `lowestBit` gives.
// Returns the start bits left after the fourth word.
template <class LowestBit>
std::uint64_t takeBounds(std::uint64_t starts, std::uint64_t ends, std::size_t (&bounds)[9],
                         LowestBit lowestBit) {
  for (std::size_t word = 0; word < 8; word += 2) {
    bounds[word] = lowestBit(starts);
    bounds[word + 1] = lowestBit(ends);
    starts &= starts - 1;
    ends &= ends - 1;
  }
  bounds[8] = lowestBit(starts);
  return starts;
}

}  // namespace

// The scanners' rule, read off the whitespace bits of the first 64 bytes: in
// most lines the four words lie there, and the bits give every word boundary
// with a few bit operations instead of a loop (and a mispredicted branch) per
// word. Bytes past the text's end may be anything: they can only move bounds
// that lie at or past the end, and every such bound is cut back to the end.
int CaptureRecord::parseCaptureLine(std::string_view text) {
  constexpr std::size_t kWindow = kReadAhead;
  const std::size_t size = text.size();
  const std::uint64_t space = spaceBits64(text.data());
  // A word starts where a space (or the line's start) comes before a byte
  // that is none, and ends at the first space after it; starts and ends take
  // turns.
  const std::uint64_t starts = ~space & ((space << 1) | 1);
  const std::uint64_t ends = space & (~space << 1);
  std::size_t bounds[9];
  // Mostly the clip path starts inside the window, after four words that all
  // end inside it, so every bit looked for is there and its count needs no
  // test for none (the top bit added stands in for it). Else a missing bound
  // counts as the window's end.
  const auto present = [](std::uint64_t bits) {
    return static_cast<std::size_t>(std::countr_zero(bits | (std::uint64_t{1} << 63)));
  };
  if (takeBounds(starts, ends, bounds, present) == 0) {
    takeBounds(starts, ends, bounds,
               [](std::uint64_t bits) { return static_cast<std::size_t>(std::countr_zero(bits)); });
  }
  if (bounds[0] < size && text[bounds[0]] == ';') return -1;
  // The last bound at the window's edge: the line may go on with more of it.
  if (bounds[8] == kWindow && size > kWindow) return parseByScanners(text);
  // Bounds past the text's end (only a short line has them) are cut back.
  if (size < kWindow) {
    for (std::size_t& bound : bounds) bound = bound < size ? bound : size;
  }
  const char* const data = text.data();
  number = std::string_view(data + bounds[0], bounds[1] - bounds[0]);
  inPoint = std::string_view(data + bounds[2], bounds[3] - bounds[2]);
  outPoint = std::string_view(data + bounds[4], bounds[5] - bounds[4]);
  extra = std::string_view(data + bounds[6], bounds[7] - bounds[6]);
  clipPath = std::string_view(data + bounds[8], size - bounds[8]);
  return 0;
}
