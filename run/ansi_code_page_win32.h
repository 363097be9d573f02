#pragma once

#include <string>
#include <string_view>

/// Text converted from UTF-16 to the system's ANSI code page.
struct AnsiText {
  std::string text;
  /// False when a character had no equal in the code page (it became the
  /// code page's default character, '?') or the conversion failed.
  bool exact = false;
};

/// `text`, in the ANSI code page, as UTF-16, as the system's ANSI calls would
/// convert it; empty when it cannot be converted.
std::wstring fromAnsiCodePage(std::string_view text);

/// `text` in the ANSI code page, without the system's best fit: that would
/// turn ā into a and a fullwidth backslash into a backslash, bytes that name
/// another file.
AnsiText toAnsiCodePage(std::wstring_view text);
