#pragma once

#include <cstddef>
#include <cstdint>

/// Marks the line feeds of a block, as markLineFeedsWith (line_feed_scan.h)
/// describes.
using LineFeedMarker = bool (*)(const char* at, std::size_t words, std::uint64_t* lineFeeds);

/// The marker of the build's own target, which runs on every processor the
/// program runs on.
bool markLineFeeds(const char* at, std::size_t words, std::uint64_t* lineFeeds);

/// The same with AVX2; null where the build has no such version.
extern const LineFeedMarker markLineFeedsAvx2;

/// True when the build has markLineFeedsAvx2 and this processor (and its
/// operating system) can run it.
bool canMarkWithAvx2();

/// The fastest marker this processor runs, chosen once.
LineFeedMarker fastestLineFeedMarker();
