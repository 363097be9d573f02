// A Windows helper for tools/test-setup.sh, cross-built with mingw-w64 and run
// under Wine:
//   setup_probe link FILE.lnk   prints the path a shortcut points at, as the
//                               shell reads it;
//   setup_probe link FILE.lnk TARGET
//                               writes a shortcut to TARGET, as a user
//                               would make one;
//   setup_probe volatile-key KEY
//                               creates the key KEY under HKEY_CURRENT_USER
//                               as one that lasts until Windows restarts,
//                               under which no lasting key can be created;
//   setup_probe hold FILE       opens FILE for reading and writing, sharing
//                               it with no one, prints "held", and keeps it
//                               so until its standard input ends;
//   setup_probe run COMMAND     starts the command line COMMAND as Explorer
//                               starts a registered command, waits until it
//                               and every process it started have ended (an
//                               uninstaller goes on in a copy of itself), and
//                               ends with its exit status.

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// A new shell link object, or nullptr when COM cannot give one.
IShellLinkW* newShellLink() {
  if (FAILED(::CoInitialize(nullptr))) return nullptr;
  IShellLinkW* shellLink = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink)))) {
    return nullptr;
  }
  return shellLink;
}

int printLinkTarget(const wchar_t* link) {
  IShellLinkW* shellLink = newShellLink();
  if (shellLink == nullptr) return 1;
  IPersistFile* file = nullptr;
  wchar_t target[MAX_PATH] = L"";
  const bool read =
      SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(link, STGM_READ)) &&
      shellLink->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK;
  if (file != nullptr) file->Release();
  shellLink->Release();
  if (!read) return 1;
  char bytes[4 * MAX_PATH];
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, target, -1, bytes, sizeof bytes, nullptr, nullptr);
  if (size <= 0) return 1;
  std::printf("%s\n", bytes);
  return 0;
}

int writeLink(const wchar_t* link, const wchar_t* target) {
  IShellLinkW* shellLink = newShellLink();
  if (shellLink == nullptr) return 1;
  IPersistFile* file = nullptr;
  const bool written =
      SUCCEEDED(shellLink->SetPath(target)) &&
      SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Save(link, TRUE));
  if (file != nullptr) file->Release();
  shellLink->Release();
  return written ? 0 : 1;
}

int createVolatileKey(const wchar_t* name) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return 1;
  }
  ::RegCloseKey(key);
  return 0;
}

// The file is closed before the helper ends, so once the test has seen it
// end, no other program finds the file held.
int holdUntilInputEnds(const wchar_t* path) {
  const HANDLE file = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  DWORD read = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  while (::ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  ::CloseHandle(file);
  return 0;
}

// True while the job holds a process whose program lies outside the Windows
// folder: Wine's own helpers (explorer.exe, the desktop, which a program
// that opens a window starts in its job) run on after the command.
bool jobRunsAProgramOfItsOwn(HANDLE job) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[255];
  } processes{};
  processes.list.NumberOfAssignedProcesses = 256;
  if (!::QueryInformationJobObject(job, JobObjectBasicProcessIdList, &processes, sizeof processes,
                                   nullptr)) {
    return false;
  }
  wchar_t windows[MAX_PATH];
  const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  for (DWORD i = 0; i < processes.list.NumberOfProcessIdsInList; ++i) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                         static_cast<DWORD>(processes.list.ProcessIdList[i]));
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    const bool named = ::QueryFullProcessImageNameW(process, 0, image, &size);
    DWORD status = 0;
    const bool running = ::GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
    ::CloseHandle(process);
    if (running && named && ::_wcsnicmp(image, windows, length) != 0) return true;
  }
  return false;
}

int runToTheEnd(const wchar_t* commandLine) {
  // Every process the command starts belongs to the job.
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return 120;
  std::wstring line = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process)) {
    return 121;
  }
  ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 122;
  ::GetExitCodeProcess(process.hProcess, &status);
  while (jobRunsAProgramOfItsOwn(job)) ::Sleep(50);
  return static_cast<int>(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"link") == 0) return printLinkTarget(argv[2]);
  if (argc == 4 && std::wcscmp(argv[1], L"link") == 0) return writeLink(argv[2], argv[3]);
  if (argc == 3 && std::wcscmp(argv[1], L"volatile-key") == 0) return createVolatileKey(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0) return holdUntilInputEnds(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"run") == 0) return runToTheEnd(argv[2]);
  return 2;
}
