#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "conversion/byte_stream.h"
#include "conversion/path_names.h"
#include "run/command_line.h"

// The operating-system seam. Everything that differs between Windows and POSIX
// goes through these types; each platform implements them in its own file.

/// What tells one file from another whatever path leads to it: another letter
/// case, a short name, a hard or symbolic link.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// Why the platform refused a call.
struct Refusal {
  /// The system's own words where it gave a reason (no such file, no right, a
  /// name too long), else a short reason of the platform's own that says it
  /// whole ("is not a file").
  std::string reason;
  /// True when `reason` is the system's: it tells what went wrong, not with
  /// what.
  bool bySystem = true;
};

/// The result of a call that the system may refuse: a value, or why not.
/// Each call returns its own refusal, so nothing is read from the platform
/// afterwards.
template <class T>
class Refusable {
 public:
  Refusable(T value) : outcome_(std::move(value)) {}
  Refusable(Refusal refusal) : outcome_(std::move(refusal)) {}
  explicit operator bool() const { return outcome_.index() == 0; }
  T& operator*() { return std::get<0>(outcome_); }
  T* operator->() { return &std::get<0>(outcome_); }
  const Refusal& refusal() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, Refusal> outcome_;
};

/// A call that gives nothing back but may be refused: nothing when it was
/// done, else why not.
using RefusalOrDone = std::optional<Refusal>;

/// What stands at a name, looked at once, a link never followed.
struct Standing {
  enum class Kind {
    nothing,
    /// A regular file.
    file,
    folder,
    /// A symbolic link, a junction or other reparse point, whatever it leads
    /// to (or nothing).
    link,
    /// A FIFO, a socket, a device, or a name the system takes for one.
    other,
  };
  Kind kind = Kind::nothing;
  /// Which file or folder it is; zero for nothing.
  FileIdentity identity = {};
};

/// A file open for reading. Other readers and writers are not denied.
class ReadableFile : public ByteSource {
 public:
  /// Which file this is; nothing when the system cannot tell.
  virtual std::optional<FileIdentity> identity() const = 0;
  virtual void close() = 0;
};

/// A new file, written under a name of its own in the batch list's folder
/// until it is complete, so that the batch list's name never holds part of
/// a batch list. Removed when it is destroyed before it took a batch list's
/// place, so a list that fails leaves nothing of it.
class NewFile : public ByteSink {
 public:
  /// Which file this is; nothing when the system cannot tell.
  virtual std::optional<FileIdentity> identity() const = 0;
  /// Closes the file, writing out everything: nothing when every write and
  /// the close succeeded, else why the first that failed did.
  virtual RefusalOrDone finish() = 0;
};

/// One entry of a folder, as a listing gives it: the entry itself, never
/// what a link there leads to.
struct FolderEntry {
  /// Its name, in the system's own text.
  std::string name;
  /// A regular file, a folder, or anything else (never `nothing`).
  Standing::Kind kind = Standing::Kind::other;
  /// False when the system could not give the name in its own text (a
  /// character the ANSI code page cannot hold): `name` then names another
  /// entry, or none.
  bool exactName = true;
  /// The name as the system itself gives it, by which its folder reaches it
  /// whatever `exactName` says; empty where `name` is that name.
  std::string systemName = {};
};

/// What became of a rename that never replaces.
enum class Renamed {
  /// Done.
  moved,
  /// Not done: something already stands at the new name.
  newNameTaken,
  /// Not done: nothing stands at the old name any more.
  oldNameGone,
};

/// A folder held open: the folder of a list named on the command line, or
/// one met in a walk. Every name given to it is one entry of it, as its
/// listing gives it or as the last part of a path: the calls act on that
/// entry of this very folder, whatever happens meanwhile to the path that led
/// here, and never follow a link at it.
class Folder {
 public:
  virtual ~Folder() = default;

  /// Which folder this is; nothing when the system cannot tell.
  virtual std::optional<FileIdentity> identity() const = 0;

  /// The entries, in no particular order, without "." and "..".
  virtual Refusable<std::vector<FolderEntry>> list() = 0;

  /// What stands at `name`.
  virtual Refusable<Standing> lookAt(const std::string& name) = 0;

  /// The subfolder `entry` of this folder's listing, held open, reached by
  /// its name as the system gives it; null when anything but a folder stands
  /// there now (a link to one included, or nothing), refused when the folder
  /// cannot be opened.
  virtual Refusable<std::unique_ptr<Folder>> openSubfolder(const FolderEntry& entry) = 0;

  /// The capture list `name`, opened without waiting; refused unless it is a
  /// regular file (a link, a FIFO or a device that took a list's place).
  virtual Refusable<std::unique_ptr<ReadableFile>> openCaptureList(const std::string& name) = 0;

  /// A new, empty file that is to become the batch list `name`, under a name
  /// of its own that says what it is.
  virtual Refusable<std::unique_ptr<NewFile>> createNewFile(const std::string& name) = 0;

  /// Renames `from` to `to` unless something stands at `to`; never replaces.
  /// A link at `from` is renamed itself.
  virtual Refusable<Renamed> renameWithoutReplacing(const std::string& from,
                                                    const std::string& to) = 0;

  /// Puts the finished `file` in place as `name` unless something stands at
  /// `name`: `oldNameGone` is never the result.
  virtual Refusable<Renamed> putInPlace(NewFile& file, const std::string& name) = 0;

  /// Puts the finished `file` in place as `name` in one step, replacing the
  /// regular file that stands there, whose permissions it takes. Refused
  /// when that file may not be written (read-only).
  virtual RefusalOrDone replace(NewFile& file, const std::string& name) = 0;
};

/// How the command speaks to whoever started it. A command run from a shell
/// follows Unix conventions; the Windows program, which has no console, ends
/// its lines as Windows does and reports only through its exit status.
struct Conventions {
  /// What ends each line on standard output. The batch list ends its rows in
  /// CR LF on every system: it is a file for the editing application.
  std::string_view lineEnd;
  /// The exit status when a list could not be converted.
  int failedStatus;
  /// The exit status without a capture list.
  int noListStatus;
  /// True when each list that failed is named on standard error with the
  /// reason, and a failed write of --help or --version ends with
  /// failedStatus; false when the run says nothing of either.
  bool reportsFailures;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const Conventions& conventions() const = 0;

  /// How this system's paths are written.
  virtual PathSyntax pathSyntax() const = 0;

  /// What stands at `path`, named on the command line, following links: the
  /// user named the path, so a link to a folder there is a folder.
  virtual Refusable<Standing> lookAtArgument(const std::string& path) = 0;

  /// The folder at `path`, named on the command line or the folder part of a
  /// path named there (empty for the current folder), held open, links
  /// followed.
  virtual Refusable<std::unique_ptr<Folder>> openFolder(const std::string& path) = 0;

  /// Opens the capture list at `path`, named on the command line, for
  /// reading, following links. Refused when it cannot: missing, a directory,
  /// a device (on Windows also a reserved device name such as NUL or COM1),
  /// no right to read, an empty path. A FIFO opens as it would for `cat`:
  /// when a writer comes.
  virtual Refusable<std::unique_ptr<ReadableFile>> openForReading(const std::string& path) = 0;

  /// `text` in the system's own text, as a capture list without a byte-order
  /// mark holds it: the ANSI code page on Windows, the locale's character set
  /// on POSIX (UTF-8 for the C and POSIX locales). Refused when a character
  /// has no exact equal there (converted back, the text would differ) or the
  /// system's text cannot be made at all; never a best fit or a default
  /// character. The refusal's reason says which, in the platform's words.
  virtual Refusable<std::string> systemText(std::u16string_view text) = 0;

  /// Standard output. Writing to it never fails loudly: a process without one
  /// (a windowed program started from the desktop) drops the bytes.
  virtual ByteSink& standardOutput() = 0;

  /// Standard error, written as standardOutput is.
  virtual ByteSink& standardError() = 0;

  /// Plays the completion chime and returns when it has ended, or when it
  /// has not ended within kChimeTimeLimit (a sound system that never starts
  /// or never drains): endProcess then ends the process without waiting for
  /// it.
  /// Never fails: without a sound device it returns at once.
  virtual void playCompletionChime() = 0;
};

/// The platform the program runs on.
Platform& systemPlatform();

/// Makes the process ready before the run: fills the lead-byte table from the
/// active code page and keeps signals from ending the process where an error
/// return is wanted instead.
void prepareProcess();

/// The command line as the run takes it. On Windows it is the system's own
/// (UTF-16) command line, split as the C runtime splits it, each argument
/// converted to the ANSI code page; `argc` and `argv` are then used only
/// should the system not hand it over.
CommandLine systemCommandLine(int argc, char* argv[]);

/// Ends the process with `status` once the run is over, as returning from
/// main would; after a chime that did not end in time, at once, so that
/// nothing waits for the sound system or runs beside it.
[[noreturn]] void endProcess(int status);
