#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <utility>

#include "run/ansi_code_page_win32.h"
#include "run/platform.h"

// The narrow argument vector is the command line as the C runtime splits it,
// and no more: a capture list named "*.cbl" is that one name, never the files
// that match it. mingw-w64's start-up code reads this switch.
extern "C" {
int _dowildcard = 0;
}

namespace {

// The longest command line Windows starts a program with, in characters.
constexpr std::size_t kLongestCommandLine = 32766;

}  // namespace

// The C runtime's own splitting of the system's UTF-16 command line
// (GetCommandLineW), by the rules of the narrow argument vector (msvcrt.dll,
// on every Windows from XP on). The last argument is its start-up
// information, of which only the first int is read. What it returns differs
// between versions of the runtime, so only the vector is looked at.
extern "C" __declspec(dllimport) int __wgetmainargs(int* argc, wchar_t*** argv,
                                                    wchar_t*** environment, int expandWildcards,
                                                    int* startInfo);

CommandLine systemCommandLine(int argc, char* argv[]) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  int startInfo = 0;
  ::__wgetmainargs(&count, &wide, &environment, 0, &startInfo);
  if (wide == nullptr) {
    // Out of memory at start-up: the narrow arguments may have been fitted
    // to the code page, so none of them is trusted.
    CommandLine narrow{.arguments = {argv, argv + argc}};
    for (std::size_t index = 0; index < narrow.arguments.size(); ++index) {
      narrow.inexact.insert(index);
    }
    return narrow;
  }
  CommandLine commandLine;
  for (int index = 0; index < count; ++index) {
    AnsiText argument = toAnsiCodePage(wide[index]);
    if (!argument.exact) commandLine.inexact.insert(static_cast<std::size_t>(index));
    commandLine.arguments.push_back(std::move(argument.text));
  }
  // Windows refuses to start a program with a longer command line, but Wine
  // cuts it there: the last argument may be the head of a longer name, and
  // the lists after it are gone. Taken as inexact, it is not converted, and
  // the run's status tells that not every list was.
  if (count > 1 && std::wcslen(::GetCommandLineW()) >= kLongestCommandLine) {
    commandLine.inexact.insert(static_cast<std::size_t>(count - 1));
  }
  return commandLine;
}
