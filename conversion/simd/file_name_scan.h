#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "conversion/simd/simd.h"

// Where a path's file name lies, as far as single bytes tell, found by a
// scan back from the end of the path.

struct FileNameMarks {
  const char* separator = nullptr;  // the last '/' or '\', or null
  const char* dot = nullptr;        // the last '.' after it, or null
};

/// The separator and dot bits of `kWidth` (16 or 32) bytes, bit i for byte i.
struct FileNameBits {
  std::uint32_t separators = 0;
  std::uint32_t dots = 0;
};

template <std::size_t kWidth>
FileNameBits fileNameBits(const char* at) {
  using T = simd::Native;
  static_assert(kWidth <= 32 && kWidth % T::kSize == 0);
  FileNameBits bits;
  for (std::size_t part = 0; part < kWidth; part += T::kSize) {
    const T::Bytes bytes = T::load(at + part);
    const T::Bytes separators = T::either(T::equal(bytes, '/'), T::equal(bytes, '\\'));
    bits.separators |= static_cast<std::uint32_t>(T::bits(separators) << part);
    bits.dots |= static_cast<std::uint32_t>(T::bits(T::equal(bytes, '.')) << part);
  }
  return bits;
}

/// Takes into `marks` the bits of the bytes from `at` on, a scan back having
/// looked at the bytes after them; only the bits set in `fresh` are bytes not
/// looked at yet. True once the separator is found.
inline bool takeFileNameBits(FileNameMarks& marks, const char* at, FileNameBits bits,
                             std::uint32_t fresh) {
  const std::uint32_t separators = bits.separators & fresh;
  const std::uint32_t dots = bits.dots & fresh;
  if (separators != 0) {
    // The highest set bit is the last separator; a dot counts only above it,
    // and then the highest dot is the last one.
    const int last = 31 - std::countl_zero(separators);
    marks.separator = at + last;
    if (marks.dot == nullptr && (dots >> last) != 0) marks.dot = at + 31 - std::countl_zero(dots);
    return true;
  }
  if (marks.dot == nullptr && dots != 0) marks.dot = at + 31 - std::countl_zero(dots);
  return false;
}

/// Sets `marks` to the FileNameMarks of [begin, end) and returns true when
/// the path's last 32 bytes hold a separator, as in most paths; else returns
/// false, `marks` being of no use, and findFileNameMarks has to look further.
inline bool findFileNameMarksNearEnd(const char* begin, const char* end, FileNameMarks& marks) {
  if (end - begin < 32) return false;
  marks = FileNameMarks{};
  return takeFileNameBits(marks, end - 32, fileNameBits<32>(end - 32), ~0u);
}

/// The FileNameMarks of [begin, end), from one scan back from the end.
inline FileNameMarks findFileNameMarks(const char* begin, const char* end) {
  FileNameMarks marks;
  // Steps of `kWidth` bytes back from the end: most file names are shorter
  // than 32 bytes, so most paths take one step. The bytes before the last
  // whole step that were not seen yet are looked at in one more step from the
  // start.
  const auto scanBack = [&]<std::size_t kWidth>() {
    for (; end - begin >= static_cast<std::ptrdiff_t>(kWidth); end -= kWidth) {
      if (takeFileNameBits(marks, end - kWidth, fileNameBits<kWidth>(end - kWidth), ~0u)) return;
    }
    if (end > begin) {
      takeFileNameBits(marks, begin, fileNameBits<kWidth>(begin), ~0u >> (32 - (end - begin)));
    }
  };
  if (end - begin >= 32) {
    scanBack.operator()<32>();
  } else if (end - begin >= 16) {
    scanBack.operator()<16>();
  } else {
    while (end > begin) {
      --end;
      if (*end == '/' || *end == '\\') {
        marks.separator = end;
        break;
      }
      if (*end == '.' && marks.dot == nullptr) marks.dot = end;
    }
  }
  return marks;
}
