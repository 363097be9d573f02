/*
 * Finds the double-byte code page for a locale name by its codeset, the part after the first dot
 * and before any '@', compared in capitals with '-' and '_' dropped; an unlisted codeset gives 0.
 * For example, "ja_JP.shift_jis@x" gives codeset "shift_jis", normalized "SHIFTJIS", so 932.
 */
#include "run/locale_code_page.h"

#include <string>

namespace {

struct CodesetCodePage {
  std::string_view codeset;
  int codePage;
};

// Keys are stored already normalized, so plain equality finds them. GB18030 shares its number with
// GBK, and isGb18030Locale tells the two apart.
constexpr CodesetCodePage kDoubleByteCodesets[] = {
    {"SJIS", 932},   {"SHIFTJIS", 932}, {"CP932", 932},  {"WINDOWS31J", 932}, {"MSKANJI", 932},
    {"GBK", 936},    {"CP936", 936},    {"GB2312", 936}, {"GB18030", 936},    {"EUCKR", 949},
    {"CP949", 949},  {"UHC", 949},      {"BIG5", 950},   {"BIG5HKSCS", 950},  {"CP950", 950},
    {"JOHAB", 1361}, {"CP1361", 1361},
};

// The codeset of a locale name in capitals, without '-' and '_'.
std::string normalizedCodeset(std::string_view localeName) {
  std::string normalized;
  for (const char byte : localeCodeset(localeName)) {
    if (byte == '-' || byte == '_') continue;
    normalized += (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
  }
  return normalized;
}

}  // namespace

std::string_view localeCodeset(std::string_view localeName) {
  const std::size_t dot = localeName.find('.');
  // Without a dot there is no codeset. The empty result matches no entry, so it gives 0.
  if (dot == std::string_view::npos) return {};
  const std::string_view codeset = localeName.substr(dot + 1);
  return codeset.substr(0, codeset.find('@'));
}

int codePageForLocale(std::string_view localeName) {
  const std::string normalized = normalizedCodeset(localeName);
  for (const CodesetCodePage& entry : kDoubleByteCodesets) {
    if (entry.codeset == normalized) return entry.codePage;
  }
  return 0;
}

bool isGb18030Locale(std::string_view localeName) {
  return normalizedCodeset(localeName) == "GB18030";
}
