#include "run/locale_code_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/locale_text_linux.h"

namespace {

TEST(LocaleCodePageTest, DoubleByteCodesetsGiveTheirCodePage) {
  const std::pair<std::string, int> cases[] = {
      {"ja_JP.SJIS", 932},       {"ja_JP.Shift_JIS", 932},   {"ja_JP.shift-jis", 932},
      {"ja_JP.CP932", 932},      {"ja_JP.WINDOWS-31J", 932}, {"ja_JP.MS_Kanji", 932},
      {"zh_CN.GBK", 936},        {"zh_CN.cp936", 936},       {"zh_CN.GB2312", 936},
      {"zh_CN.GB18030", 936},    {"ko_KR.EUC-KR", 949},      {"ko_KR.euckr", 949},
      {"ko_KR.CP949", 949},      {"ko_KR.UHC", 949},         {"zh_TW.BIG5", 950},
      {"zh_HK.BIG5-HKSCS", 950}, {"zh_TW.cp950", 950},       {"ko_KR.JOHAB", 1361},
      {"ko_KR.CP1361", 1361},    {"ja_JP.SJIS@euro", 932},   {".sjis", 932},
  };
  for (const auto& [locale, codePage] : cases)
    EXPECT_EQ(codePage, codePageForLocale(locale)) << locale;
}

TEST(LocaleCodePageTest, EverythingElseHasNoLeadBytes) {
  const std::string locales[] = {"",
                                 "C",
                                 "POSIX",
                                 "C.UTF-8",
                                 "ja_JP.UTF-8",
                                 "ja_JP",
                                 "ja_JP.eucJP",
                                 "en_US.ISO-8859-1",
                                 "ja_JP@SJIS",
                                 "ja_JP.SJISX",
                                 "de_DE.utf8"};
  for (const std::string& locale : locales) EXPECT_EQ(0, codePageForLocale(locale)) << locale;
}

TEST(LocaleTextTest, CharacterSetOfTheLocale) {
  // Named by the locale alone: nothing here needs to be installed.
  const std::pair<std::string, std::string> cases[] = {
      {"", "UTF-8"},
      {"C", "UTF-8"},
      {"POSIX", "UTF-8"},
      {"C.UTF-8", "UTF-8"},
      {"de_DE.utf8", "utf8"},
      {"en_US.ISO-8859-1", "ISO-8859-1"},
      {"ja_JP.eucJP", "eucJP"},
      // The double-byte code page that the lead-byte rule reads.
      {"ja_JP.SJIS", "CP932"},
      {"ko_KR.EUC-KR", "CP949"},
      {"zh_CN.GBK", "CP936"},
      // GB18030 is made in GB18030 itself, read with 936's lead bytes.
      {"zh_CN.GB18030", "GB18030"},
      {"zh_CN.gb-18030", "GB18030"},
      // Not installed: the C library would take the C locale.
      {"xx_YY", "UTF-8"},
  };
  for (const auto& [locale, characterSet] : cases) {
    EXPECT_EQ(characterSet, localeCharacterSet(locale)) << locale;
  }
}

TEST(LocaleTextTest, ConvertsExactlyOrNotAtAll) {
  const std::string notHeld = "it holds a character the system's character set cannot hold";
  struct Case {
    std::u16string text;
    std::string characterSet;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {u"", "UTF-8", ""},
      {u"a\u00E9\U0001F600", "UTF-8", "a\xC3\xA9\xF0\x9F\x98\x80"},
      {std::u16string(u"\0a", 2), "UTF-8", std::string("\0a", 2)},
      {u"\u00E9", "ISO-8859-1", "\xE9"},
      {u"D:\\\u8868", "CP932", "D:\\\x95\x5C"},
      {u"\u0101", "ISO-8859-1", std::nullopt},
      {u"\u00E9", "CP932", std::nullopt},
      // Characters that iconv writes as another one without counting them as
      // lost: each reads back as a different character, the first as the
      // backslash, which would separate folders.
      {u"D:\\dir\u00A5clip.avi", "CP932", std::nullopt},
      {u"\u203E", "CP932", std::nullopt},
      {u"\u301C", "CP932", std::nullopt},
      {u"\u2014", "CP932", std::nullopt},
      {u"\u2212", "CP932", std::nullopt},
      {u"D:\\dir\u00A5clip.avi", "eucJP", std::nullopt},
      {u"\u203E", "eucJP", std::nullopt},
      // The same characters where the character set holds them.
      {u"\u301C\u2212", "eucJP", "\xA1\xC1\xA1\xDD"},
      {u"\u00A5\u20AC", "GB18030", "\x81\x30\x84\x36\xA2\xE3"},
      {u"\u20AC", "CP936", "\x80"},
      {u"\u00A5", "CP936", std::nullopt},
      // A look-alike asked for by name is no more exact.
      {u"\u0101", "ISO-8859-1//TRANSLIT", std::nullopt},
      // More bytes out than in: the output grows.
      {std::u16string(5000, u'\u8868'), "UTF-8",
       [] {
         std::string threeBytes;
         for (int i = 0; i < 5000; ++i) threeBytes += "\xE8\xA1\xA8";
         return threeBytes;
       }()},
  };
  for (const Case& c : cases) {
    const LocaleText converted = fromUtf16(c.text, c.characterSet);
    const std::string what = c.characterSet + " " + testing::PrintToString(c.text.substr(0, 8));
    EXPECT_EQ(c.bytes, converted.text) << what;
    EXPECT_EQ(c.bytes ? "" : notHeld, converted.refusal) << what;
  }
}

TEST(LocaleTextTest, CharacterSetThatIconvDoesNotKnowIsNamed) {
  const LocaleText converted = fromUtf16(u"a", "NO-SUCH-CHARACTER-SET");
  EXPECT_EQ(std::nullopt, converted.text);
  EXPECT_EQ("the system's character set NO-SUCH-CHARACTER-SET cannot be converted to",
            converted.refusal);
}

}  // namespace
