#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The name of the locale that decides the character set, as the C library
/// would choose it (LC_ALL, then LC_CTYPE, then LANG), without changing the
/// program's own locale; empty when none is set.
const char* activeLocaleName();

/// The character set, as iconv names it, of text in the locale named
/// `localeName`: the Windows code page of a double-byte codeset (CP932 for
/// ja_JP.SJIS), so that the text and the lead-byte rule agree, but GB18030
/// itself for GB18030, whose text code page 936's lead bytes read as well;
/// otherwise the codeset the name gives, or that the installed locale has.
/// UTF-8 for the C and POSIX locales, and for a name without a codeset that
/// the system does not have, as the C library would then take the C locale.
std::string localeCharacterSet(std::string_view localeName);

/// Text put into a character set, or why it was not.
struct LocaleText {
  std::optional<std::string> text = {};
  /// Without text: why, as the reason a capture list fails.
  std::string refusal = {};
};

/// `text` in `characterSet`, through iconv, exactly: converted back, it gives
/// the same characters. No text when a character has no equal there, or only
/// one that reads back as another character (glibc writes U+00A5 as 0x5C,
/// the backslash, in CP932 and EUC-JP), nor when iconv does not know the
/// character set, which the refusal then names.
LocaleText fromUtf16(std::u16string_view text, const std::string& characterSet);
