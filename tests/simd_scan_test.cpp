// The scans written over the per-target operations of simd/simd.h. This file
// is built twice: as is, where x86-64 takes the SSE2 target, and with
// CAP2BATCH_PORTABLE_SCAN, which takes the 64-bit words; the line-feed test
// runs every marker the processor can.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/capture_record.h"
#include "conversion/simd/file_name_scan.h"
#include "conversion/simd/line_feed_marker.h"
#include "conversion/simd/row_copy.h"
#include "conversion/simd/simd.h"
#include "conversion/simd/space_scan.h"

namespace {

// The build says which target it expects where it knows: the portable build
// the words, x86-64 SSE2.
#ifdef CAP2BATCH_EXPECTED_SCAN_TARGET
static_assert(simd::Native::kName == CAP2BATCH_EXPECTED_SCAN_TARGET);
#endif

std::uint64_t spaceBitsByBytes(const char* at) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    if (isLineSpace(at[i])) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

TEST(SimdScanTest, SpaceBitsMarkTheSixWhitespaceBytesInEveryPosition) {
  // Every byte value, at every position of the four 16-byte vectors, among
  // bytes that are whitespace and among bytes that are not.
  for (const char background : {'a', ' ', '\t', '\x80'}) {
    for (int value = 0; value < 256; ++value) {
      for (int at = 0; at < 64; ++at) {
        std::string window(64, background);
        window[static_cast<std::size_t>(at)] = static_cast<char>(value);
        ASSERT_EQ(spaceBitsByBytes(window.data()), spaceBits64(window.data()))
            << "byte " << value << " at " << at << " among " << int{background};
      }
    }
  }
}

// The last separator and the last dot after it, by plain searches.
FileNameMarks fileNameMarksByBytes(const char* begin, const char* end) {
  const std::string_view path(begin, static_cast<std::size_t>(end - begin));
  const std::size_t separator = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  FileNameMarks marks;
  if (separator != std::string_view::npos) marks.separator = begin + separator;
  if (dot != std::string_view::npos && (marks.separator == nullptr || dot > separator)) {
    marks.dot = begin + dot;
  }
  return marks;
}

TEST(SimdScanTest, FileNameMarksTellTheMarksFromTheirNeighbours) {
  // Marks and their neighbours in value, in every position of texts up to
  // three vectors long, alone and with an earlier dot.
  const char bytes[] = {'/', '\\', '.', '-', '0', '[', ']', '\xAE', '\xAF', '\xDC', '\0'};
  for (std::size_t size = 0; size <= 48; ++size) {
    for (const char byte : bytes) {
      for (std::size_t at = 0; at < size; ++at) {
        for (const bool earlier : {false, true}) {
          std::string text(size, 'n');
          if (earlier) text[at / 2] = '.';
          text[at] = byte;
          const char* const begin = text.data();
          const FileNameMarks expected = fileNameMarksByBytes(begin, begin + size);
          const FileNameMarks marks = findFileNameMarks(begin, begin + size);
          ASSERT_EQ(expected.separator, marks.separator)
              << size << " " << int{byte} << " at " << at;
          ASSERT_EQ(expected.dot, marks.dot) << size << " " << int{byte} << " at " << at;
        }
      }
    }
  }
}

TEST(SimdScanTest, LineFeedMarkersMarkEveryLineFeedAndNoticeNulAndEndOfText) {
  std::vector<std::pair<const char*, LineFeedMarker>> markers = {{"baseline", markLineFeeds}};
  if (canMarkWithAvx2()) {
    markers.emplace_back("AVX2", markLineFeedsAvx2);
  } else {
    std::cout << "This build or processor has no AVX2 marker: the baseline one alone is tested\n";
  }
  // One byte of each kind at every place of one to three words of text that
  // has LFs of its own, near both ends of each vector.
  const char kinds[] = {'\n', '\0', '\x1a', '\r', '\x1b', '\x0b', '\xff'};
  for (const auto& [name, mark] : markers) {
    for (std::size_t words = 1; words <= 3; ++words) {
      for (std::size_t at = 0; at < words * 64; ++at) {
        for (const char kind : kinds) {
          std::string bytes(words * 64, 'x');
          for (std::size_t i = 5; i < bytes.size(); i += 29) bytes[i] = '\n';
          bytes[at] = kind;
          std::vector<std::uint64_t> expected(words, 0);
          bool special = false;
          for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') expected[i / 64] |= std::uint64_t{1} << (i % 64);
            special = special || bytes[i] == '\0' || bytes[i] == '\x1a';
          }
          std::vector<std::uint64_t> marked(words + 1, 0x5555);
          EXPECT_EQ(special, mark(bytes.data(), words, marked.data()))
              << name << " " << words << " " << at << " " << int{kind};
          EXPECT_EQ(0x5555u, marked[words]) << name << ": wrote past its words";
          marked.pop_back();
          ASSERT_EQ(expected, marked) << name << " " << words << " " << at << " " << int{kind};
        }
      }
    }
  }
}

TEST(SimdScanTest, FileNameMarksAreTheLastSeparatorAndTheLastDotAfterIt) {
  // A separator and a dot in every pair of positions of paths up to three
  // steps of the scan long (its last step overlaps the ones before in most).
  for (std::size_t size = 0; size <= 100; ++size) {
    for (std::size_t separator = 0; separator <= size; ++separator) {
      for (std::size_t dot = 0; dot <= size; ++dot) {
        std::string path(size, 'n');
        if (dot < size) path[dot] = '.';
        if (separator < size) path[separator] = separator % 2 == 0 ? '/' : '\\';
        const char* const begin = path.data();
        const FileNameMarks expected = fileNameMarksByBytes(begin, begin + size);
        const FileNameMarks marks = findFileNameMarks(begin, begin + size);
        ASSERT_EQ(expected.separator, marks.separator) << size << " " << separator << " " << dot;
        ASSERT_EQ(expected.dot, marks.dot) << size << " " << separator << " " << dot;
      }
    }
  }
}

TEST(SimdScanTest, ColonsBecomeSemicolonsAndNothingElseChanges) {
  const char bytes[] = {':', ';', '9', '\xBA', '\xBB', '\0', '\n'};
  for (std::size_t size = 0; size <= 72; ++size) {
    for (const char byte : bytes) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string from(size + kCopyOverrun, ':');
        for (std::size_t i = 0; i < size; ++i) from[i] = static_cast<char>('a' + i % 26);
        from[at] = byte;
        std::string expected = from.substr(0, size);
        for (char& c : expected) c = c == ':' ? ';' : c;

        // The block copy may write garbage past the end, but only so far.
        std::string blocks(size + kCopyOverrun + 1, '#');
        copyReplacingColonsInBlocks(blocks.data(), from.data(), size);
        EXPECT_EQ(expected, blocks.substr(0, size)) << size << " " << at;
        EXPECT_EQ('#', blocks.back()) << size;

        std::string copied(size + kCopyOverrun + 1, '#');
        copyInBlocks(copied.data(), from.data(), size);
        EXPECT_EQ(from.substr(0, size), copied.substr(0, size)) << size;
        EXPECT_EQ('#', copied.back()) << size;
      }
    }
  }
}

}  // namespace
