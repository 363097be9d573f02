#include <cerrno>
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
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversion/lead_byte_table.h"
#include "run/completion_chime.h"
#include "run/locale_code_page.h"
#include "run/locale_text_linux.h"
#include "run/platform.h"
#include "run/refusal_keeping_platform.h"

namespace {

// Set when a chime did not end in time; its thread is still in the sound
// system.
bool chimeAbandoned = false;

// The system's words for the error in errno.
std::string systemReason() { return std::strerror(errno); }

class PosixReadableFile : public ReadableFile {
 public:
  explicit PosixReadableFile(int descriptor) : descriptor_(descriptor) {}
  ~PosixReadableFile() override { close(); }

  /// For a FIFO opened without waiting: its first read waits for a writer,
  /// as the open of `cat` would.
  void waitForAWriterFirst() { waitForWriter_ = true; }

  std::size_t read(char* buffer, std::size_t size) override {
    if (descriptor_ < 0 || failed_) return 0;
    if (waitForWriter_) {
      // Linux tells a reader that no writer has come since its open from one
      // whose writers have left: poll reports neither input nor a hang-up
      // until a writer comes, and read would find an end at once.
      pollfd fifo{descriptor_, POLLIN, 0};
      while (::poll(&fifo, 1, -1) < 0 && errno == EINTR) {
      }
      waitForWriter_ = false;
    }
    for (;;) {
      const ssize_t count = ::read(descriptor_, buffer, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno == EINTR) continue;
      failed_ = true;
      return 0;
    }
  }

  bool failed() const override { return failed_; }

  bool isSameFileAs(const std::string& path) const override {
    struct stat open {};
    struct stat named {};
    // stat follows links, so a link to the capture list is caught too.
    if (::fstat(descriptor_, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  }

  void close() override {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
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

FileIdentity identityOfStatus(const struct stat& status) {
  return {.volume = static_cast<std::uint64_t>(status.st_dev),
          .index = static_cast<std::uint64_t>(status.st_ino)};
}

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int descriptor) : descriptor_(descriptor) {}
  ~PosixWritableFile() override { close(); }

  std::optional<FileIdentity> identity() const override {
    struct stat status {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) return std::nullopt;
    return identityOfStatus(status);
  }

  bool write(const char* data, std::size_t size) override {
    if (descriptor_ >= 0 && writeAll(descriptor_, data, size)) return true;
    keepReason();
    return false;
  }

  bool close() override {
    if (descriptor_ < 0) return true;
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    if (result == 0) return true;
    keepReason();
    return false;
  }

  std::string failureReason() const override { return failureReason_; }

 private:
  // The first error is the one that tells why.
  void keepReason() {
    if (failureReason_.empty()) failureReason_ = systemReason();
  }

  int descriptor_;
  std::string failureReason_;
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
FolderEntry::Kind kindOf(DIR* folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat status {};
    if (::fstatat(::dirfd(folder), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return FolderEntry::Kind::other;
    }
    type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
  }
  if (type == DT_REG) return FolderEntry::Kind::file;
  if (type == DT_DIR) return FolderEntry::Kind::folder;
  return FolderEntry::Kind::other;
}

// Takes O_NONBLOCK off a descriptor that was opened with it only so that the
// open could not wait.
bool makeBlocking(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Takes the lock that tells other runs this batch list is being written;
// false when another holds it.
bool lockForWriting(int descriptor) {
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
  return true;
}

class PosixPlatform : public RefusalKeepingPlatform {
 public:
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    // Opened without waiting, so that neither a FIFO without a writer nor a
    // device that waits for a line (a serial port) can hold the run here.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return refused(systemReason());
    auto file = std::make_unique<PosixReadableFile>(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return refused(systemReason());
    // A directory opens for reading here but not on Windows, and a device
    // stands for no list at all: both are files that cannot be opened, as on
    // Windows. A directory is told as the system tells it to cat.
    if (S_ISDIR(status.st_mode)) return refused(std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) return refusedOwn("is not a file");
    if (!makeBlocking(descriptor)) return refused(systemReason());
    // A FIFO is read as cat reads it: from the first writer until every
    // writer has closed it. Reopening it to wait for a writer would miss one
    // that came, wrote and left in between.
    if (S_ISFIFO(status.st_mode)) file->waitForAWriterFirst();
    return file;
  }

  bool namesSomethingOtherThanAFile(const std::string& path) override {
    // stat follows links and opens nothing, so a FIFO cannot make it wait.
    // When it fails (nothing there, a dangling link, no right to look), the
    // move aside and the creation decide.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  }

  std::optional<FileIdentity> identityOf(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identityOfStatus(status);
  }

  bool namesAFolder(const std::string& path) override {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) override {
    DIR* const folder = ::opendir(path.c_str());
    if (folder == nullptr) return listingRefused(systemReason());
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
    if (errno != 0) return listingRefused(systemReason());
    return entries;
  }

  bool namesAnything(const std::string& path) override {
    // lstat looks at a link itself, so one that leads nowhere counts too.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
  }

  std::unique_ptr<WritableFile> createForWriting(const std::string& path,
                                                 Creation creation) override {
    const bool createNew = creation == Creation::createNew;
    // O_EXCL also fails on a link, even one that leads nowhere; O_NOFOLLOW
    // refuses one, so no row is written through a link to another file. An
    // existing file is cut only once it is locked, so that a run never cuts
    // the batch list another run is writing.
    const int how = createNew ? O_CREAT | O_EXCL : O_NOFOLLOW;
    // Without waiting: a FIFO with no reader fails with ENXIO here instead of
    // holding the run. What did open is checked once more, since the path may
    // have changed since the run looked at it.
    const int descriptor = ::open(path.c_str(), O_WRONLY | how | O_NONBLOCK | O_CLOEXEC, 0666);
    // O_NOFOLLOW met a symbolic link.
    if (descriptor < 0 && !createNew && errno == ELOOP) {
      return refusedOwn("the batch list path is not a file");
    }
    if (descriptor < 0) return refused(systemReason());
    auto file = std::make_unique<PosixWritableFile>(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return refused(systemReason());
    if (!S_ISREG(status.st_mode)) return refusedOwn("the batch list path is not a file");
    // A file with a second name elsewhere would be cut under that name too.
    if (!createNew && status.st_nlink != 1) {
      return refusedOwn("the batch list has a second name (a hard link)");
    }
    // Another run holds the lock from its open to its close: it is writing
    // this very file, which must not be cut under it nor mixed with these
    // rows.
    // A file system that keeps no locks at all leaves only that guard out.
    if (!lockForWriting(descriptor)) return refusedOwn("the batch list is in use by another run");
    if (!createNew && ::ftruncate(descriptor, 0) != 0) return refused(systemReason());
    if (!makeBlocking(descriptor)) return refused(systemReason());
    return file;
  }

  RenameOutcome renameWithoutReplacing(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return RenameOutcome::moved;
    }
    if (errno == EEXIST) return takenOrSameFile(from, to);
    if (errno != EINVAL && errno != ENOSYS) return renameRefused({.reason = systemReason()});
    // A file system without no-replace renames: a hard link also fails when
    // the new name is taken, so the backup is never replaced.
    // Should the old name stay, the backup is taken back: both names would
    // share the file that creating the new batch list is about to empty.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return RenameOutcome::moved;
      const std::string reason = systemReason();
      ::unlink(to.c_str());
      return renameRefused({.reason = reason});
    }
    if (errno == EEXIST) return takenOrSameFile(from, to);
    // Hard links refused too (some network shares and user-space mounts): a
    // plain rename, made only when nothing stands at the backup name. The
    // only race left is another process creating the backup between this
    // lstat and the rename, which would then replace it.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) return takenOrSameFile(from, to);
    if (errno != ENOENT) return renameRefused({.reason = systemReason()});
    if (::rename(from.c_str(), to.c_str()) == 0) return RenameOutcome::moved;
    return renameRefused({.reason = systemReason()});
  }

  std::optional<std::string> systemText(std::u16string_view text) override {
    LocaleText converted = fromUtf16(text, localeCharacterSet(activeLocaleName()));
    if (!converted.text) refusedOwn(std::move(converted.refusal));
    return std::move(converted.text);
  }

  ByteSink& standardOutput() override { return standardOutput_; }
  ByteSink& standardError() override { return standardError_; }

  const Conventions& conventions() const override { return kUnix; }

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
  static constexpr Conventions kUnix{.lineEnd = "\n",
                                     .failedStatus = 1,
                                     .noListStatus = 2,
                                     .reportsFailures = true,
                                     .windowsPaths = false};

  // Why a rename without replacing found `to` taken. Only another plain file
  // there is a backup to keep. A folder, a FIFO, a device or a link (even one
  // that leads nowhere, or to /dev/null) is no backup, and neither is
  // `from`'s own file under a second name, reached by a hard or symbolic link
  // from either name: keeping it as the backup and cutting the batch list
  // would lose the batch list.
  RenameOutcome takenOrSameFile(const std::string& from, const std::string& to) {
    struct stat moving {};
    struct stat taken {};
    if (::stat(from.c_str(), &moving) != 0 || ::lstat(to.c_str(), &taken) != 0) {
      return renameRefused({.reason = systemReason()});
    }
    if (!S_ISREG(taken.st_mode)) {
      return renameRefused(
          {.reason = "its backup name is taken by something other than a file", .bySystem = false});
    }
    if (identityOfStatus(moving) == identityOfStatus(taken)) {
      return renameRefused(
          {.reason = "its backup name is another name of the same file", .bySystem = false});
    }
    return RenameOutcome::newNameTaken;
  }

  StandardStreamSink standardOutput_{STDOUT_FILENO};
  StandardStreamSink standardError_{STDERR_FILENO};
};

}  // namespace

Platform& systemPlatform() {
  static PosixPlatform platform;
  return platform;
}

void prepareProcess() {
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
