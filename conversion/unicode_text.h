#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// How a capture list's text is stored, as its first bytes tell.
enum class TextEncoding {
  /// No byte-order mark: bytes in the system's own text, read as they are.
  systemText,
  utf8,
  utf16LittleEndian,
  utf16BigEndian,
};

struct ByteOrderMark {
  TextEncoding encoding = TextEncoding::systemText;
  /// The mark's own bytes, which are no part of the text.
  std::size_t size = 0;
};

/// How many first bytes tell every mark apart.
inline constexpr std::size_t kLongestByteOrderMark = 3;

/// The byte-order mark that `firstBytes` begin with: EF BB BF for UTF-8,
/// FF FE for UTF-16 little endian, FE FF for UTF-16 big endian; none
/// otherwise, a mark cut short included.
ByteOrderMark byteOrderMarkOf(std::string_view firstBytes);

/// `text`, which follows a mark of `encoding` (never systemText), as UTF-16
/// code units, up to its first U+001A, which ends the text as the byte 0x1A
/// ends a list without a mark: nothing after it is decoded. Nothing when `text` is not exactly that
/// encoding: an odd last byte or a surrogate without its pair in UTF-16; in
/// UTF-8 a byte no sequence starts or continues with, a sequence cut short, a
/// longer form than a character needs, a surrogate, or a value past U+10FFFF.
std::optional<std::u16string> decodeToUtf16(TextEncoding encoding, std::string_view text);
