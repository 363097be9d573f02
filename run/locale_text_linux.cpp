#include "run/locale_text_linux.h"

#include <bit>
#include <cerrno>
#include <cstdlib>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "run/locale_code_page.h"

namespace {

// What the C library calls ASCII, the character set of the C locale.
constexpr std::string_view kPlainAscii = "ANSI_X3.4-1968";

// UTF-16 in this machine's byte order, as a std::u16string holds it.
const char* const kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// An iconv conversion, closed when it goes.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
  ~Converter() {
    if (opened()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool opened() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts what `in` holds into `out` from `written` on, growing `out` as
  // needed; with a null `in`, ends the output in its initial shift state.
  // False when a character has no equal or was not converted reversibly.
  bool convert(char** in, std::size_t* inLeft, std::string& out, std::size_t& written) {
    for (;;) {
      char* at = out.data() + written;
      std::size_t outLeft = out.size() - written;
      const std::size_t result = ::iconv(handle_, in, inLeft, &at, &outLeft);
      written = out.size() - outLeft;
      if (result != static_cast<std::size_t>(-1)) return result == 0;
      if (errno != E2BIG) return false;
      out.resize(out.size() * 2);
    }
  }

 private:
  iconv_t handle_;
};

// All of `in` through `converter`, ended in the initial shift state;
// nothing when a character has no equal or was not converted reversibly.
std::optional<std::string> convertAll(Converter& converter, std::string_view in) {
  // iconv takes a pointer to non-const input it never writes to.
  char* at = const_cast<char*>(in.data());
  std::size_t left = in.size();
  std::string out(left + 16, '\0');
  std::size_t written = 0;
  if (!converter.convert(&at, &left, out, written) ||
      !converter.convert(nullptr, nullptr, out, written)) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

// `text` in the character set of `to`, when `back` turns the result into the
// same text again. iconv counts some conversions as reversible that are
// not: glibc writes U+00A5 as 0x5C in CP932 and EUC-JP, which reads back as
// the backslash and would then separate folders in a clip path.
std::optional<std::string> convertExactly(std::u16string_view text, Converter& to,
                                          Converter& back) {
  const std::string_view units(reinterpret_cast<const char*>(text.data()),
                               text.size() * sizeof(char16_t));
  std::optional<std::string> converted = convertAll(to, units);
  if (!converted) return std::nullopt;
  const std::optional<std::string> again = convertAll(back, *converted);
  if (again != units) return std::nullopt;
  return converted;
}

}  // namespace

const char* activeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

std::string localeCharacterSet(std::string_view localeName) {
  if (const int codePage = codePageForLocale(localeName); codePage != 0) {
    // GB18030 holds characters that code page 936 has not (U+00A5 among
    // them), and writes U+20AC as A2 E3 where 936 has 0x80, which is no
    // GB18030. Its four-byte characters walk as two pairs under 936's lead
    // bytes, with digits as second bytes, which are no separators or dots.
    if (isGb18030Locale(localeName)) return "GB18030";
    return "CP" + std::to_string(codePage);
  }
  if (const std::string_view codeset = localeCodeset(localeName); !codeset.empty()) {
    return std::string(codeset);
  }
  std::string characterSet;
  if (const locale_t locale =
          ::newlocale(LC_CTYPE_MASK, std::string(localeName).c_str(), nullptr)) {
    characterSet = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
  }
  return characterSet.empty() || characterSet == kPlainAscii ? "UTF-8" : characterSet;
}

LocaleText fromUtf16(std::u16string_view text, const std::string& characterSet) {
  Converter to(characterSet.c_str(), kUtf16);
  Converter back(kUtf16, characterSet.c_str());
  if (!to.opened() || !back.opened()) {
    return {.refusal = "the system's character set " + characterSet + " cannot be converted to"};
  }
  std::optional<std::string> converted = convertExactly(text, to, back);
  if (!converted) return {.refusal = "it holds a character the system's character set cannot hold"};
  return {.text = std::move(converted)};
}
