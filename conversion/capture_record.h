#pragma once

#include <cstddef>
#include <string_view>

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

  /// The same rule by the scanners of line_scanner.h alone, for any text and
  /// without reading past it: what parseCaptureLine falls back on when the
  /// words reach past its first 64 bytes.
  int parseByScanners(std::string_view text);
};
