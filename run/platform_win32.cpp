#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// A handle that is closed with its owner.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() { close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  /// Closes it; false when the system reports an error.
  bool close() {
    if (!valid()) return true;
    return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_;
};

// A search of a folder, ended with its owner.
class FolderSearch {
 public:
  FolderSearch(const std::wstring& pattern, WIN32_FIND_DATAW& found)
      : search_(::FindFirstFileW(pattern.c_str(), &found)) {}
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;
  ~FolderSearch() {
    if (found()) ::FindClose(search_);
  }
  bool found() const { return search_ != INVALID_HANDLE_VALUE; }
  bool next(WIN32_FIND_DATAW& found) { return ::FindNextFileW(search_, &found) != 0; }

 private:
  HANDLE search_;
};

Handle createFile(const SystemPath& name, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags) {
  return Handle(
      name.isLong()
          ? ::CreateFileW(name.wide(), access, share, nullptr, disposition, flags, nullptr)
          : ::CreateFileA(name.ansi(), access, share, nullptr, disposition, flags, nullptr));
}

Handle createFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags) {
  return Handle(::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

DWORD attributesOf(const SystemPath& name) {
  return name.isLong() ? ::GetFileAttributesW(name.wide()) : ::GetFileAttributesA(name.ansi());
}

// What a folder entry is itself, as its listing tells: a link of any kind (a
// symbolic link, a junction, any other reparse point) is never taken for
// what it leads to.
Standing::Kind kindOf(DWORD attributes) {
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return Standing::Kind::link;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Standing::Kind::folder;
  return Standing::Kind::file;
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
FileIdentity identityOfInformation(const BY_HANDLE_FILE_INFORMATION& information) {
  return {.volume = information.dwVolumeSerialNumber,
          .index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

std::optional<FileIdentity> identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return identityOfInformation(information);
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

Refusal systemRefusal() { return {.reason = systemReason()}; }

// A UTF-16 name kept in a byte string, as a folder entry carries it, and back.
std::string toSystemName(std::wstring_view name) {
  return {reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t)};
}
std::wstring fromSystemName(std::string_view bytes) {
  std::wstring name(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), bytes.data(), name.size() * sizeof(wchar_t));
  return name;
}

// `number` in decimal digits, without the C runtime's wide formatting.
std::wstring digits(unsigned long number) {
  const std::string narrow = std::to_string(number);
  return std::wstring(narrow.begin(), narrow.end());
}
Refusal notAFile() { return {.reason = "is not a file", .bySystem = false}; }

// Other programs may go on reading and writing the capture list; the batch
// list, its backup and the new file are shared for reading and deleting, so
// that another run's rename is never refused by this run's handle.
constexpr DWORD kShareWithOtherRuns = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD kShareAll = kShareWithOthers | FILE_SHARE_DELETE;

// True when the system reports that nothing stands at a name.
bool nothingStandsThere(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

class Win32ReadableFile : public ReadableFile {
 public:
  explicit Win32ReadableFile(Handle handle)
      : handle_(std::move(handle)), identity_(identityOfHandle(handle_.get())) {}

  std::size_t read(char* buffer, std::size_t size) override {
    if (!handle_.valid() || failed_) return 0;
    DWORD count = 0;
    if (::ReadFile(handle_.get(), buffer, chunkSize(size), &count, nullptr)) return count;
    failed_ = true;
    return 0;
  }

  bool failed() const override { return failed_; }
  std::optional<FileIdentity> identity() const override { return identity_; }
  void close() override { handle_.close(); }

 private:
  Handle handle_;
  std::optional<FileIdentity> identity_;
  bool failed_ = false;
};

// The new batch list, written under a name of its own beside the batch list
// until it takes its place.
class Win32NewFile : public NewFile {
 public:
  Win32NewFile(std::wstring path, Handle handle)
      : path_(std::move(path)),
        handle_(std::move(handle)),
        identity_(identityOfHandle(handle_.get())) {}
  ~Win32NewFile() override {
    handle_.close();
    if (!placed_) ::DeleteFileW(path_.c_str());
  }

  bool write(const char* data, std::size_t size) override {
    if (handle_.valid() && writeAll(handle_.get(), data, size)) return true;
    keepReason();
    return false;
  }

  RefusalOrDone finish() override {
    if (!handle_.close()) keepReason();
    if (failureReason_.empty()) return std::nullopt;
    return Refusal{.reason = failureReason_};
  }

  std::optional<FileIdentity> identity() const override { return identity_; }

  const std::wstring& path() const { return path_; }
  void placed() { placed_ = true; }

 private:
  // The first error is the one that tells why.
  void keepReason() {
    if (failureReason_.empty()) failureReason_ = systemReason();
  }

  std::wstring path_;
  Handle handle_;
  std::optional<FileIdentity> identity_;
  std::string failureReason_;
  bool placed_ = false;
};

// Opens the subfolder `name` of the folder open as `parent` by the name
// alone, as the system's own file calls below the Windows API take it. A
// path, even one in the \\?\ form, loses a trailing dot or space of its last
// part under Wine, which then opens the twin folder without them. Null
// without the call (it is looked up, and every Windows has it); otherwise
// the handle, invalid with the last error set when it failed.
std::optional<Handle> openSubfolderByName(HANDLE parent, const std::wstring& name) {
  using NtCreateFileCall =
      NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                       ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using RtlNtStatusToDosErrorCall = ULONG(NTAPI*)(NTSTATUS);
  static const auto [create, toError] = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto find = [&](const char* call) {
      return reinterpret_cast<void (*)()>(ntdll ? ::GetProcAddress(ntdll, call) : nullptr);
    };
    return std::pair{reinterpret_cast<NtCreateFileCall>(find("NtCreateFile")),
                     reinterpret_cast<RtlNtStatusToDosErrorCall>(find("RtlNtStatusToDosError"))};
  }();
  if (create == nullptr || toError == nullptr || name.size() > 0x7fff) return std::nullopt;
  std::wstring buffer = name;
  UNICODE_STRING objectName{.Length = static_cast<USHORT>(buffer.size() * sizeof(wchar_t)),
                            .MaximumLength = static_cast<USHORT>(buffer.size() * sizeof(wchar_t)),
                            .Buffer = buffer.data()};
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  constexpr ULONG kOpenAsFolderItself =
      0x00000001 /* FILE_DIRECTORY_FILE */ | 0x00000020 /* FILE_SYNCHRONOUS_IO_NONALERT */ |
      0x00004000 /* FILE_OPEN_FOR_BACKUP_INTENT */ | 0x00200000 /* FILE_OPEN_REPARSE_POINT */;
  const NTSTATUS result =
      create(&handle, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes,
             &status, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 1 /* FILE_OPEN */,
             kOpenAsFolderItself, nullptr, 0);
  if (result >= 0) return Handle(handle);
  ::SetLastError(toError(result));
  return Handle();
}

// `name` without the dots and spaces that end it: how Wine gives the final
// path of such an entry.
std::wstring_view withoutTrailingDotsAndSpaces(std::wstring_view name) {
  const std::size_t end = name.find_last_not_of(L". ");
  return end == std::wstring_view::npos ? std::wstring_view() : name.substr(0, end + 1);
}

// A folder held open, with the path that every name in it is joined to: the
// full path made once, in the form that the wide calls take as it is, so that
// each entry is reached under its exact name (a trailing dot or space, AUX,
// CON.old), never through the system's clean-up of a path.
class Win32Folder : public Folder {
 public:
  Win32Folder(std::wstring path, Handle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {
    if (!path_.ends_with(L'\\')) path_ += L'\\';
  }

  std::optional<FileIdentity> identity() const override { return identityOfHandle(handle_.get()); }

  Refusable<std::vector<FolderEntry>> list() override {
    WIN32_FIND_DATAW found{};
    FolderSearch search(path_ + L'*', found);
    std::vector<FolderEntry> entries;
    if (!search.found()) {
      // The root of an empty drive has not even "." and "..".
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
      return systemRefusal();
    }
    do {
      const std::wstring_view entryName = found.cFileName;
      if (entryName == L"." || entryName == L"..") continue;
      AnsiText ansi = toAnsiCodePage(entryName);
      entries.push_back({.name = std::move(ansi.text),
                         .kind = kindOf(found.dwFileAttributes),
                         .exactName = ansi.exact,
                         .systemName = ansi.exact ? std::string() : toSystemName(entryName)});
    } while (search.next(found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) return systemRefusal();
    return entries;
  }

  Refusable<Standing> lookAt(const std::string& name) override {
    // No access rights asked: this opens no device for use, never waits, and
    // is not refused by a program that holds the file without sharing it.
    const std::wstring path = pathOf(name);
    const Handle handle = createFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle.valid()) {
      if (nothingStandsThere(::GetLastError())) return Standing{};
      return systemRefusal();
    }
    return standingOfOpen(handle.get(), path);
  }

  Refusable<std::unique_ptr<Folder>> openSubfolder(const FolderEntry& entry) override {
    const std::wstring name =
        entry.systemName.empty() ? fromAnsiCodePage(entry.name) : fromSystemName(entry.systemName);
    std::wstring path = path_ + name;
    std::optional<Handle> byName = openSubfolderByName(handle_.get(), name);
    Handle handle =
        byName ? std::move(*byName) : openFolderHandle(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle.valid()) {
      // Nothing, or a file, stands there now.
      const DWORD error = ::GetLastError();
      if (nothingStandsThere(error) || error == ERROR_DIRECTORY) return std::unique_ptr<Folder>();
      return systemRefusal();
    }
    if (standingOfOpen(handle.get(), path).kind != Standing::Kind::folder) {
      return std::unique_ptr<Folder>();
    }
    return std::unique_ptr<Folder>(new Win32Folder(std::move(path), std::move(handle)));
  }

  Refusable<std::unique_ptr<ReadableFile>> openCaptureList(const std::string& name) override {
    const std::wstring path = pathOf(name);
    Handle handle = createFile(path, GENERIC_READ, kShareWithOthers, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle.valid()) return systemRefusal();
    if (standingOfOpen(handle.get(), path).kind != Standing::Kind::file) return notAFile();
    return std::unique_ptr<ReadableFile>(new Win32ReadableFile(std::move(handle)));
  }

  Refusable<std::unique_ptr<NewFile>> createNewFile(const std::string& name) override {
    // The batch list's name, the command's and the process's: a file left by
    // a run that was ended says what it is and whose it was.
    const std::wstring wideName = fromAnsiCodePage(name);
    const std::wstring ending = L".cap2batch-" + digits(::GetCurrentProcessId());
    for (int attempt = 0;; ++attempt) {
      std::wstring newName =
          wideName + ending +
          (attempt > 0 ? L"-" + digits(static_cast<unsigned long>(attempt)) : L"");
      // A name too long for the file system gets a shorter one.
      if (newName.size() + 5 > 255) newName = newName.substr(wideName.size() + 1);
      std::wstring path = path_ + newName + L".part";
      Handle handle =
          createFile(path, GENERIC_WRITE, kShareWithOtherRuns, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
      if (handle.valid()) {
        return std::unique_ptr<NewFile>(new Win32NewFile(std::move(path), std::move(handle)));
      }
      const DWORD error = ::GetLastError();
      // One that a run ended before left under this process's number.
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
      return systemRefusal();
    }
  }

  Refusable<Renamed> renameWithoutReplacing(const std::string& from,
                                            const std::string& to) override {
    // MoveFile fails when `to` exists, so nothing there is ever replaced.
    if (::MoveFileW(pathOf(from).c_str(), pathOf(to).c_str())) return Renamed::moved;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Renamed::newNameTaken;
    if (nothingStandsThere(error)) return Renamed::oldNameGone;
    return systemRefusal();
  }

  Refusable<Renamed> putInPlace(NewFile& file, const std::string& name) override {
    auto& newFile = static_cast<Win32NewFile&>(file);
    if (!::MoveFileW(newFile.path().c_str(), pathOf(name).c_str())) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Renamed::newNameTaken;
      return systemRefusal();
    }
    newFile.placed();
    return Renamed::moved;
  }

  RefusalOrDone replace(NewFile& file, const std::string& name) override {
    // One step, which Windows XP has too. A read-only batch list, or one
    // that another program holds without sharing its deletion, refuses it.
    auto& newFile = static_cast<Win32NewFile&>(file);
    if (!::MoveFileExW(newFile.path().c_str(), pathOf(name).c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return systemRefusal();
    }
    newFile.placed();
    return std::nullopt;
  }

  /// Opens the folder at `path`, held so that it can be neither renamed nor
  /// removed while the run works in it.
  static Handle openFolderHandle(const std::wstring& path, DWORD flags) {
    return createFile(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareWithOthers,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags);
  }

 private:
  std::wstring pathOf(const std::string& name) const { return path_ + fromAnsiCodePage(name); }

  // What the entry open as `handle` at `path` is itself, and which file.
  Standing standingOfOpen(HANDLE handle, const std::wstring& path) {
    if (!isDiskFile(handle)) return {.kind = Standing::Kind::other};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return {.kind = Standing::Kind::other};
    Standing standing{.kind = kindOf(information.dwFileAttributes),
                      .identity = identityOfInformation(information)};
    if (standing.kind != Standing::Kind::link && !standsUnderItsOwnName(handle, path)) {
      standing.kind = Standing::Kind::link;
    }
    return standing;
  }

  // False when what is open as `handle` is not the entry at `path` itself
  // but what a link there leads to. Wine shows a POSIX symbolic link as what
  // it leads to, without the reparse point attribute, so the entry's final
  // path is compared with this folder's followed by the entry's name as the
  // folder lists it. True when the system cannot tell.
  bool standsUnderItsOwnName(HANDLE handle, const std::wstring& path) {
    const std::wstring entry = finalPathInCapitals(handle);
    const std::size_t separator = entry.find_last_of(L'\\');
    if (entry.empty() || separator == std::wstring::npos) return true;
    if (folderFinalPath_.empty()) {
      folderFinalPath_ = finalPathInCapitals(handle_.get());
      if (folderFinalPath_.empty()) return true;
      if (folderFinalPath_.ends_with(L'\\')) folderFinalPath_.pop_back();
    }
    WIN32_FIND_DATAW found{};
    const FolderSearch search(path, found);
    if (!search.found()) return true;
    const std::wstring entryName = inCapitals(found.cFileName);
    if (entryName.empty()) return true;
    // Wine gives a path's last part without the dots and spaces that end
    // it, but keeps them in the folders before it.
    const auto same = [](std::wstring_view one, std::wstring_view other) {
      return one == other ||
             withoutTrailingDotsAndSpaces(one) == withoutTrailingDotsAndSpaces(other);
    };
    const std::wstring_view entryPath = entry;
    return same(entryPath.substr(separator + 1), entryName) &&
           same(entryPath.substr(0, separator), folderFinalPath_);
  }

  std::wstring path_;
  Handle handle_;
  std::wstring folderFinalPath_;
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
  Refusable<Standing> lookAtArgument(const std::string& path) override {
    const SystemPath name(path);
    if (name.namesReservedDevice()) return Standing{.kind = Standing::Kind::other};
    // A junction or a link to a folder is a folder here: an argument is
    // followed.
    const DWORD attributes = attributesOf(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (nothingStandsThere(::GetLastError())) return Standing{};
      return systemRefusal();
    }
    return Standing{.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Standing::Kind::folder
                                                                         : Standing::Kind::file};
  }

  Refusable<std::unique_ptr<Folder>> openFolder(const std::string& path) override {
    // The full path is made here once, as the system reads a path that a
    // user typed; below it, names are joined as they are.
    const SystemPath name(path.empty() ? std::string(".") : path);
    if (name.namesReservedDevice()) return notAFile();
    if (name.full().empty()) return systemRefusal();
    std::wstring full = SystemPath::longForm(name.full());
    Handle handle = Win32Folder::openFolderHandle(full, 0);
    if (!handle.valid()) return systemRefusal();
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle.get(), &information)) return systemRefusal();
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return Refusal{.reason = "is not a folder", .bySystem = false};
    }
    return std::unique_ptr<Folder>(new Win32Folder(std::move(full), std::move(handle)));
  }

  Refusable<std::unique_ptr<ReadableFile>> openForReading(const std::string& path) override {
    const SystemPath name(path);
    // A device (NUL reads nothing, COM1 waits for a line) is no list.
    if (name.namesReservedDevice()) return Refusal{.reason = "is a device", .bySystem = false};
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    Handle handle =
        createFile(name, GENERIC_READ, kShareWithOthers, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!handle.valid()) return systemRefusal();
    // A pipe is read to its end, as on POSIX; any other device is refused.
    const DWORD type = ::GetFileType(handle.get());
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
      return Refusal{.reason = "is a device", .bySystem = false};
    }
    return std::unique_ptr<ReadableFile>(new Win32ReadableFile(std::move(handle)));
  }

  Refusable<std::string> systemText(std::u16string_view text) override {
    AnsiText converted = toAnsiCodePage(std::wstring(text.begin(), text.end()));
    if (!converted.exact) {
      return Refusal{.reason = "it holds a character the system's character set cannot hold",
                     .bySystem = false};
    }
    return std::move(converted.text);
  }

  ByteSink& standardOutput() override { return standardOutput_; }
  ByteSink& standardError() override { return standardError_; }

  const Conventions& conventions() const override { return kWindowed; }
  PathSyntax pathSyntax() const override { return PathSyntax::windows; }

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
