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
/// ja_JP.SJIS), so that the text and the lead-byte rule agree; otherwise the
/// codeset the name gives, or that the installed locale has. UTF-8 for the C
/// and POSIX locales, and for a name without a codeset that the system does
/// not have, as the C library would then take the C locale.
std::string localeCharacterSet(std::string_view localeName);

/// `text` in `characterSet`, through iconv. Nothing when a character has no
/// equal there or iconv does not know the character set.
std::optional<std::string> fromUtf16(std::u16string_view text, const std::string& characterSet);
