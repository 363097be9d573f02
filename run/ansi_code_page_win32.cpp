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
  // No best fit, and a question whether the default character stood in for
  // any character. UTF-8 as the ANSI code page (Windows 10 on) takes neither,
  // and some code pages refuse the flag: those are asked without both. The
  // way back tells, there and everywhere, whether anything was lost.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* askUsedDefault = &usedDefault;
  const int length = countOf(text.size());
  const auto convert = [&](char* into, int room) {
    return ::WideCharToMultiByte(CP_ACP, flags, text.data(), length, into, room, nullptr,
                                 askUsedDefault);
  };
  int size = 0;
  if (::GetACP() != CP_UTF8) size = convert(nullptr, 0);
  if (size <= 0) {
    flags = 0;
    askUsedDefault = nullptr;
    size = convert(nullptr, 0);
  }
  if (size <= 0) return {};
  AnsiText converted;
  converted.text.resize(static_cast<std::size_t>(size));
  if (convert(converted.text.data(), size) != size) return {};
  converted.exact = !usedDefault && fromAnsiCodePage(converted.text) == text;
  return converted;
}
