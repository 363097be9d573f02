#pragma once

#include <cstddef>
#include <string_view>

// The word scanners of a capture list line's text [cursor, end). Each moves
// the cursor forward in place and never past `end`.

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

/// One capture list line split into its five fields, as views into the line's
/// text: the reader keeps a line until the next one is read, so one record
/// serves every line without a copy. Fields the line does not reach are empty.
struct CaptureRecord {
  std::string_view number;  // the first word; no column shows its value
  std::string_view inPoint;
  std::string_view outPoint;
  std::string_view extra;
  std::string_view clipPath;

  /// How many bytes from the start of a line's text parseCaptureLine reads,
  /// whatever the text's length: the reader's lines are followed by that much.
  static constexpr std::size_t kReadAhead = 64;

  /// Fills the record from a line's text as TextReader::readLineText gives it
  /// (no line end, no NUL), followed by readable bytes up to kReadAhead from
  /// its start. Returns 0 for a clip line, with every field set, and -1 for a
  /// comment line (first non-whitespace byte ';'), leaving the record as it
  /// was. No line is rejected.
  int parseCaptureLine(std::string_view text);

  /// The same rule by the word scanners above alone, for any text and
  /// without reading past it: what parseCaptureLine falls back on when the
  /// words reach past its first 64 bytes.
  int parseByScanners(std::string_view text);
};
