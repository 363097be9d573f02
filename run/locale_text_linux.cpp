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

// An iconv conversion, closed when it goes.
class Converter {
 public:
  Converter(const std::string& to, const char* from) : handle_(::iconv_open(to.c_str(), from)) {}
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

std::optional<std::string> fromUtf16(std::u16string_view text, const std::string& characterSet) {
  Converter converter(characterSet,
                      std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE");
  if (!converter.opened()) return std::nullopt;
  // iconv takes a pointer to non-const input it never writes to.
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  std::size_t inLeft = text.size() * sizeof(char16_t);
  std::string out(inLeft + 16, '\0');
  std::size_t written = 0;
  if (!converter.convert(&in, &inLeft, out, written) ||
      !converter.convert(nullptr, nullptr, out, written)) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}
