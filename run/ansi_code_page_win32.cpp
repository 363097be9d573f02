#include "run/ansi_code_page_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

namespace {

// The conversion calls take a 32-bit count.
int countOf(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)); }

}  // namespace

std::wstring fromAnsiCodePage(std::string_view text) {
  const int length = countOf(text.size());
  const int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), size);
  return wide;
}

AnsiText toAnsiCodePage(std::wstring_view text) {
  if (text.empty()) return {.text = {}, .exact = true};
  // UTF-8 as the ANSI code page (Windows 10 on) takes neither the flag nor
  // the question about the default character. The way back tells there, and
  // anywhere else, whether anything was lost.
  const bool utf8 = ::GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* const askUsedDefault = utf8 ? nullptr : &usedDefault;
  const int length = countOf(text.size());
  const int size = ::WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr,
                                         askUsedDefault);
  if (size <= 0) return {};
  AnsiText converted;
  converted.text.resize(static_cast<std::size_t>(size));
  ::WideCharToMultiByte(CP_ACP, flags, text.data(), length, converted.text.data(), size, nullptr,
                        askUsedDefault);
  converted.exact = !usedDefault && fromAnsiCodePage(converted.text) == text;
  return converted;
}
