#pragma once

// What the suites that run the built command share: the command line that
// starts it, temporary folders, the bytes a folder holds, and running a
// process in a folder with its standard output and standard error collected.
//
// CAP2BATCH_EXE names the executable. CAP2BATCH_LAUNCHER, when set, is a
// command (words separated by spaces) that the executable is handed to, such
// as wine or valgrind.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace command_harness {

/// The time limit of the runs that would wait forever if the command opened
/// what it must not (a FIFO, a device): a guard against a hang, not a measure
/// of speed.
inline constexpr std::chrono::seconds kHangGuard{20};

/// True when CAP2BATCH_LAUNCHER names a launcher.
bool underLauncher();

/// CAP2BATCH_EXE made absolute, or `fallback` as it is when that is not set.
std::filesystem::path executable(const std::filesystem::path& fallback);

/// True when CAP2BATCH_EXE names the Windows executable.
bool runsTheWindowsExe();

/// How the tested executable speaks. The Linux command as a Unix command
/// does: LF line ends on standard output, 1 when a list failed, 2 without a
/// capture list. The Windows program with CR LF and -1 and -2, which the
/// shell sees as 255 and 254.
std::string lineEnd();
int failedStatus();
int noListStatus();

/// The launcher's words, if any, followed by `executable`.
std::vector<std::string> commandPrefix(const std::filesystem::path& executable);

/// The bytes of the file at `path`; nothing when it is a folder or cannot be
/// opened.
std::optional<std::string> readFile(const std::filesystem::path& path);

/// A new folder in the system's temporary folder, named `prefix` followed by
/// a dash and six random characters; an empty path when none can be made.
std::filesystem::path makeTemporaryFolder(const std::string& prefix);

/// Removes `folder` with all it holds, after giving its owner back every
/// right on it (a test may have taken them). Errors are ignored.
void removeTemporaryFolder(const std::filesystem::path& folder);

/// Every entry below `folder`, by its path relative to it (with '/'), with its
/// bytes: "<folder>" for a folder, "<link TARGET>" for a symbolic link (never
/// followed), "<fifo>", "<socket>" and "<device>" for those (never opened),
/// "<unreadable>" for a file that cannot be read.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder);

/// A whole ALSA configuration, for ALSA_CONFIG_PATH, whose default device
/// writes the raw samples played into `sink` and nowhere else.
std::string alsaFileDevice(const std::filesystem::path& sink);

/// Locales made as needed with localedef, in a private folder that goes with
/// the object, so that the machine's own locales stay as they are. Wine takes
/// the ANSI code page from the locale's name, but converts names and
/// arguments with the C library's locale, which must exist for anything
/// beyond ASCII to pass.
class PrivateLocales {
 public:
  PrivateLocales() = default;
  PrivateLocales(const PrivateLocales&) = delete;
  PrivateLocales& operator=(const PrivateLocales&) = delete;
  ~PrivateLocales() { removeTemporaryFolder(folder_); }

  /// LC_ALL naming `locale` (such as "ja_JP.UTF-8") and LOCPATH naming the
  /// folder, where the locale is made first when it is not there yet;
  /// nothing when it cannot be made.
  std::optional<std::map<std::string, std::string>> environment(const std::string& locale);

  /// The same without failing the test: where the locale cannot be made,
  /// nothing, and `whyNot` says why, for a case that then skips its row.
  std::optional<std::map<std::string, std::string>> environmentIfMade(const std::string& locale,
                                                                      std::string& whyNot);

 private:
  std::filesystem::path folder_;
};

/// Makes the writes of this process past `bytes` into any file fail with
/// EFBIG instead of killing it: a full disk, for a child's set-up.
void limitFileSize(rlim_t bytes);

/// A child process whose standard output and standard error go into pipes.
struct StartedProcess {
  pid_t pid = -1;           // -1 when it could not be started
  int output = -1;          // the standard output pipe's reading end
  int errors = -1;          // the standard error pipe's reading end
  std::size_t skipped = 0;  // bytes put into the pipe before the child started
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

struct ProcessResult {
  int status = -1;             // the exit status as the shell sees it, or -1 after a signal
  bool killed = false;         // ended by SIGKILL
  int signal = 0;              // the signal that ended it, if one did
  bool timedOut = false;       // still running at its time limit, so killed
  std::string standardOutput;  // without the bytes put there before the start
  std::string standardError;
};

struct ProcessOptions {
  /// Runs in the child once its standard output is the pipe and its working
  /// folder is set, just before the exec; it may end the child with _exit.
  std::function<void()> setUpChild = {};
  /// Runs in this process on the pipe's writing end before the child starts;
  /// returns how many bytes it wrote there, which the result leaves out.
  std::function<std::size_t(int pipeEnd)> fillPipe = {};
  /// When above zero, finishProcess kills the process with SIGKILL once it
  /// has run this long: a guard against a hang, not a measure of speed.
  std::chrono::seconds timeLimit{0};
};

/// Starts `words` (the first looked up on PATH) in `folder`. A child that
/// cannot enter the folder ends with 120, one that cannot exec with 121.
StartedProcess startProcess(const std::vector<std::string>& words,
                            const std::filesystem::path& folder,
                            const ProcessOptions& options = {});

/// Reads the standard output and standard error to their ends, then waits
/// for the process; past its time limit, kills it first.
ProcessResult finishProcess(const StartedProcess& started);

/// For ProcessOptions::setUpChild: preloads `library` into the child with
/// `settings` in its environment; nothing when there are no settings.
void preloadInChild(const std::string& library, const std::map<std::string, std::string>& settings);

/// For ProcessOptions::fillPipe: fills the pipe to the brim, with its size
/// cut down to a page, so that the child's first write to its standard output
/// waits until the test reads. Returns how many bytes went in.
std::size_t fillPipe(int pipeEnd);

/// Waits until the process sits in a write to its standard output, as the
/// kernel tells it; false when it does not get there within ten seconds.
bool waitUntilWritingStandardOutput(pid_t pid);

/// startProcess and finishProcess in one.
ProcessResult runProcess(const std::vector<std::string>& words, const std::filesystem::path& folder,
                         const ProcessOptions& options = {});

}  // namespace command_harness
