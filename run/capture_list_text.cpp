#include "run/capture_list_text.h"

#include <string>
#include <utility>

#include "conversion/unicode_text.h"

namespace {

// The first read of a list asks for this much, so that an archive's small
// lists are each read whole by one read, and their end by a second.
constexpr std::size_t kFirstRead = 64 * 1024;

// What is left of `source` to read; nothing after a read error.
std::optional<std::string> readToEnd(ByteSource& source) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string bytes;
  for (;;) {
    const std::size_t have = bytes.size();
    bytes.resize(have + kPiece);
    const std::size_t got = source.read(bytes.data() + have, kPiece);
    bytes.resize(have + got);
    if (got == 0) break;
  }
  if (source.failed()) return std::nullopt;
  return bytes;
}

}  // namespace

CaptureListText::CaptureListText(ReadableFile& file, Platform& platform)
    : file_(file, kLongestByteOrderMark, kFirstRead) {
  const ByteOrderMark mark = byteOrderMarkOf(file_.firstBytes());
  if (mark.encoding == TextEncoding::systemText) return;
  const std::optional<std::string> bytes = readToEnd(file_);
  if (!bytes) {
    failure_ = "not all of it could be read";
    return;
  }
  const std::optional<std::u16string> text =
      decodeToUtf16(mark.encoding, std::string_view(*bytes).substr(mark.size));
  if (!text) {
    failure_ = "its text is not what its byte-order mark says";
    return;
  }
  Refusable<std::string> systemText = platform.systemText(*text);
  if (!systemText) {
    // A character the system's text cannot hold, or a system's text that
    // cannot be made at all: the platform knows which.
    platformReason_ = systemText.refusal().reason;
    failure_ = platformReason_.c_str();
    return;
  }
  converted_.emplace(std::move(*systemText));
}
