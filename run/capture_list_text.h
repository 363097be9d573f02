#pragma once

#include <optional>
#include <string>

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

  /// Why a list with a mark cannot be converted: it could not be read whole,
  /// its text is not exactly its mark's encoding, or the system's text
  /// cannot hold it (the platform's reason); null when it can.
  const char* failure() const { return failure_; }

  ByteSource& source() { return converted_ ? static_cast<ByteSource&>(*converted_) : file_; }

 private:
  PeekingSource file_;
  std::optional<StringSource> converted_;
  const char* failure_ = nullptr;
  // The platform's reason, when the failure is one.
  std::string platformReason_;
};
