#include "conversion/capture_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/capture_list_model.h"
#include "tests/worked_example.h"

namespace {

// A line's text as the reader holds it: followed by bytes that belong to no
// line, here all `after`.
struct Buffered {
  explicit Buffered(std::string_view line, char after = 'x')
      : bytes(std::string(line) + std::string(CaptureRecord::kReadAhead, after)),
        text(bytes.data(), line.size()) {}
  std::string bytes;
  std::string_view text;
};

// Where each field lies in the text: offset and length.
std::string layout(std::string_view text, const CaptureRecord& record) {
  std::string result;
  for (const std::string_view field :
       {record.number, record.inPoint, record.outPoint, record.extra, record.clipPath}) {
    result += std::to_string(field.data() - text.data()) + "+" + std::to_string(field.size()) + " ";
  }
  return result;
}

std::string fields(const CaptureRecord& record) {
  return std::string(record.number) + "|" + std::string(record.inPoint) + "|" +
         std::string(record.outPoint) + "|" + std::string(record.extra) + "|" +
         std::string(record.clipPath);
}

std::string fields(const model::Line& line) {
  return line.number + "|" + line.inPoint + "|" + line.outPoint + "|" + line.extra + "|" +
         line.clipPath;
}

TEST(CaptureRecordTest, SplitsClipLinesIntoFiveFields) {
  struct Case {
    std::string text;
    std::string fields;  // number|inPoint|outPoint|extra|clipPath
  };
  const Case cases[] = {
      {worked_example::kLineText,
       "3|00:01:02:03|00:01:10:00|00:00:07:27|D:\\capture\\clip 003.avi"},
      {"1\t00:00:00:00\t00:00:01:00\tx\tC:\\a.avi", "1|00:00:00:00|00:00:01:00|x|C:\\a.avi"},
      {"", "||||"},
      {" \t ", "||||"},
      {"7 00:00:01:00", "7|00:00:01:00|||"},
      {"5 ;a x y z", "5|;a|x|y|z"},
      // Words beyond the fourth, inner whitespace and trailing blanks all
      // belong to the clip path.
      {"1 a b c  d  e\tf \t", "1|a|b|c|d  e\tf \t"},
      {"1 a b c ", "1|a|b|c|"},
      // A CR that is no line end separates words but stays in the clip path.
      {"1\ra b c d\re\r", "1|a|b|c|d\re\r"},
      // Bytes from 0x80 up are never whitespace: a full-width space stays in
      // its word.
      {"1 a\x81\x40"
       "b c d e",
       "1|a\x81\x40"
       "b|c|d|e"},
      {"abc 1:2 x y z", "abc|1:2|x|y|z"},
      {"-12 a b c d", "-12|a|b|c|d"},
  };
  for (const Case& c : cases) {
    const Buffered line(c.text);
    CaptureRecord record;
    ASSERT_EQ(0, record.parseCaptureLine(line.text)) << c.text;
    EXPECT_EQ(c.fields, fields(record)) << c.text;
  }
}

// Word boundaries come from the first 64 bytes of a line at once, and from the
// scanners where the words reach past them: every field must come out the
// same wherever the 64th byte falls.
TEST(CaptureRecordTest, WordsOnEitherSideOfTheSixtyFourthByte) {
  for (std::size_t indent = 0; indent <= 70; indent += 5) {
    for (std::size_t digits = 1; digits <= 70; ++digits) {
      const std::string number = std::string(digits - 1, '0') + "7";
      const Buffered line(std::string(indent, ' ') + number + " 00:01\t02:03  x  D:\\a b\\c.avi ");
      CaptureRecord record;
      ASSERT_EQ(0, record.parseCaptureLine(line.text)) << line.text;
      EXPECT_EQ(number + "|00:01|02:03|x|D:\\a b\\c.avi ", fields(record)) << line.text;

      const Buffered comment(std::string(indent + digits, ' ') + "; 1 a b c d");
      EXPECT_EQ(-1, record.parseCaptureLine(comment.text)) << comment.text;
    }
  }
  // Nothing but whitespace, past the first 64 bytes.
  const Buffered blank(std::string(100, ' '));
  CaptureRecord record;
  ASSERT_EQ(0, record.parseCaptureLine(blank.text));
  EXPECT_EQ("||||", fields(record));
}

TEST(CaptureRecordTest, CommentLinesLeaveTheRecordAsItWas) {
  const std::string comments[] = {";",     "; a comment", "  \t;x y z",
                                  "\r\v;", ";1 a b c d",  std::string(80, ' ') + ";"};
  for (const std::string& text : comments) {
    const Buffered line(text);
    CaptureRecord record;
    record.number = "9";
    record.clipPath = "kept";
    EXPECT_EQ(-1, record.parseCaptureLine(line.text)) << text;
    EXPECT_EQ("9", record.number);
    EXPECT_EQ("kept", record.clipPath);
    EXPECT_EQ(-1, record.parseByScanners(text)) << text;
    EXPECT_EQ("kept", record.clipPath);
  }
}

// The fast path reads up to 64 bytes from the text's start, so a short line's
// window holds whatever the buffer has next: those bytes must never count.
TEST(CaptureRecordTest, BytesAfterTheTextNeverCount) {
  const std::string lines[] = {
      "7 00:01\t02:03  x  D:\\a b\\c.avi ",
      "  \t12 00:00:00:00 00:00:01:00 00:00:01:00 D:\\capture\\clip 003.avi",
      "1\x0B"
      "a\x0C"
      "b\rc\x1F"
      "e\x08"
      "f\x0E"
      "g\x21",
      "   ; 1 a b c d",
      std::string(70, ' ') + "1 a",
      "1 a b " + std::string(60, 'w') + " c",
  };
  for (const std::string& whole : lines) {
    for (std::size_t size = 0; size <= whole.size(); ++size) {
      const std::string text = whole.substr(0, size);
      CaptureRecord plain;
      const int kind = plain.parseByScanners(text);
      for (const char after : {'x', ' ', ';', '\n', '\0', '\x80'}) {
        const Buffered line(text, after);
        CaptureRecord record;
        ASSERT_EQ(kind, record.parseCaptureLine(line.text)) << text << " " << int{after};
        if (kind == 0) {
          EXPECT_EQ(layout(text, plain), layout(line.text, record))
              << text << " followed by " << int{after};
        }
      }
    }
  }
}

TEST(CaptureRecordTest, FastPathScannersAndModelAgree) {
  // Random lines of words, blanks of every kind and ';', long enough that
  // words cross the 64th byte.
  const std::string alphabet = std::string("ab;:\x80\xff") + std::string(model::kSpace) + "  ";
  std::uint32_t seed = 7;
  for (int round = 0; round < 20000; ++round) {
    seed = seed * 1664525u + 1013904223u;
    const std::size_t length = (seed >> 8) % 150;
    std::string text;
    for (std::size_t at = 0; at < length; ++at) {
      seed = seed * 1664525u + 1013904223u;
      const char byte = alphabet[(seed >> 16) % alphabet.size()];
      text += byte == '\n' ? 'z' : byte;  // a line's text holds no LF
    }
    const model::Line expected = model::parseLine(text);
    const Buffered line(text, static_cast<char>(seed));
    CaptureRecord fast;
    CaptureRecord plain;
    const int kind = fast.parseCaptureLine(line.text);
    ASSERT_EQ(expected.comment ? -1 : 0, kind) << testing::PrintToString(text);
    ASSERT_EQ(kind, plain.parseByScanners(text)) << testing::PrintToString(text);
    if (kind == 0) {
      ASSERT_EQ(fields(expected), fields(fast)) << testing::PrintToString(text);
      ASSERT_EQ(fields(expected), fields(plain)) << testing::PrintToString(text);
    }
  }
}

TEST(LineScannerTest, ScannersStopAtTheirBytesAndAtTheEnd) {
  struct Case {
    std::string text;
    std::size_t end;     // where the text ends for the scanners
    std::string words;   // nextWord four times, then restOfLine, joined by '|'
    std::size_t cursor;  // where restOfLine leaves the cursor
  };
  const Case cases[] = {
      {"1 a b c d e", 11, "1|a|b|c|d e", 11},
      {" \t1\va\fb\rc  d e \n f", 17, "1|a|b|c|d e ", 15},
      // Nothing past the end is looked at, whatever it holds.
      {"1 a b c d e", 5, "1|a|b||", 5},
      {"1 a b c d e", 8, "1|a|b|c|", 8},
      {"abc", 0, "||||", 0},
      {"  \n  ", 5, "||||", 5},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text.data();
    const char* const end = cursor + c.end;
    std::string words;
    for (int word = 0; word < 4; ++word) words += std::string(nextWord(cursor, end)) + "|";
    words += std::string(restOfLine(cursor, end));
    EXPECT_EQ(c.words, words) << c.text << " " << c.end;
    EXPECT_EQ(c.cursor, static_cast<std::size_t>(cursor - c.text.data())) << c.text;
  }
  const std::string text = "  ab  ";
  const char* cursor = text.data();
  skipSpace(cursor, text.data() + 1);
  EXPECT_EQ(1, cursor - text.data());
  skipSpace(cursor, text.data() + 6);
  skipWord(cursor, text.data() + 3);
  EXPECT_EQ(3, cursor - text.data());
}

}  // namespace
