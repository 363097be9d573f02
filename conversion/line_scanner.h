#pragma once

#include <string_view>

// Scanners over a capture list line's text [cursor, end). Each moves the
// cursor forward in place and never past `end`.

/// The six whitespace bytes of the classic locale: tab, LF, VT, FF, CR, space.
/// No byte from 0x80 up is whitespace, whatever the code page.
constexpr bool isLineSpace(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

/// Moves over whitespace.
inline void skipSpace(const char*& cursor, const char* end) {
  while (cursor < end && isLineSpace(*cursor)) ++cursor;
}

/// Moves over bytes that are not whitespace.
inline void skipWord(const char*& cursor, const char* end) {
  while (cursor < end && !isLineSpace(*cursor)) ++cursor;
}

/// Skips whitespace, then returns the word that follows (empty at the end).
inline std::string_view nextWord(const char*& cursor, const char* end) {
  skipSpace(cursor, end);
  const char* const start = cursor;
  skipWord(cursor, end);
  return std::string_view(start, static_cast<std::size_t>(cursor - start));
}

/// Skips whitespace, then returns every byte up to the LF or the end, and
/// leaves the cursor there.
inline std::string_view restOfLine(const char*& cursor, const char* end) {
  skipSpace(cursor, end);
  const char* const start = cursor;
  while (cursor < end && *cursor != '\n') ++cursor;
  return std::string_view(start, static_cast<std::size_t>(cursor - start));
}
