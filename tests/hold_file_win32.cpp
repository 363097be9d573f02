// A Windows helper for windows_exe_test, cross-built with mingw-w64 and run
// under Wine: opens the file named by its first argument for reading and
// writing, prints "held" and keeps the file so for a minute, or until it is
// killed. By default it shares the file with no one, as a spreadsheet holds
// the file it shows; with "read-write" as its second argument it lets others
// read and write the file but not delete or rename it, as editors, indexers
// and virus scanners do.

#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const DWORD sharing =
      argc > 2 && std::strcmp(argv[2], "read-write") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  const HANDLE file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  ::Sleep(60000);
  ::CloseHandle(file);
  return 0;
}
