#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversion/lead_byte_table.h"
#include "run/completion_chime.h"
#include "run/locale_code_page.h"
#include "run/locale_text_linux.h"
#include "run/platform.h"

namespace {

// Set when a chime did not end in time; its thread is still in the sound
// system.
bool chimeAbandoned = false;

// The system's words for the error in errno.
std::string systemReason() { return std::strerror(errno); }

FileIdentity identityOfStatus(const struct stat& status) {
  return {.volume = static_cast<std::uint64_t>(status.st_dev),
          .index = static_cast<std::uint64_t>(status.st_ino)};
}

Standing::Kind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Standing::Kind::file;
  if (S_ISDIR(mode)) return Standing::Kind::folder;
  if (S_ISLNK(mode)) return Standing::Kind::link;
  return Standing::Kind::other;
}

Standing standingOf(const struct stat& status) {
  return {.kind = kindOfMode(status.st_mode), .identity = identityOfStatus(status)};
}

Refusal systemRefusal() { return {.reason = systemReason()}; }

// A descriptor that is closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  ~Descriptor() { close(); }
  int get() const { return descriptor_; }
  /// Closes it; false with errno set when the system reports an error.
  bool close() {
    if (descriptor_ < 0) return true;
    return ::close(std::exchange(descriptor_, -1)) == 0;
  }

 private:
  int descriptor_;
};

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(Descriptor descriptor, const struct stat& status)
      : descriptor_(std::move(descriptor)), identity_(identityOfStatus(status)) {}

  /// For a FIFO opened without waiting: its first read waits for a writer,
  /// as the open of `cat` would.
  void waitForAWriterFirst() { waitForWriter_ = true; }

  std::size_t read(char* buffer, std::size_t size) override {
    if (descriptor_.get() < 0 || failed_) return 0;
    if (waitForWriter_) {
      // Linux tells a reader that no writer has come since its open from one
      // whose writers have left: poll reports neither input nor a hang-up
      // until a writer comes, and read would find an end at once.
      pollfd fifo{descriptor_.get(), POLLIN, 0};
      while (::poll(&fifo, 1, -1) < 0 && errno == EINTR) {
      }
      waitForWriter_ = false;
    }
    for (;;) {
      const ssize_t count = ::read(descriptor_.get(), buffer, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno == EINTR) continue;
      failed_ = true;
      return 0;
    }
  }

  bool failed() const override { return failed_; }

  std::optional<FileIdentity> identity() const override { return identity_; }

  void close() override { descriptor_.close(); }

 private:
  Descriptor descriptor_;
  FileIdentity identity_;
  bool waitForWriter_ = false;
  bool failed_ = false;
};

bool writeAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(descriptor, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// How a rename that never replaces ended: 0 when done, else the errno.
int renameWithoutReplacingIn(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without no-replace renames: a hard link also fails when
  // the new name is taken, so nothing there is ever replaced. Should the old
  // name stay, the new one is taken back, so that both names are as they
  // were.
  if (::linkat(folder, from, folder, to, 0) == 0) {
    if (::unlinkat(folder, from, 0) == 0) return 0;
    const int error = errno;
    ::unlinkat(folder, to, 0);
    return error;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Hard links refused too (some network shares and user-space mounts): a
  // plain rename, made only when nothing stands at the new name. The only
  // race left is another process creating that name between this look and
  // the rename, which would then replace it.
  struct stat status {};
  if (::fstatat(folder, to, &status, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

// The new batch list, written under a name of its own beside the batch list
// until it takes its place.
class PosixNewFile : public NewFile {
 public:
  PosixNewFile(int folder, std::string name, Descriptor descriptor, FileIdentity identity)
      : folder_(folder),
        name_(std::move(name)),
        descriptor_(std::move(descriptor)),
        identity_(identity) {}
  ~PosixNewFile() override {
    descriptor_.close();
    if (!placed_) ::unlinkat(folder_, name_.c_str(), 0);
  }

  bool write(const char* data, std::size_t size) override {
    if (descriptor_.get() >= 0 && writeAll(descriptor_.get(), data, size)) return true;
    keepReason();
    return false;
  }

  RefusalOrDone finish() override {
    if (!descriptor_.close()) keepReason();
    if (failureReason_.empty()) return std::nullopt;
    return Refusal{.reason = failureReason_};
  }

  std::optional<FileIdentity> identity() const override { return identity_; }

  const std::string& name() const { return name_; }
  void placed() { placed_ = true; }

 private:
  // The first error is the one that tells why.
  void keepReason() {
    if (failureReason_.empty()) failureReason_ = systemReason();
  }

  int folder_;
  std::string name_;
  Descriptor descriptor_;
  FileIdentity identity_;
  std::string failureReason_;
  bool placed_ = false;
};

// Standard output or standard error.
class StandardStreamSink : public ByteSink {
 public:
  explicit StandardStreamSink(int descriptor) : descriptor_(descriptor) {}
  bool write(const char* data, std::size_t size) override {
    return writeAll(descriptor_, data, size);
  }

 private:
  int descriptor_;
};

// What an entry of `folder` is itself, a link never followed. Most file
// systems say so in the entry; others are asked.
Standing::Kind kindOf(DIR* folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return Standing::Kind::file;
    case DT_DIR:
      return Standing::Kind::folder;
    case DT_UNKNOWN:
      break;
    default:
      return Standing::Kind::other;
  }
  struct stat status {};
  if (::fstatat(::dirfd(folder), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return Standing::Kind::other;
  }
  return kindOfMode(status.st_mode);
}

// Takes O_NONBLOCK off a descriptor that was opened with it only so that the
// open could not wait.
bool makeBlocking(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A folder held open by its descriptor: every name is looked up in it.
class PosixFolder : public Folder {
 public:
  explicit PosixFolder(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}

  std::optional<FileIdentity> identity() const override {
    struct stat status {};
    if (::fstat(descriptor_.get(), &status) != 0) return std::nullopt;
    return identityOfStatus(status);
  }

  Refusable<std::vector<FolderEntry>> list() override {
    // A description of its own, so that the listing starts at the first
    // entry and the folder's own descriptor stays open after it.
    const int listing = ::openat(descriptor_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return systemRefusal();
    DIR* const folder = ::fdopendir(listing);
    if (folder == nullptr) {
      const Refusal refusal = systemRefusal();
      ::close(listing);
      return refusal;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, ::closedir);
    std::vector<FolderEntry> entries;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(folder);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({.name = std::string(name), .kind = kindOf(folder, *entry)});
    }
    if (errno != 0) return systemRefusal();
    return entries;
  }

  Refusable<Standing> lookAt(const std::string& name) override {
    struct stat status {};
    if (::fstatat(descriptor_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Standing{};
      return systemRefusal();
    }
    return standingOf(status);
  }

  Refusable<std::unique_ptr<Folder>> openSubfolder(const FolderEntry& entry) override {
    // O_DIRECTORY fails on a FIFO before opening it, so nothing waits here.
    const int descriptor = ::openat(descriptor_.get(), entry.name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) return std::unique_ptr<Folder>(new PosixFolder(Descriptor(descriptor)));
    // A link (ELOOP), a file (ENOTDIR) or nothing took its place.
    if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) return std::unique_ptr<Folder>();
    return systemRefusal();
  }

  Refusable<std::unique_ptr<ReadableFile>> openCaptureList(const std::string& name) override {
    // Without waiting and without following a link: a FIFO or a link that
    // took a listed file's place is refused, and nothing outside the folder
    // is read.
    Descriptor descriptor(
        ::openat(descriptor_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0) {
      if (errno == ELOOP) return Refusal{.reason = "is not a file", .bySystem = false};
      return systemRefusal();
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) return systemRefusal();
    if (!S_ISREG(status.st_mode)) return Refusal{.reason = "is not a file", .bySystem = false};
    // O_NONBLOCK means nothing to a regular file's reads.
    return std::unique_ptr<ReadableFile>(new PosixReadableFile(std::move(descriptor), status));
  }

  Refusable<std::unique_ptr<NewFile>> createNewFile(const std::string& name) override {
    // The batch list's name, the command's and the process's: a file left by
    // a run that was killed says what it is and whose it was.
    static const std::string ending = ".cap2batch-" + std::to_string(::getpid());
    for (int attempt = 0;; ++attempt) {
      std::string newName = name + ending + (attempt > 0 ? "-" + std::to_string(attempt) : "");
      // A name too long for the file system gets a shorter one.
      if (newName.size() + 5 > NAME_MAX) newName = newName.substr(name.size() + 1);
      newName += ".part";
      Descriptor descriptor(::openat(descriptor_.get(), newName.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (descriptor.get() < 0) {
        // One that a run killed before left under this process's number.
        if (errno == EEXIST && attempt < 100) continue;
        return systemRefusal();
      }
      struct stat status {};
      if (::fstat(descriptor.get(), &status) != 0) {
        const Refusal refusal = systemRefusal();
        ::unlinkat(descriptor_.get(), newName.c_str(), 0);
        return refusal;
      }
      return std::unique_ptr<NewFile>(new PosixNewFile(
          descriptor_.get(), std::move(newName), std::move(descriptor), identityOfStatus(status)));
    }
  }

  Refusable<Renamed> renameWithoutReplacing(const std::string& from,
                                            const std::string& to) override {
    switch (const int error =
                renameWithoutReplacingIn(descriptor_.get(), from.c_str(), to.c_str())) {
      case 0:
        return Renamed::moved;
      case EEXIST:
        return Renamed::newNameTaken;
      case ENOENT:
        return Renamed::oldNameGone;
      default:
        return Refusal{.reason = std::strerror(error)};
    }
  }

  Refusable<Renamed> putInPlace(NewFile& file, const std::string& name) override {
    auto& newFile = static_cast<PosixNewFile&>(file);
    const int error =
        renameWithoutReplacingIn(descriptor_.get(), newFile.name().c_str(), name.c_str());
    if (error == EEXIST) return Renamed::newNameTaken;
    if (error != 0) return Refusal{.reason = std::strerror(error)};
    newFile.placed();
    return Renamed::moved;
  }

  RefusalOrDone replace(NewFile& file, const std::string& name) override {
    auto& newFile = static_cast<PosixNewFile&>(file);
    // A batch list that may not be written is not replaced either, as it
    // would not have been cut and rewritten.
    struct stat previous {};
    if (::faccessat(descriptor_.get(), name.c_str(), W_OK, AT_EACCESS) != 0 ||
        ::fstatat(descriptor_.get(), name.c_str(), &previous, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fchmodat(descriptor_.get(), newFile.name().c_str(), previous.st_mode & 07777, 0) != 0 ||
        ::renameat(descriptor_.get(), newFile.name().c_str(), descriptor_.get(), name.c_str()) !=
            0) {
      return systemRefusal();
    }
    newFile.placed();
    return std::nullopt;
  }

 private:
  Descriptor descriptor_;
};

class PosixPlatform : public Platform {
 public:
  Refusable<Standing> lookAtArgument(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return Standing{};
      return systemRefusal();
    }
    return standingOf(status);
  }

  Refusable<std::unique_ptr<Folder>> openFolder(const std::string& path) override {
    const int descriptor =
        ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return systemRefusal();
    return std::unique_ptr<Folder>(new PosixFolder(Descriptor(descriptor)));
  }

  Refusable<std::unique_ptr<ReadableFile>> openForReading(const std::string& path) override {
    // Opened without waiting, so that neither a FIFO without a writer nor a
    // device that waits for a line (a serial port) can hold the run here.
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0) return systemRefusal();
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) return systemRefusal();
    // A directory opens for reading here but not on Windows, and a device
    // stands for no list at all: both are files that cannot be opened, as on
    // Windows. A directory is told as the system tells it to cat.
    if (S_ISDIR(status.st_mode)) return Refusal{.reason = std::strerror(EISDIR)};
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
      return Refusal{.reason = "is not a file", .bySystem = false};
    }
    if (!S_ISFIFO(status.st_mode)) {
      return std::unique_ptr<ReadableFile>(new PosixReadableFile(std::move(descriptor), status));
    }
    // A FIFO is read as cat reads it: from the first writer until every
    // writer has closed it. Reopening it to wait for a writer would miss one
    // that came, wrote and left in between.
    if (!makeBlocking(descriptor.get())) return systemRefusal();
    auto file = std::make_unique<PosixReadableFile>(std::move(descriptor), status);
    file->waitForAWriterFirst();
    return std::unique_ptr<ReadableFile>(std::move(file));
  }

  Refusable<std::string> systemText(std::u16string_view text) override {
    LocaleText converted = fromUtf16(text, localeCharacterSet(activeLocaleName()));
    if (!converted.text) return Refusal{.reason = std::move(converted.refusal), .bySystem = false};
    return std::move(*converted.text);
  }

  ByteSink& standardOutput() override { return standardOutput_; }
  ByteSink& standardError() override { return standardError_; }

  const Conventions& conventions() const override { return kUnix; }
  PathSyntax pathSyntax() const override { return PathSyntax::posix; }

  void playCompletionChime() override {
    // On a thread of its own, so that a sound system that never returns
    // (a device that never drains, a driver that hangs) cannot hold the run.
    // The task's shared state outlives the wait, should the thread go on.
    std::packaged_task<void()> play(playChimeSound);
    const std::future<void> ended = play.get_future();
    std::thread player;
    try {
      player = std::thread(std::move(play));
    } catch (const std::system_error&) {
      return;  // no thread to be had: no chime rather than one that may hang
    }
    if (ended.wait_for(kChimeTimeLimit) == std::future_status::ready) {
      player.join();
      return;
    }
    player.detach();
    chimeAbandoned = true;
  }

 private:
  // A command run from a shell: LF line ends, each failure named on standard
  // error, and the statuses of grep and cmp, which xargs and shells take for
  // "failed" and "used wrongly" rather than for "stop now".
  static constexpr Conventions kUnix{
      .lineEnd = "\n", .failedStatus = 1, .noListStatus = 2, .reportsFailures = true};

  StandardStreamSink standardOutput_{STDOUT_FILENO};
  StandardStreamSink standardError_{STDERR_FILENO};
};

}  // namespace

Platform& systemPlatform() {
  static PosixPlatform platform;
  return platform;
}

void prepareProcess() {
  // Each list takes its buffers and gives them back; kept, rather than handed
  // back to the system each time, they cost an archive no system calls.
  ::mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
  setLeadByteTable(builtInLeadByteRanges(codePageForLocale(activeLocaleName())));
  // A closed pipe on standard output must not end the run: the echo is
  // fire-and-forget. A file-size limit must end it with -1, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

CommandLine systemCommandLine(int argc, char* argv[]) {
  // The bytes as given: POSIX hands over names as they stand on disk.
  return {.arguments = {argv, argv + argc}};
}

void endProcess(int status) {
  // A thread still in the sound system: the libraries' clean-up at exit
  // would run beside it, or wait for it.
  if (chimeAbandoned) ::_exit(status);
  std::exit(status);
}
