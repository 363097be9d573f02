#include "conversion/simd/line_feed_marker.h"

#include "conversion/simd/line_feed_scan.h"
#include "conversion/simd/simd.h"

bool markLineFeeds(const char* at, std::size_t words, std::uint64_t* lineFeeds) {
  return markLineFeedsWith<simd::Native>(at, words, lineFeeds);
}

// The block pass touches every byte of the input, so it is the one scan worth
// a second version for processors with 32-byte vectors; the per-line scans
// stay the same on every processor.
LineFeedMarker fastestLineFeedMarker() {
  static const LineFeedMarker fastest = canMarkWithAvx2() ? markLineFeedsAvx2 : markLineFeeds;
  return fastest;
}
