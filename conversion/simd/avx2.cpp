// The AVX2 build of the reader's block pass, and the processor check that
// allows it.

#include <cstddef>
#include <cstdint>

#include "conversion/simd/line_feed_marker.h"
#include "conversion/simd/simd.h"

#if CAP2BATCH_HAS_AVX2_TARGET
#include <immintrin.h>

CAP2BATCH_AVX2_REGION_BEGIN
#include "conversion/simd/avx2.h"
#include "conversion/simd/line_feed_scan.h"

namespace {

bool markLineFeedsWithAvx2(const char* at, std::size_t words, std::uint64_t* lineFeeds) {
  return markLineFeedsWith<simd::Avx2>(at, words, lineFeeds);
}

}  // namespace
CAP2BATCH_AVX2_REGION_END

const LineFeedMarker markLineFeedsAvx2 = markLineFeedsWithAvx2;

bool canMarkWithAvx2() { return __builtin_cpu_supports("avx2"); }
#else
const LineFeedMarker markLineFeedsAvx2 = nullptr;

bool canMarkWithAvx2() { return false; }
#endif
