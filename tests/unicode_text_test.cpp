/*
 * Checks three pieces of the text conversion: picking an encoding from a byte order mark at the
 * start of a file, decoding a whole byte string to UTF-16 or rejecting it, and a PeekingSource
 * that shows a file's first bytes and still hands them out again on later reads. Each test runs a
 * table of cases through one call and prints the case's bytes or name when a check fails.
 * TrickleSource makes the peeking test see input arriving one byte per read.
 */
#include "conversion/unicode_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "conversion/byte_stream.h"
#include "conversion/text_reader.h"
#include "tests/memory_source.h"

namespace {

// A whole mark followed by other bytes still counts with only the mark's size, while a cut-off
// mark, a changed last byte or a mark after a leading space gives systemText with size 0.
TEST(ByteOrderMarkTest, OnlyAWholeMarkAtTheStartCounts) {
  struct Case {
    std::string firstBytes;
    TextEncoding encoding;
    std::size_t size;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF", TextEncoding::utf8, 3},
      {"\xEF\xBB\xBF;", TextEncoding::utf8, 3},
      {"\xFF\xFE", TextEncoding::utf16LittleEndian, 2},
      {"\xFF\xFE;", TextEncoding::utf16LittleEndian, 2},
      {"\xFE\xFF", TextEncoding::utf16BigEndian, 2},
      {std::string("\xFE\xFF\x00", 3), TextEncoding::utf16BigEndian, 2},
      {"", TextEncoding::systemText, 0},
      {"\xEF\xBB", TextEncoding::systemText, 0},
      {"\xEF", TextEncoding::systemText, 0},
      {"\xFF", TextEncoding::systemText, 0},
      {"\xFE", TextEncoding::systemText, 0},
      {"\xFF\xFF", TextEncoding::systemText, 0},
      {"\xEF\xBB\xBE", TextEncoding::systemText, 0},
      {" \xEF\xBB\xBF", TextEncoding::systemText, 0},
      {"1 a", TextEncoding::systemText, 0},
  };
  for (const Case& c : cases) {
    const ByteOrderMark mark = byteOrderMarkOf(c.firstBytes);
    EXPECT_EQ(c.encoding, mark.encoding) << testing::PrintToString(c.firstBytes);
    EXPECT_EQ(c.size, mark.size) << testing::PrintToString(c.firstBytes);
  }
}

// A decode either gives all of the text or std::nullopt: an odd byte count, a lone or doubled
// surrogate, an overlong UTF-8 form, an encoded surrogate, a value past U+10FFFF or a five-byte
// lead all reject the whole string.
TEST(DecodeToUtf16Test, TextThatIsExactlyItsEncoding) {
  struct Case {
    const char* name;
    TextEncoding encoding;
    std::string bytes;
    std::optional<std::u16string> text;
  };
  const TextEncoding le = TextEncoding::utf16LittleEndian;
  const TextEncoding be = TextEncoding::utf16BigEndian;
  const TextEncoding utf8 = TextEncoding::utf8;
  // A unit of 0x1A ends the text and nothing after it is checked, so the invalid bytes that follow
  // it still give u"a"; in big-endian "\x01\x1A" the 0x1A is only the low byte of U+011A, so it
  // does not end the text.
  const Case cases[] = {
      {"UTF-16 LE, empty", le, "", u""},
      {"UTF-16 LE", le, std::string("a\0\xE9\0\x68\x88", 6), u"a\u00E9\u8868"},
      {"UTF-16 BE", be, std::string("\0a\0\xE9\x88\x68", 6), u"a\u00E9\u8868"},
      {"UTF-16 LE, a NUL is a character", le, std::string("\0\0b\0", 4), std::u16string(u"\0b", 2)},
      {"UTF-16 LE, a surrogate pair", le, std::string("\x3D\xD8\x00\xDE", 4), u"\U0001F600"},
      {"UTF-16 BE, a surrogate pair", be, std::string("\xD8\x3D\xDE\x00", 4), u"\U0001F600"},
      {"UTF-16 LE, an odd last byte", le, std::string("a\0b", 3), std::nullopt},
      {"UTF-16 BE, an odd last byte", be, std::string("\0a\0", 3), std::nullopt},
      {"UTF-16 LE, a high surrogate at the end", le, std::string("a\0\x3D\xD8", 4), std::nullopt},
      {"UTF-16 LE, a high surrogate before a letter", le, std::string("\x3D\xD8\x61\0", 4),
       std::nullopt},
      {"UTF-16 LE, a low surrogate alone", le, std::string("\x00\xDEz\0", 4), std::nullopt},
      {"UTF-16 LE, two high surrogates", le, std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6),
       std::nullopt},
      {"UTF-16 LE, U+001A ends the text", le, std::string("a\0\x1A\0b\0", 6), u"a"},
      {"UTF-16 LE, nothing after U+001A is looked at", le, std::string("a\0\x1A\0\x00\xDE\x01", 7),
       u"a"},
      {"UTF-16 BE, 0x1A as a second byte is no end", be, std::string("\x01\x1A", 2), u"\u011A"},
      {"UTF-8, empty", utf8, "", u""},
      {"UTF-8, one to four bytes", utf8, "a\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80",
       u"a\u00E9\u8868\U0001F600"},
      {"UTF-8, the last character", utf8, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"UTF-8, a NUL is a character", utf8, std::string("\0b", 2), std::u16string(u"\0b", 2)},
      {"UTF-8, a Latin-1 byte", utf8, "\xE9t\xE9", std::nullopt},
      {"UTF-8, a continuation byte first", utf8, "\x80", std::nullopt},
      {"UTF-8, a sequence cut short", utf8, "a\xE8\xA1", std::nullopt},
      {"UTF-8, a sequence cut by a letter", utf8, "\xC3z", std::nullopt},
      {"UTF-8, a two-byte form of a letter", utf8, "\xC1\xA1", std::nullopt},
      {"UTF-8, a three-byte form of a two-byte character", utf8, "\xE0\x83\xA9", std::nullopt},
      {"UTF-8, a four-byte form of a three-byte character", utf8, "\xF0\x88\xA1\xA8", std::nullopt},
      {"UTF-8, a surrogate", utf8, "\xED\xA0\x80", std::nullopt},
      {"UTF-8, past U+10FFFF", utf8, "\xF4\x90\x80\x80", std::nullopt},
      {"UTF-8, a five-byte lead", utf8, "\xF8\x88\x80\x80\x80", std::nullopt},
      {"UTF-8, 0x1A ends the text", utf8, "a\x1A\xFF", u"a"},
  };
  for (const Case& c : cases) {
    // Comparing two optionals makes an expected std::nullopt match only a rejected decode, never
    // an empty string.
    EXPECT_EQ(c.text, decodeToUtf16(c.encoding, c.bytes)) << c.name;
  }
}

// A source that hands out one byte a read, as a slow pipe may.
class TrickleSource : public ByteSource {
 public:
  explicit TrickleSource(std::string bytes) : bytes_(std::move(bytes)) {}
  // Copies at most one byte whatever room the caller offers, and gives 0 once every byte is out or
  // when the buffer has no room.
  std::size_t read(char* buffer, std::size_t size) override {
    if (size == 0 || at_ == bytes_.size()) return 0;
    buffer[0] = bytes_[at_++];
    return 1;
  }
  bool failed() const override { return false; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// firstBytes must hold min(3, input size) bytes even when each underlying read gives only one
// byte, and later reads must give the whole input again, first bytes included, in order.
TEST(PeekingSourceTest, FirstBytesAreReadAgainInTheirPlace) {
  const std::string inputs[] = {"", "a", "ab", "abc", "abcd", "1 a b c d\r\n2 e f g h\r\n"};
  for (const std::string& input : inputs) {
    for (const bool trickle : {false, true}) {
      MemorySource whole(input);
      TrickleSource pieces(input);
      // The cast gives both branches of the conditional the same reference type.
      ByteSource& source = trickle ? static_cast<ByteSource&>(pieces) : whole;
      PeekingSource peeking(source, 3);
      EXPECT_EQ(input.substr(0, 3), peeking.firstBytes()) << input;
      std::string read;
      // A two-byte buffer makes reads cross the end of the peeked bytes, for example taking the
      // third byte and the fourth in one read.
      char buffer[2];
      for (std::size_t got; (got = peeking.read(buffer, sizeof buffer)) > 0;)
        read.append(buffer, got);
      EXPECT_EQ(input, read) << input << (trickle ? ", a byte a read" : "");
    }
  }
}

}  // namespace
