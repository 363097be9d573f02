/*
 * Finds a byte-order mark and decodes the UTF-8 or UTF-16 text after it into UTF-16 code units.
 * decodeToUtf16 picks the decoder by encoding, and any malformed input gives an empty optional
 * rather than a partial result. Both decoders stop at the unit or byte 0x1A and decode nothing
 * after it.
 */
#include "conversion/unicode_text.h"

#include <array>

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kEndOfText = 0x1A;

constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

unsigned byteAt(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

std::optional<std::u16string> decodeUtf16(std::string_view text, bool bigEndian) {
  std::u16string decoded;
  decoded.reserve(text.size() / 2);
  std::size_t at = 0;
  for (; at + 1 < text.size(); at += 2) {
    const unsigned first = byteAt(text, at);
    const unsigned second = byteAt(text, at + 1);
    // Bytes 0x3D 0xD8 read little endian give the unit 0xD83D.
    const auto unit = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
    // A break here leaves at + 1 below the size, so an odd byte after the 0x1A is not refused.
    if (unit == kEndOfText) break;
    decoded.push_back(unit);
  }
  // A byte left over is half a character.
  if (at + 1 == text.size()) return std::nullopt;
  // Every high surrogate needs a low one right after it, and every low one a
  // high one right before it.
  for (std::size_t unit = 0; unit < decoded.size(); ++unit) {
    // Each valid pair is skipped whole, so a low surrogate reached here has no high one right
    // before it.
    if (isLowSurrogate(decoded[unit])) return std::nullopt;
    if (!isHighSurrogate(decoded[unit])) continue;
    if (unit + 1 == decoded.size() || !isLowSurrogate(decoded[unit + 1])) return std::nullopt;
    ++unit;
  }
  return decoded;
}

// For U+1F600, above is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void appendUtf16(std::u16string& to, char32_t codePoint) {
  if (codePoint < 0x10000) {
    to.push_back(static_cast<char16_t>(codePoint));
    return;
  }
  const char32_t above = codePoint - 0x10000;
  to.push_back(static_cast<char16_t>(0xD800 + (above >> 10)));
  to.push_back(static_cast<char16_t>(0xDC00 + (above & 0x3FF)));
}

std::optional<std::u16string> decodeUtf8(std::string_view text) {
  // The smallest value that needs a sequence of each length, so that a
  // longer form of a smaller value is refused.
  constexpr std::array<char32_t, 4> kSmallest = {0, 0x80, 0x800, 0x10000};
  std::u16string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned lead = byteAt(text, at);
    std::size_t length = 0;
    char32_t codePoint = 0;
    // Only a lead byte ends the text this way, since 0x1A as a continuation byte fails the 0x80
    // test.
    if (lead == kEndOfText) break;
    if (lead < 0x80) {
      length = 1;
      codePoint = lead;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      // Continuation bytes 0x80 to 0xBF met as a lead, and every byte from 0xF8 on, are refused.
      return std::nullopt;
    }
    if (text.size() - at < length) return std::nullopt;
    for (std::size_t next = 1; next < length; ++next) {
      const unsigned continuation = byteAt(text, at + next);
      if ((continuation & 0xC0) != 0x80) return std::nullopt;
      codePoint = codePoint << 6 | (continuation & 0x3F);
    }
    // C0 80 gives 0 with length 2, which is below 0x80 and refused; F4 90 80 80 gives 0x110000,
    // which is past the last code point.
    if (codePoint < kSmallest[length - 1] || codePoint > kLastCodePoint ||
        isHighSurrogate(codePoint) || isLowSurrogate(codePoint)) {
      return std::nullopt;
    }
    appendUtf16(decoded, codePoint);
    at += length;
  }
  return decoded;
}

}  // namespace

// A mark cut short fails every test and gives systemText with size zero.
ByteOrderMark byteOrderMarkOf(std::string_view firstBytes) {
  if (firstBytes.starts_with("\xEF\xBB\xBF")) return {TextEncoding::utf8, 3};
  if (firstBytes.starts_with("\xFF\xFE")) return {TextEncoding::utf16LittleEndian, 2};
  if (firstBytes.starts_with("\xFE\xFF")) return {TextEncoding::utf16BigEndian, 2};
  return {};
}

std::optional<std::u16string> decodeToUtf16(TextEncoding encoding, std::string_view text) {
  switch (encoding) {
    case TextEncoding::utf8:
      return decodeUtf8(text);
    case TextEncoding::utf16LittleEndian:
      return decodeUtf16(text, false);
    case TextEncoding::utf16BigEndian:
      return decodeUtf16(text, true);
    // System text has no decoder here, so it gives nothing, like any encoding value outside the
    // switch.
    case TextEncoding::systemText:
      break;
  }
  return std::nullopt;
}
