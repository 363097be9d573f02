#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/byte_stream.h"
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

/// A file open for reading. Other readers and writers are not denied.
class ReadableFile : public ByteSource {
 public:
  /// True when `path` names this very file (through another letter case, a
  /// short name or a link), as far as the system can tell; false when `path`
  /// names another file or none.
  virtual bool isSameFileAs(const std::string& path) const = 0;
  virtual void close() = 0;
};

/// A file open for writing, created empty or cut to length 0. Until it is
/// closed, no other run can have it for writing.
class WritableFile : public ByteSink {
 public:
  /// Which file this is; nothing when the system cannot tell.
  virtual std::optional<FileIdentity> identity() const = 0;
  /// Returns false when the system reports an error while closing.
  virtual bool close() = 0;
  /// Why the first write or the close that failed did, in the system's words;
  /// empty while none has.
  virtual std::string failureReason() const = 0;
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
  /// True where paths are Windows': '\' joins a folder and a name, '/'
  /// separates too, and "D:" names the current folder of a drive. False
  /// where only '/' separates.
  bool windowsPaths;
};

/// One entry of a folder, as a listing gives it: the entry itself, never
/// what a link there leads to.
struct FolderEntry {
  enum class Kind {
    /// A regular file.
    file,
    /// A folder.
    folder,
    /// Anything else: a symbolic link, a junction or other reparse point
    /// (whatever it leads to), a FIFO, a socket, a device.
    other,
  };
  /// Its name, in the system's own text.
  std::string name;
  Kind kind = Kind::other;
  /// False when the system could not give the name in its own text (a
  /// character the ANSI code page cannot hold): `name` then names another
  /// entry, or none.
  bool exactName = true;
};

/// Why the platform refused a call.
struct Refusal {
  /// The system's own words where it gave a reason (no such file, no right, a
  /// name too long), else a short reason of the platform's own that says it
  /// whole ("the batch list is in use by another run").
  std::string reason;
  /// True when `reason` is the system's: it tells what went wrong, not with
  /// what.
  bool bySystem = true;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const Conventions& conventions() const = 0;

  /// Why the last call of this platform that failed was refused. Set by
  /// openForReading, createForWriting, renameWithoutReplacing, listFolder
  /// and systemText when they fail.
  virtual Refusal lastRefusal() const = 0;

  /// Opens an existing file for reading. Returns null when it cannot: missing,
  /// a directory, a device (on Windows also a reserved device name such as
  /// NUL or COM1), no right to read, an empty path. A FIFO opens as it would
  /// for `cat`: when a writer comes.
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& path) = 0;

  /// True when something other than a regular file stands at `path`: a
  /// directory, a FIFO, a socket, a device, a link to one of these, or a name
  /// the system takes for a device. False when a regular file (or a link to
  /// one) stands there, when nothing does, or when the system cannot tell.
  /// Opens nothing that could block.
  virtual bool namesSomethingOtherThanAFile(const std::string& path) = 0;

  /// True when anything stands at `path`, looked at without following a
  /// link: a file, a directory, a device, a link itself (even one that leads
  /// nowhere); also when the system cannot tell. False only when the system
  /// reports that nothing stands there. Opens nothing.
  virtual bool namesAnything(const std::string& path) = 0;

  /// Which file stands at `path`, following links; nothing when none does or
  /// the system cannot tell. Opens nothing that could block.
  virtual std::optional<FileIdentity> identityOf(const std::string& path) = 0;

  /// True when a folder stands at `path`, following links (a junction, a
  /// link to a folder). Opens nothing that could block.
  virtual bool namesAFolder(const std::string& path) = 0;

  /// The entries of the folder at `path`, in no particular order, without
  /// "." and "..", each told as what it is itself, never through a link.
  /// Nothing when the folder cannot be read (no right, a name too long, gone
  /// meanwhile); lastRefusal then says why.
  virtual std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) = 0;

  /// How createForWriting treats what stands at the path.
  enum class Creation {
    /// A new file: fails when anything stands at the path, a link included.
    createNew,
    /// The file that stands there, cut to length 0: fails when nothing does,
    /// and unless it is a plain file with a single name: never a symbolic
    /// link, junction or other reparse point, nor a file with hard links.
    replaceExisting,
  };

  /// Opens `path` for writing as `creation` says and holds it so that no
  /// other run can write it until it is closed (a lock on POSIX, a share
  /// mode that refuses writing and deleting on Windows); only then is an
  /// existing file cut. Returns null when it cannot: a directory stands
  /// there, no right, no such folder, something stands there (createNew) or
  /// nothing, or no plain file, does (replaceExisting), another run holds the
  /// file; and when what it opened is not a regular file (a device, a FIFO).
  /// In every such case it leaves what stands there as it was.
  virtual std::unique_ptr<WritableFile> createForWriting(const std::string& path,
                                                         Creation creation) = 0;

  /// What became of a rename without replacing.
  enum class RenameOutcome {
    moved,
    /// Not renamed because another plain file already stands at the new
    /// name: a regular file that is not a link and not the file to rename.
    newNameTaken,
    /// Not renamed for any other reason: no right to, a name too long for
    /// the file system, the file held by another program, a folder to
    /// rename, or anything but another plain file at the new name (a
    /// folder, a link, a FIFO, a device, or a second name of the very file
    /// to rename).
    failed,
  };

  /// Renames `from` to `to` unless something stands at `to`; never replaces
  /// it. A link at `from` is renamed itself, never what it leads to. When the
  /// outcome is not `moved`, both names are as they were.
  virtual RenameOutcome renameWithoutReplacing(const std::string& from, const std::string& to) = 0;

  /// `text` in the system's own text, as a capture list without a byte-order
  /// mark holds it: the ANSI code page on Windows, the locale's character set
  /// on POSIX (UTF-8 for the C and POSIX locales). Nothing when a character
  /// has no exact equal there (converted back, the text would differ) or the
  /// system's text cannot be made at all; never a best fit or a default
  /// character. The refusal's reason says which, in the platform's words.
  virtual std::optional<std::string> systemText(std::u16string_view text) = 0;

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
