#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "conversion/lead_byte_table.h"
#include "run/ansi_code_page_win32.h"
#include "run/completion_chime.h"
#include "run/platform.h"

namespace {

// Set when a chime did not end in time; its thread is still in the sound
// system.
bool chimeAbandoned = false;

// The system's error of the last call that failed. The program shows no
// reason to anyone, so the code is enough.
std::string systemReason() { return "system error " + std::to_string(::GetLastError()); }

// Other programs may go on reading and writing the files while the run holds
// them, as with the C runtime's own file streams.
constexpr DWORD kShareWithOthers = FILE_SHARE_READ | FILE_SHARE_WRITE;

// ReadFile and WriteFile take a 32-bit count.
DWORD chunkSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
}

// A path as the system's file calls take it. The ANSI calls take up to
// MAX_PATH - 1 characters, counted on the full path; a longer path goes to the
// wide calls as a full path with the \\?\ prefix, which lifts that limit. The
// prefix also turns off the system's clean-up of the path, so the full path
// is made first: it resolves . and .., and turns / into \.
class SystemPath {
 public:
  explicit SystemPath(const std::string& path) : ansi_(path), wide_(fromAnsiCodePage(path)) {
    const std::wstring full = fullPath(wide_);
    // Windows up to 10 takes a reserved name (CON, PRN, AUX, NUL, COM1 to
    // COM9, LPT1 to LPT9, in any letter case, with any extension, in any
    // folder) for a device, whose full path is \\.\NAME. The system decides,
    // so Windows 11, which takes NUL.txt for a file again, gets its own rule.
    // A path given in the device namespace already is left to the handle's
    // file type.
    namesReservedDevice_ = full.starts_with(L"\\\\.\\") && !wide_.starts_with(L"\\\\.\\");
    if (full.empty() || (path.size() < MAX_PATH && full.size() < MAX_PATH)) return;
    isLong_ = true;
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) {
      wide_ = full;
    } else if (full.starts_with(L"\\\\")) {
      wide_ = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    } else {
      wide_ = L"\\\\?\\" + full;
    }
  }

  /// True when only the wide calls can take the path.
  bool isLong() const { return isLong_; }
  bool namesReservedDevice() const { return namesReservedDevice_; }
  const char* ansi() const { return ansi_.c_str(); }
  const wchar_t* wide() const { return wide_.c_str(); }

 private:
  // Empty when the system cannot make it.
  static std::wstring fullPath(const std::wstring& path) {
    if (path.empty()) return {};
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
  }

  std::string ansi_;
  std::wstring wide_;
  bool isLong_ = false;
  bool namesReservedDevice_ = false;
};

HANDLE createFile(const SystemPath& name, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags) {
  return name.isLong()
             ? ::CreateFileW(name.wide(), access, share, nullptr, disposition, flags, nullptr)
             : ::CreateFileA(name.ansi(), access, share, nullptr, disposition, flags, nullptr);
}

BOOL moveFile(const std::string& from, const std::string& to) {
  const SystemPath oldName(from);
  const SystemPath newName(to);
  return oldName.isLong() || newName.isLong() ? ::MoveFileW(oldName.wide(), newName.wide())
                                              : ::MoveFileA(oldName.ansi(), newName.ansi());
}

bool writeAll(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunkSize(size), &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// True for a file on a disk; false for a device, a pipe or a console.
bool isDiskFile(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

// The volume serial number and file index name one file whatever path led
// to it: another letter case, a short 8.3 name or a hard link.
bool isSameFile(HANDLE one, HANDLE other) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return ::GetFileInformationByHandle(one, &first) &&
         ::GetFileInformationByHandle(other, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// Opens the file or folder at `name` to read its identity: attributes are
// not shared or refused, so a program that holds the file without sharing
// it does not stand in the way.
HANDLE openForIdentity(const SystemPath& name) {
  return createFile(name, FILE_READ_ATTRIBUTES, kShareWithOthers | FILE_SHARE_DELETE, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS);
}

// True when `from` and `to` name one file (a hard link): such a batch list
// can be neither moved to its backup name nor emptied without its backup.
bool namesOneFile(const std::string& from, const std::string& to) {
  const HANDLE moving = openForIdentity(SystemPath(from));
  const HANDLE taken = openForIdentity(SystemPath(to));
  const bool same =
      moving != INVALID_HANDLE_VALUE && taken != INVALID_HANDLE_VALUE && isSameFile(moving, taken);
  if (moving != INVALID_HANDLE_VALUE) ::CloseHandle(moving);
  if (taken != INVALID_HANDLE_VALUE) ::CloseHandle(taken);
  return same;
}

class Win32ReadableFile : public ReadableFile {
 public:
  explicit Win32ReadableFile(HANDLE handle) : handle_(handle) {}
  ~Win32ReadableFile() override { close(); }

  std::size_t read(char* buffer, std::size_t size) override {
    if (handle_ == INVALID_HANDLE_VALUE || failed_) return 0;
    DWORD count = 0;
    if (::ReadFile(handle_, buffer, chunkSize(size), &count, nullptr)) return count;
    failed_ = true;
    return 0;
  }

  bool failed() const override { return failed_; }

  bool isSameFileAs(const std::string& path) const override {
    const HANDLE named = openForIdentity(SystemPath(path));
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = isSameFile(handle_, named);
    ::CloseHandle(named);
    return same;
  }

  void close() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
  bool failed_ = false;
};

class Win32WritableFile : public WritableFile {
 public:
  explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
  ~Win32WritableFile() override { close(); }

  bool write(const char* data, std::size_t size) override {
    if (handle_ != INVALID_HANDLE_VALUE && writeAll(handle_, data, size)) return true;
    keepReason();
    return false;
  }

  bool close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = ::CloseHandle(handle_) != 0;
    if (!closed) keepReason();
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

  std::string failureReason() const override { return failureReason_; }

 private:
  // The first error is the one that tells why.
  void keepReason() {
    if (failureReason_.empty()) failureReason_ = systemReason();
  }

  HANDLE handle_;
  std::string failureReason_;
};

// Standard output or standard error.
class StandardStreamSink : public ByteSink {
 public:
  explicit StandardStreamSink(DWORD stream) : stream_(stream) {}
  bool write(const char* data, std::size_t size) override {
    // A windowed program started from the desktop has neither.
    const HANDLE handle = ::GetStdHandle(stream_);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
    return writeAll(handle, data, size);
  }

 private:
  DWORD stream_;
};

DWORD WINAPI playChime(void*) {
  playChimeSound();
  return 0;
}

class Win32Platform : public Platform {
 public:
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    const SystemPath name(path);
    // A device (NUL reads nothing, COM1 waits for a line) is no list.
    if (name.namesReservedDevice()) return refused("is a device");
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    const HANDLE handle =
        createFile(name, GENERIC_READ, kShareWithOthers, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return refused(systemReason());
    auto file = std::make_unique<Win32ReadableFile>(handle);
    // A pipe is read to its end, as on POSIX; any other device is refused.
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return refused("is a device");
    return file;
  }

  bool namesSomethingOtherThanAFile(const std::string& path) override {
    const SystemPath name(path);
    if (name.namesReservedDevice()) return true;
    // No access rights asked: this opens no device for use, never waits, and
    // is not refused by a program that holds the file without sharing it.
    const HANDLE handle = createFile(name, 0, kShareWithOthers | FILE_SHARE_DELETE, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool folder = ::GetFileInformationByHandle(handle, &information) &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool disk = isDiskFile(handle);
    ::CloseHandle(handle);
    return folder || !disk;
  }

  bool namesAnything(const std::string& path) override {
    const SystemPath name(path);
    const DWORD attributes =
        name.isLong() ? ::GetFileAttributesW(name.wide()) : ::GetFileAttributesA(name.ansi());
    if (attributes != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }

  std::unique_ptr<WritableFile> createForWriting(const std::string& path,
                                                 Creation creation) override {
    const SystemPath name(path);
    if (name.namesReservedDevice()) return refused("is a device");
    const DWORD disposition = creation == Creation::createNew ? CREATE_NEW : TRUNCATE_EXISTING;
    const HANDLE handle =
        createFile(name, GENERIC_WRITE, kShareWithOthers, disposition, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return refused(systemReason());
    auto file = std::make_unique<Win32WritableFile>(handle);
    // Checked once more on what did open: the path may have changed since.
    if (!isDiskFile(handle)) return refused("not a regular file");
    return file;
  }

  RenameOutcome renameWithoutReplacing(const std::string& from, const std::string& to) override {
    // MoveFile fails when `to` exists, so a backup is never replaced. Any
    // other failure (a program that holds the file without sharing its
    // deletion, no right, a name too long) leaves both names as they were.
    if (moveFile(from, to)) return RenameOutcome::moved;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      lastRefusal_ = systemReason();
      return RenameOutcome::failed;
    }
    if (!namesOneFile(from, to)) return RenameOutcome::newNameTaken;
    lastRefusal_ = "its backup name is another name of the same file";
    return RenameOutcome::failed;
  }

  ByteSink& standardOutput() override { return standardOutput_; }
  ByteSink& standardError() override { return standardError_; }

  const Conventions& conventions() const override { return kWindowed; }
  std::string lastRefusal() const override { return lastRefusal_; }

  void playCompletionChime() override {
    // On a thread of its own, so that a sound driver that never returns
    // cannot hold the run; past the time limit the thread is left to
    // endProcess.
    const HANDLE player = ::CreateThread(nullptr, 0, playChime, nullptr, 0, nullptr);
    if (player == nullptr) return;  // no chime rather than one that may hang
    const auto limit = static_cast<DWORD>(kChimeTimeLimit.count());
    if (::WaitForSingleObject(player, limit) != WAIT_OBJECT_0) {
      chimeAbandoned = true;
      return;
    }
    ::CloseHandle(player);
  }

 private:
  // A windowed program, which has no console: CR LF line ends, no word on
  // standard error, and the statuses -1 and -2 as its callers see them
  // (%ERRORLEVEL% in cmd.exe, $LASTEXITCODE in PowerShell).
  static constexpr Conventions kWindowed{
      .lineEnd = "\r\n", .failedStatus = -1, .noListStatus = -2, .reportsFailures = false};

  // Keeps why the call failed; returns what the failed call returns.
  std::nullptr_t refused(std::string reason) {
    lastRefusal_ = std::move(reason);
    return nullptr;
  }

  StandardStreamSink standardOutput_{STD_OUTPUT_HANDLE};
  StandardStreamSink standardError_{STD_ERROR_HANDLE};
  std::string lastRefusal_;
};

void fillLeadByteTable() {
  const UINT codePage = ::GetACP();
  const std::span<const LeadByteRange> builtIn = builtInLeadByteRanges(static_cast<int>(codePage));
  if (!builtIn.empty()) {
    setLeadByteTable(builtIn);
    return;
  }
  std::vector<LeadByteRange> ranges;
  CPINFO info{};
  if (::GetCPInfo(codePage, &info) && info.MaxCharSize > 1) {
    // Pairs of first and last lead byte, ended by a zero byte.
    for (std::size_t i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      ranges.push_back({info.LeadByte[i], info.LeadByte[i + 1]});
    }
  }
  setLeadByteTable(ranges);
}

}  // namespace

Platform& systemPlatform() {
  static Win32Platform platform;
  return platform;
}

void prepareProcess() {
  // A DLL named without a folder comes only from the system's folder, never
  // from beside the exe (which may lie in Downloads next to a planted DLL) nor
  // from the current folder. The whole rule needs Windows 8, or 7 and Vista
  // with the update that brought it, so the call is looked up; older systems
  // still lose the current folder.
  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (const FARPROC call =
          kernel ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr) {
    reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(call))(
        LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  ::SetDllDirectoryW(L"");
  // No dialog, ever: not for a missing disk or a crash from the system, nor
  // for an abort from the C runtime, which would otherwise show a message box
  // in a windowed program.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::_set_error_mode(_OUT_TO_STDERR);
  fillLeadByteTable();
}

void endProcess(int status) {
  // Ending the usual way would first tell every library the process ends, the
  // sound system too, whose clean-up would wait for the stuck driver. Ended
  // at once instead: the batch lists are closed, and the echo is not
  // buffered.
  if (chimeAbandoned) ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  std::exit(status);
}
