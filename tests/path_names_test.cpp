#include "conversion/path_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "conversion/lead_byte_table.h"
#include "tests/capture_list_model.h"

namespace {

struct PathCase {
  std::string path;
  std::string expected;
};

class PathNamesTest : public testing::Test {
 protected:
  void SetUp() override { setLeadByteTable({}); }
  void TearDown() override { setLeadByteTable({}); }
  static void useCodePage(int codePage) { setLeadByteTable(builtInLeadByteRanges(codePage)); }
};

TEST_F(PathNamesTest, NameStemUnderSingleByteCodePage) {
  const PathCase cases[] = {
      {"D:\\clips\\tape01.cbl", "tape01"},
      {"D:/clips/tape01.cbl", "tape01"},
      {"D:\\clips/sub\\tape01.cbl", "tape01"},
      {"tape01.cbl", "tape01"},
      {"tape.01.cbl", "tape.01"},
      {"D:\\clips\\tape01.", "tape01"},
      {"D:\\clips\\tape01", "tape01"},
      {"D:\\my.clips\\tape01", "tape01"},
      {"..\\tape01", "tape01"},
      {"D:/clips/.cbl", ""},
      {".cbl", ""},
      {"D:\\clips\\", ""},
      {"", ""},
      {"C:tape01.cbl", "C:tape01"},
      {"D:\\clips\\my tape.cbl", "my tape"},
      {"D:\\CLIPS\\TAPE01.CBL", "TAPE01"},
      {"D:\\clips\\tape 01 .avi  ", "tape 01 "},
      {"D:\\clips\\tape 01  ", "tape 01  "},
  };
  for (const PathCase& c : cases) EXPECT_EQ(c.expected, nameStem(c.path)) << c.path;
}

TEST_F(PathNamesTest, OutputPathCutsOnlyTheFileName) {
  const PathCase cases[] = {
      {"D:\\clips\\tape01.cbl", "D:\\clips\\tape01.txt"},
      {"D:\\clips\\tape.01.cbl", "D:\\clips\\tape.01.txt"},
      {"D:\\clips\\tape01", "D:\\clips\\tape01.txt"},
      {"D:\\clips\\tape01.", "D:\\clips\\tape01.txt"},
      // A dot in a folder name never counts: the batch list stays beside the
      // capture list instead of replacing an unrelated file.
      {"D:\\my.clips\\tape01", "D:\\my.clips\\tape01.txt"},
      {"D:/my.clips/tape01", "D:/my.clips/tape01.txt"},
      {"..\\tape01", "..\\tape01.txt"},
      {".\\tape01", ".\\tape01.txt"},
      {"../tape01", "../tape01.txt"},
      {".cbl", ".txt"},
      {"", ".txt"},
      {"D:\\clips\\list.txt", "D:\\clips\\list.txt"},
      {"D:\\CLIPS\\TAPE01.CBL", "D:\\CLIPS\\TAPE01.txt"},
      {"C:tape01.cbl", "C:tape01.txt"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(c.expected, outputPathFor(c.path)) << c.path;
}

TEST_F(PathNamesTest, BackupPathAppendsBak) {
  EXPECT_EQ("D:\\clips\\tape01.txt.bak", backupPathFor("D:\\clips\\tape01.txt"));
  EXPECT_EQ(".txt.bak", backupPathFor(".txt"));
  EXPECT_EQ(".bak", backupPathFor(""));
}

TEST_F(PathNamesTest, SecondByteBackslashIsNoSeparatorUnderShiftJis) {
  const std::string path = "D:\\\x95\x5C.cbl";
  EXPECT_EQ("", nameStem(path));
  useCodePage(932);
  EXPECT_EQ("\x95\x5C", nameStem(path));
  EXPECT_EQ("D:\\\x95\x5C.txt", outputPathFor(path));
  EXPECT_EQ("\x95\x5C", nameStem("D:\\\x95\x5C"));
  EXPECT_EQ("D:\\\x95\x5C.txt", outputPathFor("D:\\\x95\x5C"));
}

TEST_F(PathNamesTest, EndsInSeparatorOnlyWhenItsLastCharacterIsOne) {
  struct Case {
    int codePage;
    std::string path;
    bool ends;
  };
  const Case cases[] = {
      {1252, "D:\\archive\\", true}, {1252, "archive/", true},
      {1252, "D:\\archive", false},  {1252, "", false},
      {1252, "\x95\x5C", true},      {932, "\x95\x5C", false},
      {932, "\x95\x5C\\", true},     {932, "a\x95\\", false},
  };
  for (const Case& c : cases) {
    useCodePage(c.codePage);
    EXPECT_EQ(c.ends, endsInSeparator(c.path)) << c.codePage << " " << c.path;
  }
}

TEST_F(PathNamesTest, TwoByteCharactersUnderCodePages) {
  struct Case {
    int codePage;
    std::string path;
    std::string stem;
  };
  const Case cases[] = {
      // A second byte that looks like a dot is not a dot to the walk.
      {932, "D:\\a\x81.cbl", "a\x81.cbl"},
      // A lead byte at the very end stays in the stem.
      {932, "D:\\clip\x81", "clip\x81"},
      {932, "D:\\clip.\x81", "clip"},
      // 0xA0 to 0xDF are single-byte katakana under 932, so 0x5C after them separates.
      {932,
       "D:\\\xB1\x5C"
       "clip.avi",
       "clip"},
      {932, "\x83\x5C\x83\x67.avi", "\x83\x5C\x83\x67"},
      // Johab's lead bytes have gaps: 0xD4 to 0xD7 and 0xDF are single bytes.
      {1361, "D:\\\xD3\x5C.avi", "\xD3\x5C"},
      {1361,
       "D:\\\xD4\x5C"
       "clip.avi",
       "clip"},
      {1361, "D:\\\xD8\x5C.avi", "\xD8\x5C"},
      {1361,
       "D:\\\xDF\x5C"
       "clip.avi",
       "clip"},
      {1361, "D:\\\xF9\x5C.avi", "\xF9\x5C"},
      {1361,
       "D:\\\xFA\x5C"
       "clip.avi",
       "clip"},
      // GB18030's four-byte characters (U+00A5 is 81 30 84 36), read with
      // 936's lead bytes, walk as two pairs whose second bytes are digits.
      {936, "D:\\\x81\x30\x84\x36\\clip\x81\x30\x84\x36.avi", "clip\x81\x30\x84\x36"},
      {936, "D:/\x81\x30\x84\x36/clip.avi", "clip"},
      {936, "D:\\\x81\x30\x84\x36.avi", "\x81\x30\x84\x36"},
  };
  for (const Case& c : cases) {
    useCodePage(c.codePage);
    EXPECT_EQ(c.stem, nameStem(c.path)) << c.codePage << " " << c.path;
  }
}

// Text in another encoding can put a lead byte right before a slash: the
// UTF-8 name "v1.\u50CF" (E5 83 8F) read under code page 936 ends in the
// lead byte 0x8F. No double-byte code page has a slash as a second byte, so
// the lead byte stands alone and the slash separates, for the stem, the batch
// list's path and the joining of folder names alike. A backslash there stays
// the second byte it is in well-formed text.
TEST_F(PathNamesTest, LeadByteBeforeASlashStandsAlone) {
  struct Case {
    int codePage;
    std::string path;
    std::string stem;
    std::string output;
  };
  const Case cases[] = {
      {936, "v1.\xE5\x83\x8F/tape01.cbl", "tape01", "v1.\xE5\x83\x8F/tape01.txt"},
      {936, "v1.\xE5\x83\x8F/tape01", "tape01", "v1.\xE5\x83\x8F/tape01.txt"},
      {932, "D:/clips.\x81/clip.avi", "clip", "D:/clips.\x81/clip.txt"},
      {932, "D:/clips.\xFC/clip", "clip", "D:/clips.\xFC/clip.txt"},
      {949, "D:\\my.\xFE/clip.avi", "clip", "D:\\my.\xFE/clip.txt"},
      {950, "my.\xA4/clip", "clip", "my.\xA4/clip.txt"},
      {1361, "my.\xD3/clip.avi", "clip", "my.\xD3/clip.txt"},
      {1361, "my.\xF9/clip", "clip", "my.\xF9/clip.txt"},
      // The lead byte may be the last byte of a name with a dot, the slash
      // the path's last byte, and a pair may end right before the slash.
      {936, "a.\x8F/", "", "a.\x8F/.txt"},
      {932, "\x81\x81/b.cbl", "b", "\x81\x81/b.txt"},
      // Well-formed text is unchanged: its pairs never hold a slash.
      {932, "D:/\x95\x5C/clip.avi", "clip", "D:/\x95\x5C/clip.txt"},
      // After a lead byte a backslash is a second byte, even in text of
      // another encoding (UTF-8 under GBK): that stem cannot be mended
      // without cutting characters such as 0x95 0x5C.
      {936, "D:\\\xE5\x83\x8F\\clip.avi", "\xE5\x83\x8F\\clip", "D:\\\xE5\x83\x8F\\clip.txt"},
  };
  for (const Case& c : cases) {
    useCodePage(c.codePage);
    EXPECT_EQ(c.stem, nameStem(c.path)) << c.codePage << " " << testing::PrintToString(c.path);
    EXPECT_EQ(c.output, outputPathFor(c.path))
        << c.codePage << " " << testing::PrintToString(c.path);
  }
  // A folder whose name ends in a lead byte, given with a slash at its end,
  // is joined to the names in it without another separator.
  useCodePage(936);
  EXPECT_TRUE(endsInSeparator("v1.\xE5\x83\x8F/"));
  EXPECT_FALSE(endsInSeparator("v1.\xE5\x83\x8F\\"));
}

// The name stem is found by scanning back from the end of the path, 16 or 32
// bytes at a time, and by its own forward walk where a two-byte character
// could hide a mark; this holds both to the model's walk over paths that mix
// separators, dots, runs of lead bytes and plain bytes, across those steps.
TEST_F(PathNamesTest, NameStemAgreesWithTheForwardWalk) {
  const std::string dense = {'a', ' ', '.', '/', '\\', '\x81', '\x95', '\xA0', '\xE0', '\xD8'};
  // Few marks in long paths: the scan crosses whole 16-byte vectors between
  // them and meets the path's start in the middle of one.
  const std::string sparse = dense + std::string(30, 'a');
  std::uint32_t seed = 1;
  for (const int codePage : {0, 932, 936, 1361}) {
    useCodePage(codePage);
    for (const std::string& alphabet : {dense, sparse}) {
      for (int round = 0; round < 4000; ++round) {
        std::string path;
        seed = seed * 1664525u + 1013904223u;
        const std::size_t length = (seed >> 8) % (alphabet.size() == dense.size() ? 40 : 100);
        for (std::size_t at = 0; at < length; ++at) {
          seed = seed * 1664525u + 1013904223u;
          path += alphabet[(seed >> 16) % alphabet.size()];
        }
        const std::string expected = model::nameStem(path, codePage);
        ASSERT_EQ(expected, nameStem(path)) << codePage << " " << testing::PrintToString(path);
        ASSERT_EQ(expected, nameStemByWalk(path))
            << codePage << " " << testing::PrintToString(path);
      }
    }
  }
}

TEST_F(PathNamesTest, OutputPathFindsDotsByBytes) {
  // The walk sees no dot after 0x81, the byte search of the file name does.
  useCodePage(932);
  EXPECT_EQ("D:\\a\x81.txt", outputPathFor("D:\\a\x81.cbl"));
  // The name start is the walk's: under 932 the second byte 0x5C separates
  // nothing, so the dot before it is in the file name; under a single-byte
  // code page 0x5C separates and that dot is in a folder name.
  const std::string path =
      "D:\\my.\x95\x5C"
      "clip";
  EXPECT_EQ("D:\\my.txt", outputPathFor(path));
  setLeadByteTable({});
  EXPECT_EQ(path + ".txt", outputPathFor(path));
}

TEST_F(PathNamesTest, CaptureListExtensionInAnyLetterCase) {
  struct Case {
    std::string name;
    bool isCaptureList;
  };
  const Case cases[] = {
      {"tape01.cbl", true},
      {"TAPE01.CBL", true},
      {"tape01.cBl", true},
      {".cbl", true},
      {"a.b.cbl", true},
      {"cbl", false},
      {"", false},
      {"tape01.cb", false},
      {"tape01.cbl.bak", false},
      {"tape01_cbl", false},
      {"tape01.cbl ", false},
      {"tape01.cbl.", false},
      {"tape01.cbm", false},
      {"tape01.\xC3\x87"
       "bl",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.isCaptureList, hasCaptureListExtension(c.name)) << c.name;
}

TEST_F(PathNamesTest, PathInFolderJoinsWithOneSeparator) {
  struct Case {
    int codePage;
    PathSyntax syntax;
    std::string folder;
    std::string path;  // of "a.cbl" in it
  };
  const Case cases[] = {
      {1252, PathSyntax::posix, "arc", "arc/a.cbl"},
      {1252, PathSyntax::posix, "arc/", "arc/a.cbl"},
      {1252, PathSyntax::posix, "/", "/a.cbl"},
      {1252, PathSyntax::posix, "", "a.cbl"},
      // A backslash is a byte of a name, and "D:" a name, on POSIX.
      {1252, PathSyntax::posix, "arc\\", "arc\\/a.cbl"},
      {1252, PathSyntax::posix, "D:", "D:/a.cbl"},
      {1252, PathSyntax::windows, "D:\\archive", "D:\\archive\\a.cbl"},
      {1252, PathSyntax::windows, "D:\\archive\\", "D:\\archive\\a.cbl"},
      {1252, PathSyntax::windows, "D:/archive/", "D:/archive/a.cbl"},
      {1252, PathSyntax::windows, "D:\\", "D:\\a.cbl"},
      // The drive's current folder stays relative to it.
      {1252, PathSyntax::windows, "D:", "D:a.cbl"},
      {1252, PathSyntax::windows, "", "a.cbl"},
      {1252, PathSyntax::windows, "\\\\server\\share", "\\\\server\\share\\a.cbl"},
      // A folder named by one two-byte character whose second byte is 0x5C:
      // under 932 it does not end in a separator.
      {932, PathSyntax::windows, "D:\\\x95\x5C", "D:\\\x95\x5C\\a.cbl"},
      {932, PathSyntax::windows, "D:\\\x95\x5C\\", "D:\\\x95\x5C\\a.cbl"},
      {1252, PathSyntax::windows, "D:\\\x95\x5C",
       "D:\\\x95\x5C"
       "a.cbl"},
  };
  for (const Case& c : cases) {
    useCodePage(c.codePage);
    EXPECT_EQ(c.path, pathInFolder(c.folder, "a.cbl", c.syntax)) << c.codePage << " " << c.folder;
  }
}

TEST_F(PathNamesTest, FolderAndNameCutAtTheLastSeparator) {
  // Joined again, the two parts give the path back: the walk's path of a
  // listed name is the path whose batch list is looked at in that folder.
  struct Case {
    int codePage;
    PathSyntax syntax;
    std::string path;
    std::string folder;
    std::string name;
  };
  const Case cases[] = {
      {1252, PathSyntax::posix, "a.txt", "", "a.txt"},
      {1252, PathSyntax::posix, "arc/a.txt", "arc/", "a.txt"},
      {1252, PathSyntax::posix, "/a.txt", "/", "a.txt"},
      {1252, PathSyntax::posix, "arc/sub/", "arc/sub/", ""},
      {1252, PathSyntax::posix, "arc\\a.txt", "", "arc\\a.txt"},
      {1252, PathSyntax::posix, "D:a.txt", "", "D:a.txt"},
      {1252, PathSyntax::windows, "a.txt", "", "a.txt"},
      {1252, PathSyntax::windows, "D:a.txt", "D:", "a.txt"},
      {1252, PathSyntax::windows, "D:", "D:", ""},
      {1252, PathSyntax::windows, "D:\\a.txt", "D:\\", "a.txt"},
      {1252, PathSyntax::windows, "D:\\arc\\a.txt", "D:\\arc\\", "a.txt"},
      {1252, PathSyntax::windows, "D:/arc/a.txt", "D:/arc/", "a.txt"},
      {1252, PathSyntax::windows, "arc/sub\\a.txt", "arc/sub\\", "a.txt"},
      {1252, PathSyntax::windows, "arc\\", "arc\\", ""},
      // 0x5C after a lead byte is the character's second byte under 932 on
      // Windows, and a separator under a single-byte code page.
      {932, PathSyntax::windows, "D:\\\x95\x5C.txt", "D:\\", "\x95\x5C.txt"},
      {932, PathSyntax::windows, "D:\\\x95\x5C\\a.txt", "D:\\\x95\x5C\\", "a.txt"},
      {932, PathSyntax::windows, "\x95\x5C", "", "\x95\x5C"},
      {1252, PathSyntax::windows, "D:\\\x95\x5C.txt", "D:\\\x95\x5C", ".txt"},
      // A slash after a lead byte separates, as it does for the batch list's
      // name: folder and name agree with outputPathFor.
      {936, PathSyntax::windows, "v1.\x8F/tape01.txt", "v1.\x8F/", "tape01.txt"},
      // A lead byte at the very end keeps its place in the name.
      {932, PathSyntax::windows, "arc\\a\x95", "arc\\", "a\x95"},
      // On POSIX a backslash separates nothing, under any code page.
      {932, PathSyntax::posix, "arc/\x95\x5C.txt", "arc/", "\x95\x5C.txt"},
  };
  for (const Case& c : cases) {
    useCodePage(c.codePage);
    const FolderAndName parts = folderAndName(c.path, c.syntax);
    EXPECT_EQ(c.folder, parts.folder) << c.codePage << " " << c.path;
    EXPECT_EQ(c.name, parts.name) << c.codePage << " " << c.path;
    EXPECT_EQ(c.path, pathInFolder(parts.folder, parts.name, c.syntax))
        << c.codePage << " " << c.path;
  }
}

TEST_F(PathNamesTest, BuiltInRowsCoverTheFiveCodePages) {
  struct Row {
    int codePage;
    unsigned char lead;
    unsigned char single;
  };
  const Row rows[] = {
      {932, 0x81, 0xA0}, {932, 0xFC, 0xFD},  {936, 0xFE, 0x80},  {949, 0x81, 0xFF},
      {950, 0xFE, 0x7F}, {1361, 0xD8, 0xD7}, {1361, 0xE0, 0xDF}, {1361, 0xF9, 0xFA},
  };
  for (const Row& row : rows) {
    useCodePage(row.codePage);
    EXPECT_TRUE(isLeadByte(row.lead)) << row.codePage << " " << int{row.lead};
    EXPECT_FALSE(isLeadByte(row.single)) << row.codePage << " " << int{row.single};
  }
  EXPECT_TRUE(builtInLeadByteRanges(1252).empty());
  EXPECT_TRUE(builtInLeadByteRanges(65001).empty());
}

}  // namespace
