// A Windows helper for windows_exe_test, cross-built with mingw-w64 and run
// under Wine: starts the program named by its first argument with the whole
// command line read from the file named by its second (ASCII), as Explorer
// starts a program for a drop or Send To, waits for it and ends with its exit
// status. A command line read from a file may be longer than any a POSIX
// process could hand over.

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ifstream file(argv[2], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file && !file.eof()) return 2;
  std::wstring commandLine(text.begin(), text.end());
  const std::string program = argv[1];
  const std::wstring programName(program.begin(), program.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(programName.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return 3;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
