// Any bytes as the start of a capture list, handed over in pieces of a size
// the first byte chooses, as the run reads one: the first bytes peeked come
// back in their place, and a list with a byte-order mark decodes exactly when
// it is well formed, into text that encodes back into its very bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/byte_stream.h"
#include "conversion/unicode_text.h"
#include "tests/fuzz/require.h"
#include "tests/memory_source.h"

namespace {

std::string readAll(ByteSource& source) {
  std::string bytes;
  char buffer[97];
  for (std::size_t got; (got = source.read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

void putUnit(std::string& to, char16_t unit, TextEncoding encoding) {
  const auto high = static_cast<char>(unit >> 8);
  const auto low = static_cast<char>(unit & 0xFF);
  to += encoding == TextEncoding::utf16BigEndian ? std::string{high, low} : std::string{low, high};
}

// `text` in `encoding` again, written from the rules of UTF-16 and UTF-8
// rather than from the decoder; nothing when a surrogate stands unpaired.
std::optional<std::string> encode(std::u16string_view text, TextEncoding encoding) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t codePoint = text[at];
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      if (codePoint > 0xDBFF || at + 1 == text.size() || text[at + 1] < 0xDC00 ||
          text[at + 1] > 0xDFFF) {
        return std::nullopt;
      }
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[at + 1] - 0xDC00);
      if (encoding != TextEncoding::utf8) putUnit(bytes, text[at], encoding);
      ++at;
    }
    if (encoding != TextEncoding::utf8) {
      putUnit(bytes, text[at], encoding);
    } else if (codePoint < 0x80) {
      bytes += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
      bytes += static_cast<char>(0xC0 | codePoint >> 6);
      bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
      bytes += static_cast<char>(0xE0 | codePoint >> 12);
      bytes += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | codePoint >> 18);
      bytes += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
  }
  return bytes;
}

// The UTF-16 units of `text`, an odd last byte left out.
std::u16string unitsOf(std::string_view text, TextEncoding encoding) {
  std::u16string units;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    const auto first = static_cast<unsigned char>(text[at]);
    const auto second = static_cast<unsigned char>(text[at + 1]);
    units += static_cast<char16_t>(encoding == TextEncoding::utf16BigEndian ? first << 8 | second
                                                                            : second << 8 | first);
  }
  return units;
}

// The text up to its end-of-text character, in its own encoding's units.
std::string_view beforeEndOfText(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::utf8) return text.substr(0, text.find('\x1A'));
  const std::string_view end = encoding == TextEncoding::utf16BigEndian
                                   ? std::string_view("\0\x1A", 2)
                                   : std::string_view("\x1A\0", 2);
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    if (text.substr(at, 2) == end) return text.substr(0, at);
  }
  return text;
}

// Whether `text` holds only whole, shortest, valid UTF-8 sequences: the
// well-formed byte sequences of the Unicode standard, byte range by byte range.
bool wellFormedUtf8(std::string_view text) {
  const auto in = [](unsigned byte, unsigned low, unsigned high) {
    return byte >= low && byte <= high;
  };
  for (std::size_t at = 0; at < text.size();) {
    // Past the end, a byte that continues nothing.
    const auto byte = [&](std::size_t next) -> unsigned {
      return at + next < text.size() ? static_cast<unsigned char>(text[at + next]) : 0;
    };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    if (lead <= 0x7F) {
      length = 1;
    } else if (in(lead, 0xC2, 0xDF)) {
      length = in(byte(1), 0x80, 0xBF) ? 2 : 0;
    } else if (lead == 0xE0) {
      length = in(byte(1), 0xA0, 0xBF) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
    } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
      length = in(byte(1), 0x80, 0xBF) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
    } else if (lead == 0xED) {
      length = in(byte(1), 0x80, 0x9F) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
    } else if (lead == 0xF0) {
      length =
          in(byte(1), 0x90, 0xBF) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
    } else if (in(lead, 0xF1, 0xF3)) {
      length =
          in(byte(1), 0x80, 0xBF) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
    } else if (lead == 0xF4) {
      length =
          in(byte(1), 0x80, 0x8F) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
    }
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] == 0 ? size : data[0];
  const std::string_view list(reinterpret_cast<const char*>(data) + 1, size - 1);

  MemorySource pieces(list, piece);
  PeekingSource peeking(pieces, kLongestByteOrderMark);
  require(peeking.firstBytes() == list.substr(0, kLongestByteOrderMark),
          "the first bytes are peeked, however they arrive");
  require(readAll(peeking) == list, "the peeked bytes come back in their place");

  const ByteOrderMark mark = byteOrderMarkOf(list);
  if (mark.encoding == TextEncoding::systemText) return 0;
  const std::string_view text = beforeEndOfText(list.substr(mark.size), mark.encoding);
  const std::optional<std::u16string> decoded =
      decodeToUtf16(mark.encoding, list.substr(mark.size));
  if (!decoded) {
    const bool malformed =
        mark.encoding == TextEncoding::utf8
            ? !wellFormedUtf8(text)
            : text.size() % 2 != 0 || !encode(unitsOf(text, mark.encoding), mark.encoding);
    require(malformed, "only malformed text fails to decode");
    return 0;
  }
  require(decoded->find(u'\x1A') == std::u16string::npos, "the text ends before U+001A");
  require(encode(*decoded, mark.encoding) == text, "the text encodes back into its bytes");
  return 0;
}
