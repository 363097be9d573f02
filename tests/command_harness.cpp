/*
 * Runs the built command and other helpers as child processes and collects what they leave behind.
 * startProcess forks with standard output and standard error on close-on-exec pipes, enters the
 * folder, runs the caller's set-up and execs. finishProcess then drains both pipes with poll until
 * each ends and reaps the child, killing it with SIGKILL when the deadline set from timeLimit
 * passes in either stage. The launcher and executable are read from CAP2BATCH_LAUNCHER and
 * CAP2BATCH_EXE on every call, and the Windows-or-Linux helpers go by the executable's extension.
 * Temporary folders, folder snapshots, an ALSA file-sink configuration and private locales made
 * with localedef complete the set.
 */
#include "command_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace command_harness {

// An empty CAP2BATCH_LAUNCHER counts as unset, matching commandPrefix, whose stream yields no
// words for it.
bool underLauncher() {
  const char* launcher = std::getenv("CAP2BATCH_LAUNCHER");
  return launcher != nullptr && *launcher != '\0';
}

// fs::absolute resolves against the test's current folder at call time, so the path still names
// the file after startProcess moves the child into another folder.
fs::path executable(const fs::path& fallback) {
  const char* exe = std::getenv("CAP2BATCH_EXE");
  return exe != nullptr ? fs::absolute(exe) : fallback;
}

// Only the extension decides: "cap2batch.exe" counts as Windows under any launcher, a bare
// "cap2batch" never does.
bool runsTheWindowsExe() { return executable("cap2batch").extension() == ".exe"; }

std::string lineEnd() { return runsTheWindowsExe() ? "\r\n" : "\n"; }

int failedStatus() { return runsTheWindowsExe() ? 255 : 1; }

int noListStatus() { return runsTheWindowsExe() ? 254 : 2; }

std::vector<std::string> commandPrefix(const fs::path& executable) {
  std::vector<std::string> words;
  if (const char* launcher = std::getenv("CAP2BATCH_LAUNCHER")) {
    std::istringstream stream(launcher);
    // Words are split on any whitespace with no quoting: "wine64 --x" gives two words, both placed
    // before the executable.
    for (std::string word; stream >> word;) words.push_back(word);
  }
  words.push_back(executable.string());
  return words;
}

std::optional<std::string> readFile(const fs::path& path) {
  std::error_code error;
  // The error_code overload keeps a missing path from throwing; is_directory is then false, the
  // open below fails, and the result is nothing.
  if (fs::is_directory(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path makeTemporaryFolder(const std::string& prefix) {
  // mkdtemp rewrites the six trailing X's in place, which is why a writable string's data() is
  // passed and the rewritten pattern is returned.
  std::string pattern = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void removeTemporaryFolder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  // Restores the owner's rights on the top folder only, so that remove_all can list it; failures
  // land in ignored rather than throwing.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(folder, ignored);
}

std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // Lexically: fs::relative would follow a link to its target's name.
    const std::string name = entry.path().lexically_relative(folder).generic_string();
    // Tested first, because is_directory and the other tests follow the link and would describe
    // its target instead.
    if (entry.is_symlink()) {
      entries[name] = "<link " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_directory()) {
      entries[name] = "<folder>";
    } else if (entry.is_fifo()) {
      entries[name] = "<fifo>";
    } else if (entry.is_socket()) {
      entries[name] = "<socket>";
    } else if (entry.is_block_file() || entry.is_character_file()) {
      entries[name] = "<device>";
    } else {
      entries[name] = readFile(entry.path()).value_or("<unreadable>");
    }
  }
  return entries;
}

std::string alsaFileDevice(const std::filesystem::path& sink) {
  // ALSA's file plugin copies each frame played into the file, while the null slave discards the
  // playback itself, so no sound hardware is needed; raw format writes the samples with no header.
  return "pcm.!default {\n  type file\n  slave.pcm {\n    type null\n  }\n  file \"" +
         sink.string() + "\"\n  format \"raw\"\n}\n";
}

std::optional<std::map<std::string, std::string>> PrivateLocales::environment(
    const std::string& locale) {
  std::string whyNot;
  auto made = environmentIfMade(locale, whyNot);
  EXPECT_TRUE(made) << whyNot;
  return made;
}

std::optional<std::map<std::string, std::string>> PrivateLocales::environmentIfMade(
    const std::string& locale, std::string& whyNot) {
  // Made on first use and shared by later calls; the destructor removes it.
  if (folder_.empty()) folder_ = makeTemporaryFolder("cap2batch-locales");
  if (folder_.empty()) {
    whyNot = "no folder for the locales";
    return std::nullopt;
  }
  if (!fs::exists(folder_ / locale)) {
    // Split at the first dot: "ja_JP.UTF-8" gives -i ja_JP and -f UTF-8. Without a dot, find gives
    // npos, and npos + 1 wraps to 0, so "C" gives "C" for both.
    const std::string language = locale.substr(0, locale.find('.'));
    const std::string codeset = locale.substr(locale.find('.') + 1);
    const ProcessResult made = runProcess(
        {"localedef", "-i", language, "-f", codeset, (folder_ / locale).string()}, folder_);
    if (made.status != 0) {
      whyNot = "localedef for " + locale + " ended with " + std::to_string(made.status) + ": " +
               made.standardError;
      return std::nullopt;
    }
  }
  return std::map<std::string, std::string>{{"LC_ALL", locale}, {"LOCPATH", folder_.string()}};
}

void limitFileSize(rlim_t bytes) {
  // With SIGXFSZ ignored, a write past the limit returns EFBIG instead of ending the process;
  // setting the hard limit too keeps an unprivileged child from raising it again.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

StartedProcess startProcess(const std::vector<std::string>& words, const fs::path& folder,
                            const ProcessOptions& options) {
  // execvp takes mutable char pointers, so the words are copied, and the copies live until the
  // exec; argv ends with the null pointer execvp requires.
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);

  StartedProcess started;
  // Close-on-exec, so that no other child holds the pipes open.
  int pipeEnds[2];
  int errorEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return started;
  if (::pipe2(errorEnds, O_CLOEXEC) != 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return started;
  }
  // Filled before the fork, so the child's very first write finds the pipe full.
  if (options.fillPipe) started.skipped = options.fillPipe(pipeEnds[1]);
  started.pid = ::fork();
  // In the child, the duplicates on descriptors 1 and 2 lose close-on-exec while the original pipe
  // ends keep it, so only standard output and standard error survive the exec.
  if (started.pid == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::dup2(errorEnds[1], STDERR_FILENO);
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    if (options.setUpChild) options.setUpChild();
    ::execvp(argv[0], argv.data());
    ::_exit(121);
  }
  ::close(pipeEnds[1]);
  ::close(errorEnds[1]);
  // The fork failed: no child will write, so the reading ends are closed here, and pid -1 makes
  // finishProcess return its defaults.
  if (started.pid < 0) {
    ::close(pipeEnds[0]);
    ::close(errorEnds[0]);
    return started;
  }
  started.output = pipeEnds[0];
  started.errors = errorEnds[0];
  // A zero limit leaves the deadline at max, which finishProcess reads as no limit at all.
  if (options.timeLimit.count() > 0) {
    started.deadline = std::chrono::steady_clock::now() + options.timeLimit;
  }
  return started;
}

ProcessResult finishProcess(const StartedProcess& started) {
  ProcessResult result;
  if (started.pid < 0) return result;
  char buffer[4096];
  // Both pipes are read as the bytes come, so that neither fills up and
  // holds the process; a pipe is done at its end.
  pollfd pipes[] = {{started.output, POLLIN, 0}, {started.errors, POLLIN, 0}};
  std::string* const texts[] = {&result.standardOutput, &result.standardError};
  while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
    int wait = -1;
    if (started.deadline != std::chrono::steady_clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          started.deadline - std::chrono::steady_clock::now());
      // Clamped at 0, so a deadline already passed makes poll return 0 at once; with no limit,
      // wait stays -1 and poll never returns 0.
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int ready = ::poll(pipes, 2, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // Past the time limit: the process hangs, or holds its output open.
      ::kill(started.pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (ready < 0) break;
    for (std::size_t i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      const ssize_t count = ::read(pipes[i].fd, buffer, sizeof buffer);
      // 0 is end of file (also after a hang-up) and a negative count an error; either retires that
      // pipe.
      if (count <= 0) {
        pipes[i].fd = -1;  // poll passes over a negative descriptor
        continue;
      }
      texts[i]->append(buffer, static_cast<std::size_t>(count));
    }
  }
  ::close(started.output);
  ::close(started.errors);
  // A launcher's own reports (valgrind's) stay in the test's log.
  if (underLauncher()) std::cerr << result.standardError;
  // Drops the filler that fillPipe wrote before the child started: 4096 bytes of 'f' followed by
  // "IN:..." leaves "IN:...".
  result.standardOutput.erase(0, started.skipped);
  int status = 0;
  // A process that closed its standard output may still hang: the time
  // limit holds for its end too.
  const bool limited = started.deadline != std::chrono::steady_clock::time_point::max();
  // Without a limit waitpid blocks; with one it is polled with WNOHANG every 10 ms until the
  // deadline.
  while (!result.timedOut && ::waitpid(started.pid, &status, limited ? WNOHANG : 0) == 0) {
    if (std::chrono::steady_clock::now() >= started.deadline) {
      ::kill(started.pid, SIGKILL);
      result.timedOut = true;
    } else {
      ::usleep(10000);
    }
  }
  // Reaps the killed child, so that no zombie remains and status records the signal.
  if (result.timedOut) ::waitpid(started.pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

void preloadInChild(const std::string& library,
                    const std::map<std::string, std::string>& settings) {
  if (settings.empty()) return;
  // Nothing is set for an empty map, so such a child runs without the preload.
  for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 1);
  ::setenv("LD_PRELOAD", library.c_str(), 1);
  // A sanitizer build wants its runtime first among the libraries; the
  // preloaded one, which uses no sanitizer, may come before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A colon joins only a non-empty value: unset or "" gives "verify_asan_link_order=0", while
  // "detect_leaks=0" gives "detect_leaks=0:verify_asan_link_order=0".
  const std::string options = std::string(asan != nullptr ? asan : "") +
                              (asan != nullptr && *asan != '\0' ? ":" : "") +
                              "verify_asan_link_order=0";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

std::size_t fillPipe(int pipeEnd) {
  ::fcntl(pipeEnd, F_SETPIPE_SZ, 4096);
  ::fcntl(pipeEnd, F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  // Non-blocking writes stop at EAGAIN once the page is full; blocking mode is restored
  // afterwards, so that the child's writes wait.
  for (ssize_t count; (count = ::write(pipeEnd, filler.data(), filler.size())) > 0;) {
    filled += static_cast<std::size_t>(count);
  }
  ::fcntl(pipeEnd, F_SETFL, 0);
  return filled;
}

bool waitUntilWritingStandardOutput(pid_t pid) {
  using namespace std::chrono_literals;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    // The file begins with the syscall number and then its first argument in hex; number 1 is
    // write on x86-64, so "1 0x1" means a write to descriptor 1.
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    std::string descriptor;
    if (syscall >> number >> descriptor && number == "1" && descriptor == "0x1") return true;
  }
  return false;
}

ProcessResult runProcess(const std::vector<std::string>& words, const fs::path& folder,
                         const ProcessOptions& options) {
  return finishProcess(startProcess(words, folder, options));
}

}  // namespace command_harness
