// A Windows helper for windows_exe_test, cross-built with mingw-w64 and run
// under Wine: opens the file named by its argument for reading and writing
// without sharing it, as a spreadsheet holds the file it shows, prints "held"
// and keeps the file so for a minute, or until it is killed.

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const HANDLE file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  ::Sleep(60000);
  ::CloseHandle(file);
  return 0;
}
