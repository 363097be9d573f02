// A library preloaded (LD_PRELOAD) into the command by the fault-injection
// tests, to make system calls fail the way some file systems and devices make
// them fail. Each fault is off unless its environment variable is set:
//
//   FAULT_RENAMEAT2_ERRNO=N  renameat2 fails with errno N (EINVAL, ENOSYS), as
//                            on a file system without no-replace renames.
//   FAULT_LINK_ERRNO=N       link and linkat fail with errno N (EPERM), as on
//                            a file system that refuses hard links.
//   FAULT_READ_LIMIT=N       read hands out N bytes in all of the file whose
//   FAULT_READ_FILE=NAME     path ends in /NAME, then fails with EIO, as a
//                            disk with a bad block would. Other files read as
//                            usual (a launcher such as valgrind reads some).
//   FAULT_WRITE_LIMIT=N      write takes N bytes in all into the files that
//   FAULT_WRITE_FOLDER=PATH  stand directly in the folder PATH (absolute,
//                            without links), then fails with EIO, as a disk
//                            that goes bad would. Other writes (standard
//                            output, a log) go through.
//   FAULT_APPEAR_AT=NAME     the first time the command renames a file to
//                            NAME (a name in the folder it holds), another
//                            process has just made a file of that name,
//                            holding "another run's rows".
//   FAULT_LOG=PATH           each fault that fires appends its call's name
//                            and a line feed to PATH, so a test can tell that
//                            the fault was reached.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value of the environment variable `name` as a number; -1 when unset.
long long setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? -1 : std::atoll(value);
}

void logFault(const char* call) {
  const char* path = std::getenv("FAULT_LOG");
  if (path == nullptr) return;
  const int log = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (log < 0) return;
  const std::size_t length = std::strlen(call);
  if (::write(log, call, length) == static_cast<ssize_t>(length)) {
    [[maybe_unused]] const ssize_t ignored = ::write(log, "\n", 1);
  }
  ::close(log);
}

// Fails the call with errno `error` when it is set (not -1).
bool failWith(long long error, const char* call) {
  if (error < 0) return false;
  logFault(call);
  errno = static_cast<int>(error);
  return true;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

long long bytesHandedOut = 0;

// The path of the file `descriptor` is open on, into `path`; false when the
// system cannot tell.
bool pathOf(int descriptor, char (&path)[4096]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  const ssize_t length = ::readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return true;
}

// True when `descriptor` is open on a file whose path ends in "/" + `name`.
bool isFile(int descriptor, const char* name) {
  char path[4096];
  if (!pathOf(descriptor, path)) return false;
  const std::size_t nameLength = std::strlen(name);
  const std::size_t pathLength = std::strlen(path);
  return pathLength > nameLength && path[pathLength - nameLength - 1] == '/' &&
         std::strcmp(path + pathLength - nameLength, name) == 0;
}

// True when `descriptor` is open on a file that stands directly in `folder`.
bool isFileIn(int descriptor, const char* folder) {
  char path[4096];
  if (!pathOf(descriptor, path)) return false;
  const char* const lastSeparator = std::strrchr(path, '/');
  const std::size_t folderLength = std::strlen(folder);
  return lastSeparator != nullptr &&
         static_cast<std::size_t>(lastSeparator - path) == folderLength &&
         std::strncmp(path, folder, folderLength) == 0;
}

long long bytesTaken = 0;

// Makes `call` (a read or a write of `size` bytes, given how many it may
// move) move bytes until `limit` of them have moved in all, counted in
// `moved`; after that, it fails with EIO.
template <typename Call>
ssize_t withinLimit(long long limit, long long& moved, std::size_t size, const char* name,
                    Call call) {
  const long long left = limit - moved;
  if (left <= 0 && failWith(EIO, name)) return -1;
  const ssize_t count = call(std::min(size, static_cast<std::size_t>(left)));
  if (count > 0) moved += count;
  return count;
}

// Makes the file that FAULT_APPEAR_AT names in `folder` just before the
// command's first rename to it.
void appearBefore(int folder, const char* to) {
  static bool appeared = false;
  const char* name = std::getenv("FAULT_APPEAR_AT");
  if (appeared || name == nullptr || std::strcmp(name, to) != 0) return;
  appeared = true;
  const int other = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (other < 0) return;
  logFault("appear");
  constexpr char kRows[] = "another run's rows\r\n";
  [[maybe_unused]] const ssize_t ignored = ::write(other, kRows, sizeof kRows - 1);
  ::close(other);
}

}  // namespace

extern "C" {

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  appearBefore(toFolder, to);
  if (failWith(setting("FAULT_RENAMEAT2_ERRNO"), "renameat2")) return -1;
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
  static const Renameat2 real = next<Renameat2>("renameat2");
  return real(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) {
  if (failWith(setting("FAULT_LINK_ERRNO"), "link")) return -1;
  using Link = int (*)(const char*, const char*);
  static const Link real = next<Link>("link");
  return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if (failWith(setting("FAULT_LINK_ERRNO"), "linkat")) return -1;
  using Linkat = int (*)(int, const char*, int, const char*, int);
  static const Linkat real = next<Linkat>("linkat");
  return real(fromFolder, from, toFolder, to, flags);
}

ssize_t read(int descriptor, void* buffer, std::size_t size) {
  using Read = ssize_t (*)(int, void*, std::size_t);
  static const Read real = next<Read>("read");
  const long long limit = setting("FAULT_READ_LIMIT");
  const char* file = std::getenv("FAULT_READ_FILE");
  if (limit < 0 || size == 0 || file == nullptr || !isFile(descriptor, file)) {
    return real(descriptor, buffer, size);
  }
  return withinLimit(limit, bytesHandedOut, size, "read",
                     [&](std::size_t part) { return real(descriptor, buffer, part); });
}

ssize_t write(int descriptor, const void* data, std::size_t size) {
  using Write = ssize_t (*)(int, const void*, std::size_t);
  static const Write real = next<Write>("write");
  const long long limit = setting("FAULT_WRITE_LIMIT");
  const char* folder = std::getenv("FAULT_WRITE_FOLDER");
  if (limit < 0 || size == 0 || folder == nullptr || *folder == '\0' ||
      !isFileIn(descriptor, folder)) {
    return real(descriptor, data, size);
  }
  return withinLimit(limit, bytesTaken, size, "write",
                     [&](std::size_t part) { return real(descriptor, data, part); });
}

}  // extern "C"
