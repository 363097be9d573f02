#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/lead_byte_table.h"
#include "run/ansi_code_page_win32.h"
#include "run/completion_chime.h"
#include "run/platform.h"
#include "run/refusal_keeping_platform.h"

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
    full_ = full;
    if (full.empty() || (path.size() < MAX_PATH && full.size() < MAX_PATH)) return;
    isLong_ = true;
    wide_ = longForm(full);
  }

  /// `full`, a full path, in the form the wide calls take at any length.
  static std::wstring longForm(const std::wstring& full) {
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    return L"\\\\?\\" + full;
  }

  /// True when only the wide calls can take the path.
  bool isLong() const { return isLong_; }
  /// The full path; empty when the system cannot make it.
  const std::wstring& full() const { return full_; }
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
  std::wstring full_;
  bool isLong_ = false;
  bool namesReservedDevice_ = false;
};

HANDLE createFile(const SystemPath& name, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags) {
  return name.isLong()
             ? ::CreateFileW(name.wide(), access, share, nullptr, disposition, flags, nullptr)
             : ::CreateFileA(name.ansi(), access, share, nullptr, disposition, flags, nullptr);
}

DWORD attributesOf(const SystemPath& name) {
  return name.isLong() ? ::GetFileAttributesW(name.wide()) : ::GetFileAttributesA(name.ansi());
}

// What a folder entry is itself, as its listing tells: a link of any kind (a
// symbolic link, a junction, any other reparse point) is never taken for
// what it leads to.
FolderEntry::Kind kindOf(DWORD attributes) {
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return FolderEntry::Kind::other;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FolderEntry::Kind::folder;
  return FolderEntry::Kind::file;
}

BOOL moveFile(const SystemPath& oldName, const SystemPath& newName) {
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
std::optional<FileIdentity> identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return FileIdentity{
      .volume = information.dwVolumeSerialNumber,
      .index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

bool isSameFile(HANDLE one, HANDLE other) {
  const std::optional<FileIdentity> first = identityOfHandle(one);
  return first && first == identityOfHandle(other);
}

// Opens the file or folder at `name` to read its identity: attributes are
// not shared or refused, so a program that holds the file without sharing
// it does not stand in the way. FILE_FLAG_OPEN_REPARSE_POINT in `flags`
// opens a link itself, not what it leads to.
HANDLE openForIdentity(const SystemPath& name, DWORD flags = 0) {
  return createFile(name, FILE_READ_ATTRIBUTES, kShareWithOthers | FILE_SHARE_DELETE, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | flags);
}

// True for a file on a disk that is neither a folder nor a link (a symbolic
// link, a junction, any other reparse point) and, when `singleName` is asked,
// has no hard link.
bool isPlainFile(HANDLE handle, bool singleName) {
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  BY_HANDLE_FILE_INFORMATION information{};
  return isDiskFile(handle) && ::GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & kNotPlain) == 0 &&
         (!singleName || information.nNumberOfLinks == 1);
}

// `text` in capitals, as the file system compares names: without regard to
// the user's language.
std::wstring inCapitals(const std::wstring& text) {
  if (text.empty()) return text;
  const int length = static_cast<int>(text.size());
  std::wstring capitals(text.size(), L'\0');
  if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), length, capitals.data(),
                     length) != length) {
    return {};
  }
  return capitals;
}

// The path, in capitals, of what `handle` leads to, every link on the way
// resolved; empty when the system cannot tell (Windows XP has no such call).
std::wstring finalPathInCapitals(HANDLE handle) {
  using GetFinalPathNameByHandleCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  static const auto call = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? ::GetProcAddress(kernel, "GetFinalPathNameByHandleW") : nullptr;
    return reinterpret_cast<GetFinalPathNameByHandleCall>(reinterpret_cast<void (*)()>(found));
  }();
  if (call == nullptr) return {};
  const DWORD size = call(handle, nullptr, 0, 0);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  const DWORD length = call(handle, path.data(), size, 0);
  if (length == 0 || length >= size) return {};
  path.resize(length);
  return inCapitals(path);
}

// False when the file open as `handle` is not the entry at `name` itself but
// a file that a link there leads to. Wine shows a POSIX symbolic link to a
// file as that file, without the reparse point attribute, so the file's own
// final path is compared with its folder's followed by the entry's name as
// the folder lists it. True when the system cannot tell.
bool standsUnderItsOwnName(HANDLE handle, const SystemPath& name) {
  const std::wstring file = finalPathInCapitals(handle);
  const std::size_t separator = name.full().find_last_of(L'\\');
  if (file.empty() || separator == std::wstring::npos) return true;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(name.wide(), &entry);
  if (search == INVALID_HANDLE_VALUE) return true;
  ::FindClose(search);
  const HANDLE folder =
      ::CreateFileW(SystemPath::longForm(name.full().substr(0, separator + 1)).c_str(),
                    FILE_READ_ATTRIBUTES, kShareWithOthers | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return true;
  std::wstring expected = finalPathInCapitals(folder);
  ::CloseHandle(folder);
  if (expected.empty()) return true;
  if (!expected.ends_with(L'\\')) expected += L'\\';
  const std::wstring entryName = inCapitals(entry.cFileName);
  return entryName.empty() || file == expected + entryName;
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

  std::optional<FileIdentity> identity() const override { return identityOfHandle(handle_); }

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

class Win32Platform : public RefusalKeepingPlatform {
 public:
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    const SystemPath name(path);
    // A device (NUL reads nothing, COM1 waits for a line) is no list.
    if (name.namesReservedDevice()) return refusedOwn("is a device");
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    const HANDLE handle =
        createFile(name, GENERIC_READ, kShareWithOthers, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return refused(systemReason());
    auto file = std::make_unique<Win32ReadableFile>(handle);
    // A pipe is read to its end, as on POSIX; any other device is refused.
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return refusedOwn("is a device");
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

  std::optional<FileIdentity> identityOf(const std::string& path) override {
    const SystemPath name(path);
    if (name.namesReservedDevice()) return std::nullopt;
    const HANDLE handle = openForIdentity(name);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = identityOfHandle(handle);
    ::CloseHandle(handle);
    return identity;
  }

  bool namesAFolder(const std::string& path) override {
    const SystemPath name(path);
    if (name.namesReservedDevice()) return false;
    // A junction or a link to a folder is a folder here: an argument is
    // followed.
    const DWORD attributes = attributesOf(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) override {
    // Always through the wide calls in the long form, so that a tree of any
    // depth is walked, on XP too; each name is then taken back to the code
    // page.
    const SystemPath name(path);
    if (name.full().empty()) return listingRefused(systemReason());
    std::wstring pattern = SystemPath::longForm(name.full());
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    std::vector<FolderEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
      // The root of an empty drive has not even "." and "..".
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
      return listingRefused(systemReason());
    }
    do {
      const std::wstring_view entryName = found.cFileName;
      if (entryName == L"." || entryName == L"..") continue;
      AnsiText ansi = toAnsiCodePage(entryName);
      entries.push_back({.name = std::move(ansi.text),
                         .kind = kindOf(found.dwFileAttributes),
                         .exactName = ansi.exact});
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
      return listingRefused("system error " + std::to_string(error));
    return entries;
  }

  bool namesAnything(const std::string& path) override {
    const SystemPath name(path);
    const DWORD attributes = attributesOf(name);
    if (attributes != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }

  std::unique_ptr<WritableFile> createForWriting(const std::string& path,
                                                 Creation creation) override {
    const SystemPath name(path);
    if (name.namesReservedDevice()) return refusedOwn("the batch list path is not a file");
    const bool createNew = creation == Creation::createNew;
    // Others may read the batch list meanwhile, but no other run may write,
    // cut, rename or delete it until it is closed. An existing file is opened
    // as the entry itself, never through a link, and cut only once it is
    // held so.
    const HANDLE handle =
        createFile(name, GENERIC_WRITE, FILE_SHARE_READ, createNew ? CREATE_NEW : OPEN_EXISTING,
                   createNew ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return refused(systemReason());
    auto file = std::make_unique<Win32WritableFile>(handle);
    // Checked once more on what did open: the path may have changed since.
    if (!isDiskFile(handle)) return refusedOwn("the batch list path is not a file");
    if (createNew) return file;
    // A link, or a file with a second name elsewhere, would be cut there.
    if (!isPlainFile(handle, true) || !standsUnderItsOwnName(handle, name)) {
      return refusedOwn("the batch list path is not a file");
    }
    if (!::SetEndOfFile(handle)) return refused(systemReason());
    return file;
  }

  RenameOutcome renameWithoutReplacing(const std::string& from, const std::string& to) override {
    // A folder is never moved, should the run's own check have missed one;
    // nor is a POSIX link under Wine, which would move the file it leads to
    // out of its folder instead.
    const SystemPath oldName(from);
    const HANDLE moving = openForIdentity(oldName, FILE_FLAG_OPEN_REPARSE_POINT);
    if (moving == INVALID_HANDLE_VALUE) return renameRefused({.reason = systemReason()});
    BY_HANDLE_FILE_INFORMATION information{};
    const bool movable = ::GetFileInformationByHandle(moving, &information) &&
                         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                         standsUnderItsOwnName(moving, oldName);
    ::CloseHandle(moving);
    if (!movable) {
      return renameRefused({.reason = "it is a folder or a link", .bySystem = false});
    }
    // MoveFile fails when `to` exists, so a backup is never replaced. Any
    // other failure (a program that holds the file without sharing its
    // deletion, no right, a name too long) leaves both names as they were.
    const SystemPath newName(to);
    if (moveFile(oldName, newName)) return RenameOutcome::moved;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      return renameRefused({.reason = systemReason()});
    }
    // Only another plain file there is a backup to keep.
    const HANDLE taken = openForIdentity(newName, FILE_FLAG_OPEN_REPARSE_POINT);
    if (taken == INVALID_HANDLE_VALUE) return renameRefused({.reason = systemReason()});
    const bool plain = isPlainFile(taken, false) && standsUnderItsOwnName(taken, newName);
    ::CloseHandle(taken);
    if (!plain) {
      return renameRefused(
          {.reason = "its backup name is taken by something other than a file", .bySystem = false});
    }
    if (namesOneFile(from, to)) {
      return renameRefused(
          {.reason = "its backup name is another name of the same file", .bySystem = false});
    }
    return RenameOutcome::newNameTaken;
  }

  std::optional<std::string> systemText(std::u16string_view text) override {
    AnsiText converted = toAnsiCodePage(std::wstring(text.begin(), text.end()));
    if (!converted.exact) {
      refusedOwn("it holds a character the system's character set cannot hold");
      return std::nullopt;
    }
    return std::move(converted.text);
  }

  ByteSink& standardOutput() override { return standardOutput_; }
  ByteSink& standardError() override { return standardError_; }

  const Conventions& conventions() const override { return kWindowed; }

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
  static constexpr Conventions kWindowed{.lineEnd = "\r\n",
                                         .failedStatus = -1,
                                         .noListStatus = -2,
                                         .reportsFailures = false,
                                         .windowsPaths = true};

  StandardStreamSink standardOutput_{STD_OUTPUT_HANDLE};
  StandardStreamSink standardError_{STD_ERROR_HANDLE};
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
