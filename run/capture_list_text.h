#pragma once

#include <optional>

#include "conversion/byte_stream.h"
#include "run/platform.h"

/// A capture list's text as the conversion reads it. A list that starts with
/// a byte-order mark is read whole at once and converted into the system's
/// text, so that one the system's text cannot hold is known before anything
/// is moved aside or created; such lists are rare and small. Any other list
/// is read as it streams in, its bytes as they are.
class CaptureListText {
 public:
  // Kept out of the run's flattened conversion loop, which it would only
  // make longer.
  [[gnu::noinline]] CaptureListText(ReadableFile& file, Platform& platform);

  /// False when the list has a mark and could not be read whole, or its text
  /// is not exactly its mark's encoding, or holds a character the system's
  /// text cannot.
  bool convertible() const { return convertible_; }

  ByteSource& source() { return converted_ ? static_cast<ByteSource&>(*converted_) : file_; }

 private:
  PeekingSource file_;
  std::optional<StringSource> converted_;
  bool convertible_ = true;
};
