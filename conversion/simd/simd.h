#pragma once

// The one place that asks which instruction sets the compiler targets.
//
// The per-line scans use SSE2 wherever the build may assume it (x86-64, and
// its Windows builds), and 64-bit words everywhere else, 32-bit x86 without
// -msse2 included. The test build that defines CAP2BATCH_PORTABLE_SCAN takes
// the words too, so that both stay tested. AVX2 is never assumed: the block
// pass of the reader alone has an AVX2 version, chosen at run time after a
// processor check (line_feed_marker.cpp), and compiled only where SSE2 is
// the base and the compiler is GCC or Clang.

#if !defined(CAP2BATCH_PORTABLE_SCAN) && (defined(__SSE2__) || defined(_M_X64))
#include "conversion/simd/sse2.h"
namespace simd {
using Native = Sse2;
}
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CAP2BATCH_HAS_AVX2_TARGET 1
#endif
#else
#include "conversion/simd/word64.h"
namespace simd {
using Native = Word64;
}
#endif

#ifndef CAP2BATCH_HAS_AVX2_TARGET
#define CAP2BATCH_HAS_AVX2_TARGET 0
#endif

// Functions defined between these two compile for AVX2 whatever the rest of
// the build targets.
#if defined(__clang__)
#define CAP2BATCH_AVX2_REGION_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define CAP2BATCH_AVX2_REGION_END _Pragma("clang attribute pop")
#else
#define CAP2BATCH_AVX2_REGION_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define CAP2BATCH_AVX2_REGION_END _Pragma("GCC pop_options")
#endif
