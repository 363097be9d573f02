#pragma once

#include <string_view>

/// The codeset that a POSIX locale name gives, after the dot and before any
/// '@' (ja_JP.SJIS@euro gives SJIS); empty when the name gives none.
std::string_view localeCodeset(std::string_view localeName);

/// The Windows code page that a POSIX locale name stands for, from its codeset
/// (after the dot, before any '@'; case, '-' and '_' ignored): the Japanese,
/// Chinese, Korean and Johab double-byte codesets give 932, 936, 949, 950 or
/// 1361. Any other codeset, UTF-8 included, or none, gives 0: no lead bytes.
int codePageForLocale(std::string_view localeName);

/// True when the codeset that a POSIX locale name gives is GB18030 (case,
/// '-' and '_' ignored): a double-byte codeset of code page 936's lead bytes
/// whose text is GB18030's own, which holds every character.
bool isGb18030Locale(std::string_view localeName);
