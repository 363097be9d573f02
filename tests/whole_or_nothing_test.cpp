// A list converts whole or changes nothing, whatever happens around the run:
// another run that writes the same batch list at the same moment, a disk that
// fills up, a write that fails, a kill at any moment, a walked folder whose
// entries are swapped for links and FIFOs while the run is held. Each case
// compares the whole folder (every name, kind and content) before and after.
// Where a case must hold the run at a given point, it waits for an event: a
// FIFO the test writes, a pipe it does not read, a process end.
//
// CAP2BATCH_EXE names the executable. CAP2BATCH_LAUNCHER, when set, is a
// command (words separated by spaces) that the executable is handed to, such
// as wine. The cases that need the Linux kernel under the command itself (a
// preloaded library, strace, a FIFO as a capture list) are skipped for the
// Windows executable.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command_harness.h"
#include "folder_test.h"
#include "tests/worked_example.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace command_harness;

namespace {

using Contents = std::map<std::string, std::string>;

// Clip lines numbered from `first` up to `last`, whose clips are named `clip`
// and their number, and the rows they give in the batch list of a capture
// list named `list`.
std::string clipLines(const std::string& clip, int first, int last) {
  std::string lines;
  for (int i = first; i < last; ++i) {
    lines += std::to_string(i) + "  00:01:02:03  00:01:10:00  00:00:07:27  D:\\capture\\" + clip +
             std::to_string(i) + ".avi\r\n";
  }
  return lines;
}

std::string rowsOf(const std::string& list, const std::string& clip, int first, int last) {
  std::string rows;
  for (int i = first; i < last; ++i) {
    rows += list + "\t00;01;02;03\t00;01;10;00\t" + clip + std::to_string(i) + "\r\n";
  }
  return rows;
}

std::string echo(const std::string& in, const std::string& out) {
  return "IN:" + in + lineEnd() + "OUT:" + out + lineEnd();
}

// What a batch list path and its backup hold: nothing, or a file's bytes.
struct Place {
  std::optional<std::string> batchList;
  std::optional<std::string> backup;
};

// What a run that converts a list into `rows` leaves, started from `before`:
// the previous batch list moved aside to its backup name, or replaced when a
// backup is kept.
Place afterRun(const Place& before, const std::string& rows) {
  if (before.batchList && !before.backup) return {rows, before.batchList};
  return {rows, before.backup};
}

void setOrErase(Contents& contents, const std::string& name,
                const std::optional<std::string>& bytes) {
  if (bytes) {
    contents[name] = *bytes;
  } else {
    contents.erase(name);
  }
}

// `contents` with the batch list `batchList` and its backup as `place` says.
Contents withPlace(Contents contents, const std::string& batchList, const Place& place) {
  setOrErase(contents, batchList, place.batchList);
  setOrErase(contents, batchList + ".bak", place.backup);
  return contents;
}

const std::string kPrevious = "previous batch list\r\n";
const std::string kEarlier = "earlier backup\r\n";

// The three places a list's run may start from.
struct Start {
  const char* name;
  Place place;
};
const Start kStarts[] = {
    {"no batch list", {}},
    {"a previous batch list", {kPrevious, std::nullopt}},
    {"a previous batch list and a backup", {kPrevious, kEarlier}},
};

// A folder outside the test's folder for what the test keeps beside a run (a
// trace, a log), removed with the test.
class Scratch {
 public:
  Scratch() : folder_(makeTemporaryFolder("cap2batch-scratch")) {}
  ~Scratch() { removeTemporaryFolder(folder_); }
  fs::path at(const std::string& name) const { return folder_ / name; }

 private:
  fs::path folder_;
};

// Checks what a run that was killed may leave at the batch list `batchList`,
// where the folder held `start` and the complete run writes `rows`: the
// previous batch list in place or, byte for byte, in its backup; a backup that
// was kept unchanged; at the batch list path nothing but the previous batch
// list, nothing at all once it was moved aside, or the complete new one; and
// beside them at most one new file, named as a temporary one, holding the
// beginning of the new rows. Everything else as it was. Returns what the kill
// left, in words, for the tally.
std::string checkKilled(const Contents& start, const std::string& batchList,
                        const std::string& rows, Contents now) {
  const std::regex temporary(
      std::regex_replace(batchList, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      R"(\.cap2batch-[0-9]+(-[0-9]+)?\.part)");
  std::vector<std::string> temporaries;
  for (auto entry = now.begin(); entry != now.end();) {
    if (!start.contains(entry->first) && std::regex_match(entry->first, temporary)) {
      temporaries.push_back(entry->first);
      EXPECT_TRUE(rows.starts_with(entry->second))
          << entry->first << " holds something other than the beginning of the new rows";
      entry = now.erase(entry);
    } else {
      ++entry;
    }
  }
  EXPECT_LE(temporaries.size(), 1u) << "more than one temporary file";

  const auto find = [](const Contents& contents, const std::string& name) {
    const auto entry = contents.find(name);
    return entry == contents.end() ? std::nullopt : std::optional<std::string>(entry->second);
  };
  const Place before{find(start, batchList), find(start, batchList + ".bak")};
  const Place after{find(now, batchList), find(now, batchList + ".bak")};
  // Nothing else appeared, vanished or changed.
  EXPECT_EQ(withPlace(start, batchList, {}), withPlace(now, batchList, {}));

  const bool complete = after.batchList == rows;
  EXPECT_TRUE(complete || after.batchList == before.batchList || !after.batchList)
      << "the batch list path holds part of a batch list: " << after.batchList->size() << " of "
      << rows.size() << " bytes";
  if (before.backup) {
    EXPECT_EQ(before.backup, after.backup) << "the kept backup changed";
    EXPECT_TRUE(complete || after.batchList == before.batchList)
        << "the previous batch list is gone";
  } else if (before.batchList) {
    EXPECT_TRUE(after.batchList == before.batchList || after.backup == before.batchList)
        << "the previous batch list is neither in place nor in its backup";
    EXPECT_TRUE(!after.backup || after.backup == before.batchList)
        << "the backup holds something other than the previous batch list";
  } else {
    EXPECT_EQ(std::nullopt, after.backup) << "a backup appeared without a previous batch list";
  }

  std::string outcome;
  if (complete) {
    outcome = "the new batch list in place";
  } else if (!after.batchList && before.batchList) {
    outcome = "the previous batch list moved aside";
  } else {
    outcome = "the previous state";
  }
  if (!temporaries.empty()) outcome += ", a temporary file beside it";
  return outcome;
}

class WholeOrNothingTest : public FolderTest {
 protected:
  WholeOrNothingTest() : FolderTest("cap2batch-whole") {}

  static std::vector<std::string> command(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = commandPrefix(executable("cap2batch"));
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  }

  StartedProcess start(const std::vector<std::string>& arguments,
                       ProcessOptions options = {}) const {
    if (options.timeLimit.count() == 0) options.timeLimit = kHangGuard;
    return startProcess(command(arguments), folder_, options);
  }

  ProcessResult run(const std::vector<std::string>& arguments, ProcessOptions options = {}) const {
    return finishProcess(start(arguments, std::move(options)));
  }

  // Empties the folder, then lays out `files`.
  void layOut(const Contents& files) const {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      fs::remove_all(entry.path());
    }
    for (const auto& [name, bytes] : files) put(name, bytes);
  }
};

// --- Two runs at once ---------------------------------------------------------

// Opens the FIFO at `path` for writing, without waiting, once a reader holds
// it open, that is once the run that reads it has opened it; -1 when none has
// within the hang guard.
int openForWriting(const fs::path& path) {
  for (const auto deadline = std::chrono::steady_clock::now() + kHangGuard;;) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) return writer;
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(1ms);
  }
}

// Kills and waits for the runs of a round that a failed assertion left
// unfinished, and closes the FIFO ends it held.
struct Leftovers {
  std::vector<pid_t> runs;
  std::vector<int> writers;
  ~Leftovers() {
    for (const int writer : writers) ::close(writer);
    for (const pid_t run : runs) {
      ::kill(run, SIGKILL);
      ::waitpid(run, nullptr, 0);
    }
  }
};

// Writes all of `bytes` into the FIFO `writer` as the run reads them; false
// when the run stops reading (it ended, or it waits elsewhere) for longer than
// the hang guard.
bool writeAll(int writer, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t count = ::write(writer, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno != EAGAIN) return false;
    pollfd room{writer, POLLOUT, 0};
    if (::poll(&room, 1, static_cast<int>(kHangGuard / 1ms)) != 1 || room.revents != POLLOUT) {
      return false;
    }
  }
  return true;
}

TEST_F(WholeOrNothingTest, TwoRunsAtOnceEndAsOneAfterTheOther) {
  // Two runs write one batch list: the first converts list.cbl, the second
  // list.cap, each read from a FIFO that the test writes. Both are held with
  // half their rows in a new file of their own, then one is let finish, then
  // the other. Each ends with 0, as it would alone, and the folder ends as
  // the two runs one after the other, in the order they finished, would
  // leave it: no run's rows lost, whatever stood at the path before.
  if (runsTheWindowsExe()) GTEST_SKIP() << "a FIFO as a capture list is the Linux command's";
  // A run that ends before it has read its list makes the writes fail
  // rather than end the test.
  std::signal(SIGPIPE, SIG_IGN);
  constexpr int kHalf = 4000;  // rows enough to fill the run's buffer: written, not held
  struct Run {
    const char* list;
    const char* clip;
  };
  const Run runs[] = {{"list.cbl", "fifo"}, {"list.cap", "other"}};
  for (const Start& from : kStarts) {
    for (const int first : {0, 1}) {
      SCOPED_TRACE(std::string(from.name) + ", the run of " + runs[first].list +
                   " puts its batch list in place first");
      layOut(withPlace({}, "list.txt", from.place));
      for (const Run& r : runs) ASSERT_EQ(0, ::mkfifo(at(r.list).c_str(), 0644));
      const Contents before = contents();

      StartedProcess started[2];
      int writers[2];
      Leftovers leftovers;
      for (int i : {0, 1}) {
        started[i] = start({runs[i].list});
        leftovers.runs.push_back(started[i].pid);
        writers[i] = openForWriting(at(runs[i].list));
        ASSERT_GE(writers[i], 0) << runs[i].list << " was never opened";
        leftovers.writers.push_back(writers[i]);
      }
      for (int i : {0, 1}) {
        ASSERT_TRUE(writeAll(writers[i], clipLines(runs[i].clip, 0, kHalf)));
      }
      // Both runs hold a new file with rows in it, beside the batch list.
      const auto writing = [&] {
        int withRows = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
          std::error_code error;
          if (!before.contains(entry.path().filename().string()) && entry.is_regular_file() &&
              entry.file_size(error) > 0) {
            ++withRows;
          }
        }
        return withRows == 2;
      };
      for (const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
           !writing() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
      }
      ASSERT_TRUE(writing()) << "the two runs never wrote rows at the same time";

      Place expected = from.place;
      for (int i : {first, 1 - first}) {
        SCOPED_TRACE(runs[i].list);
        EXPECT_TRUE(writeAll(writers[i], clipLines(runs[i].clip, kHalf, 2 * kHalf)));
        ::close(writers[i]);
        std::erase(leftovers.writers, writers[i]);
        const ProcessResult result = finishProcess(started[i]);
        std::erase(leftovers.runs, started[i].pid);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.status) << result.standardError;
        EXPECT_EQ(echo(runs[i].list, "list.txt"), result.standardOutput);
        expected = afterRun(expected, rowsOf("list", runs[i].clip, 0, 2 * kHalf));
      }
      EXPECT_EQ(withPlace(before, "list.txt", expected), contents());
    }
  }
}

// --- A full disk and a write error ---------------------------------------------

// A small file system mounted in the test's folder, unmounted with the test.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path at) : at_(std::move(at)) {
    fs::create_directory(at_);
    if (::geteuid() != 0) {
      whyNot_ = "mounting a file system needs root's rights";
    } else if (::mount("cap2batch-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=1m,nr_inodes=64") != 0) {
      whyNot_ = std::string("no file system could be mounted here: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (!whyNot_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::optional<std::string>& whyNot() const { return whyNot_; }

  void empty() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(at_)) {
      fs::remove_all(entry.path());
    }
  }

  // Fills it with one file until no byte is left, then gives `room` bytes
  // of that file back.
  void fillBytesBut(off_t room) const {
    const int filler =
        ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    const std::string block(65536, 'f');
    off_t size = 0;
    for (ssize_t count; (count = ::write(filler, block.data(), block.size())) > 0;) size += count;
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(0, ::ftruncate(filler, std::max<off_t>(size - room, 0)));
    ::close(filler);
  }

  // Takes every file entry left with empty files.
  void fillFiles() const {
    for (int i = 0;; ++i) {
      const int file = ::open((at_ / ("file" + std::to_string(i))).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (file < 0) {
        EXPECT_EQ(ENOSPC, errno);
        return;
      }
      ::close(file);
    }
  }

 private:
  fs::path at_;
  std::optional<std::string> whyNot_;
};

TEST_F(WholeOrNothingTest, FullDiskChangesNothing) {
  // The disk fills up while the rows are written, or has no room for one
  // more file. The list fails, and the folder is as it was, byte for byte:
  // the previous batch list in place, a backup unchanged, no new file left.
  const SmallDisk disk(at("disk"));
  if (disk.whyNot()) GTEST_SKIP() << *disk.whyNot();
  struct Full {
    const char* name;
    bool files;
    std::string reason;  // the Linux command's
  };
  const Full fulls[] = {
      {"no room for the rows", false, "could not write the batch list: No space left on device"},
      {"no room for another file", true,
       "could not create the batch list: No space left on device"},
  };
  for (const Start& from : kStarts) {
    for (const Full& full : fulls) {
      SCOPED_TRACE(std::string(from.name) + ", " + full.name);
      disk.empty();
      put("disk/tape01.cbl", clipLines("clip", 0, 3000));
      for (const auto& [name, bytes] : withPlace({}, "disk/tape01.txt", from.place)) {
        put(name, bytes);
      }
      if (full.files) {
        disk.fillFiles();
      } else {
        disk.fillBytesBut(16384);  // a new file and some rows fit, not all of them
      }
      const Contents before = contents();

      const ProcessResult result = run({"disk/tape01.cbl"});

      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(failedStatus(), result.status);
      if (!runsTheWindowsExe()) {
        EXPECT_EQ("cap2batch: disk/tape01.cbl: " + full.reason + "\n", result.standardError);
      }
      EXPECT_EQ(before, contents());
    }
  }
}

TEST_F(WholeOrNothingTest, WriteErrorChangesNothing) {
  // The disk refuses a write of the rows (EIO), at the first write or after
  // some rows were written: the list fails and changes nothing.
  if (runsTheWindowsExe()) GTEST_SKIP() << "a preloaded library reaches only the Linux command";
  struct Fault {
    const char* name;
    long long bytes;  // written before the error
  };
  const Fault faults[] = {{"the first write", 0}, {"a write after some rows", 70000}};
  const std::string folder = fs::canonical(folder_).string();
  for (const Start& from : kStarts) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(from.name) + ", " + fault.name + " fails");
      layOut(withPlace({{"tape01.cbl", clipLines("clip", 0, 3000)}}, "tape01.txt", from.place));
      const Contents before = contents();
      const Scratch scratch;
      const std::map<std::string, std::string> settings = {
          {"FAULT_WRITE_LIMIT", std::to_string(fault.bytes)},
          {"FAULT_WRITE_FOLDER", folder},
          {"FAULT_LOG", scratch.at("faults.log").string()}};

      const ProcessResult result = run(
          {"tape01.cbl"}, {.setUpChild = [&settings] { preloadInChild(FAULT_PRELOAD, settings); }});

      EXPECT_EQ(1, result.status);
      EXPECT_EQ("cap2batch: tape01.cbl: could not write the batch list: Input/output error\n",
                result.standardError);
      EXPECT_NE(std::string::npos, readFile(scratch.at("faults.log")).value_or("").find("write\n"))
          << "no write failed";
      EXPECT_EQ(before, contents());
    }
  }
}

// --- A walk whose folder changes under it ------------------------------------

TEST_F(WholeOrNothingTest, WalkNeverLeavesItsTreeNorWaits) {
  // The run is held at its first echo line, once it has listed arc/ and
  // before it opens anything in it: its standard output is a full pipe that
  // the test does not read yet. Meanwhile a subfolder it listed is moved away
  // and a link to a folder outside, or a FIFO, takes its place, or a list it
  // listed is swapped for a FIFO or a link to a list outside. The run never
  // reads or writes outside arc/, never waits on a FIFO, and converts the
  // rest; a list swapped away fails.
  if (runsTheWindowsExe()) GTEST_SKIP() << "the hold watches the Linux command's system calls";
  const std::string line = clipLines("clip", 0, 1);
  const auto moveAway = [this](const std::string& name) {
    fs::rename(at(name), at(name.substr(name.find('/') + 1) + "-moved"));
  };
  struct Case {
    const char* name;
    std::function<void()> swap;
    int status;
    std::vector<std::string> echoed;     // the lists in arc/, in order, without .cbl
    std::vector<std::string> converted;  // among them
    std::string standardError = {};
  };
  const Case cases[] = {
      {"arc/s becomes a link to ../outside, arc/zz.cbl a FIFO",
       [&] {
         moveAway("arc/s");
         fs::create_directory_symlink("../outside", at("arc/s"));
         moveAway("arc/zz.cbl");
         ASSERT_EQ(0, ::mkfifo(at("arc/zz.cbl").c_str(), 0644));
       },
       1,
       {"a", "zz"},
       {"a"},
       "cap2batch: arc/zz.cbl: is not a file\n"},
      {"arc/s becomes a FIFO",
       [&] {
         moveAway("arc/s");
         ASSERT_EQ(0, ::mkfifo(at("arc/s").c_str(), 0644));
       },
       0,
       {"a", "zz"},
       {"a", "zz"}},
      {"arc/zz.cbl becomes a link to ../outside/secret.cbl",
       [&] {
         moveAway("arc/zz.cbl");
         fs::create_symlink("../outside/secret.cbl", at("arc/zz.cbl"));
       },
       1,
       {"a", "zz", "s/in"},
       {"a", "s/in"},
       "cap2batch: arc/zz.cbl: is not a file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layOut({{"arc/a.cbl", line},
            {"arc/zz.cbl", line},
            {"arc/s/in.cbl", line},
            {"outside/secret.cbl", line}});
    const StartedProcess started = start({"arc"}, {.fillPipe = fillPipe});
    EXPECT_TRUE(waitUntilWritingStandardOutput(started.pid)) << "the run was not held";
    c.swap();
    Contents after = contents();
    std::string echoes;
    for (const std::string& list : c.echoed) {
      echoes += echo("arc/" + list + ".cbl", "arc/" + list + ".txt");
    }
    for (const std::string& list : c.converted) {
      after["arc/" + list + ".txt"] = rowsOf(fs::path(list).filename().string(), "clip", 0, 1);
    }

    const ProcessResult result = finishProcess(started);

    EXPECT_FALSE(result.timedOut) << "the run hung";
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(echoes, result.standardOutput);
    EXPECT_EQ(c.standardError, result.standardError);
    EXPECT_EQ(after, contents());
  }
}

// --- Kills ----------------------------------------------------------------------

// The system calls that the run's own thread made, in order, by name, as
// strace (-f) wrote them to `trace` (its first line is the run's), and where
// among them the first that names `name` stands: the calls before it are
// the loader's and the runtime's start-up, which touch no file of the folder.
struct SystemCalls {
  std::vector<std::string> names;
  std::size_t firstNaming = 0;
};

SystemCalls systemCallsIn(const fs::path& trace, const std::string& name) {
  std::ifstream in(trace);
  const std::regex call(R"(^([0-9]+) +([a-z0-9_]+)\()");
  std::string run;
  SystemCalls calls;
  bool named = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    if (run.empty()) run = match[1];
    if (match[1] != run) continue;
    if (!named && line.find(name) != std::string::npos && !calls.names.empty()) {
      named = true;
      calls.firstNaming = calls.names.size();
    }
    calls.names.push_back(match[2]);
  }
  return calls;
}

// For a child that strace traces: LeakSanitizer, in a sanitizer build,
// cannot stop the threads of a traced process, and would fail the run.
void withoutLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string given = options != nullptr ? options : "";
  ::setenv("ASAN_OPTIONS", (given + (given.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
}

void printTally(const std::map<std::string, int>& outcomes, int kills) {
  for (const auto& [outcome, count] : outcomes) {
    std::cout << "  killed with " << outcome << ": " << count << " of " << kills << "\n";
  }
}

TEST_F(WholeOrNothingTest, KilledAtEachSystemCall) {
  // The run is traced once to learn its system calls, then run again and
  // killed on entering each of them in turn, before the call is made
  // (strace counts each call by its name, so the Nth call of the run is the
  // kth of its name), from the first that names the capture list on: a kill
  // in the start-up before it is one before the run. After every kill the
  // folder is in one of the states that checkKilled allows; the kills span
  // the whole run, from the state before it to the new batch list in place.
  if (runsTheWindowsExe() || underLauncher()) {
    GTEST_SKIP() << "strace traces the Linux command itself";
  }
  if (runProcess({"strace", "-V"}, folder_).status != 0) GTEST_SKIP() << "strace is not installed";
  const std::string list = clipLines("clip", 0, 3);
  const std::string rows = rowsOf("tape01", "clip", 0, 3);
  const std::string exe = fs::absolute(executable("cap2batch")).string();
  const Scratch scratch;
  const ProcessOptions traceable{.setUpChild = withoutLeakCheck, .timeLimit = kHangGuard};
  for (const Start& from : kStarts) {
    SCOPED_TRACE(from.name);
    layOut(withPlace({{"tape01.cbl", list}}, "tape01.txt", from.place));
    const Contents before = contents();
    const std::string trace = scratch.at("trace").string();
    const ProcessResult traced =
        runProcess({"strace", "-f", "-qq", "-o", trace, exe, "tape01.cbl"}, folder_, traceable);
    ASSERT_EQ(0, traced.status) << traced.standardError;
    ASSERT_EQ(withPlace(before, "tape01.txt", afterRun(from.place, rows)), contents());
    const SystemCalls calls = systemCallsIn(trace, "tape01");

    std::map<std::string, int> made;
    std::map<std::string, int> outcomes;
    for (std::size_t call = 0; call < calls.names.size(); ++call) {
      const std::string& name = calls.names[call];
      const std::string when = std::to_string(++made[name]);
      if (call < calls.firstNaming) continue;
      SCOPED_TRACE("killed on entering " + name + " number " + when);
      layOut(withPlace({{"tape01.cbl", list}}, "tape01.txt", from.place));

      const ProcessResult result =
          runProcess({"strace", "-f", "-qq", "-o", "/dev/null",
                      "--inject=" + name + ":signal=SIGKILL:when=" + when, exe, "tape01.cbl"},
                     folder_, traceable);

      EXPECT_FALSE(result.timedOut);
      // A call that this run makes fewer times than the traced one lets it
      // end as a whole run.
      if (!result.killed) {
        EXPECT_EQ(0, result.status) << result.standardError;
      }
      ++outcomes[checkKilled(before, "tape01.txt", rows, contents())];
    }
    std::cout << from.name << ", " << calls.names.size() << " system calls, the first "
              << calls.firstNaming << " of them the start-up's:\n";
    printTally(outcomes, static_cast<int>(calls.names.size() - calls.firstNaming));
    EXPECT_TRUE(outcomes.contains("the previous state"))
        << "no kill before the run changed a thing";
    EXPECT_TRUE(outcomes.contains("the new batch list in place")) << "no kill after the run";
  }
}

// Every process of the process group `group`, each held by a descriptor that
// becomes readable when it ends, whether it is this process's child or not.
std::vector<int> processesOfGroup(pid_t group) {
  std::vector<int> processes;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is read: then it is no longer one to wait for.
    const int stat = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (stat < 0) continue;
    char buffer[1024];
    const ssize_t length = ::read(stat, buffer, sizeof buffer);
    ::close(stat);
    if (length <= 0) continue;
    const std::string text(buffer, static_cast<std::size_t>(length));
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    pid_t itsGroup = 0;
    if (!(fields >> state >> parent >> itsGroup) || itsGroup != group) continue;
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(name), 0));
    if (process >= 0) processes.push_back(process);
  }
  return processes;
}

// Reads standard output until the echo's two lines have come; false when
// they have not within the hang guard.
bool readEcho(int output) {
  std::string read;
  for (const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
       std::ranges::count(read, '\n') < 2;) {
    pollfd ready{output, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[256];
    const ssize_t count = ::read(output, buffer, sizeof buffer);
    if (count <= 0) return false;
    read.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

// Waits until each of `processes` has ended, and lets go of them.
void waitForEnds(const std::vector<int>& processes) {
  for (const int process : processes) {
    pollfd ended{process, POLLIN, 0};
    EXPECT_EQ(1, ::poll(&ended, 1, static_cast<int>(kHangGuard / 1ms))) << "a process never ended";
    ::close(process);
  }
}

// Waits until each of `processes` has ended, and lets go of them. Meanwhile
// reads the events of the inotify descriptor `watch`, and returns when the
// last one that named `name` came: a file written and closed or moved there.
// Nothing when none did.
std::optional<std::chrono::steady_clock::time_point> lastWrittenOrPlaced(
    int watch, const std::string& name, std::vector<int> processes) {
  std::optional<std::chrono::steady_clock::time_point> last;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!processes.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> ready = {{watch, POLLIN, 0}};
    for (const int process : processes) ready.push_back({process, POLLIN, 0});
    if (::poll(ready.data(), ready.size(), 1000) <= 0) continue;
    if (ready[0].revents != 0) {
      alignas(inotify_event) char events[4096];
      const ssize_t length = ::read(watch, events, sizeof events);
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && name == event->name) last = std::chrono::steady_clock::now();
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    for (std::size_t i = ready.size() - 1; i > 0; --i) {
      if (ready[i].revents == 0) continue;
      ::close(processes[i - 1]);
      processes.erase(processes.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
  }
  EXPECT_TRUE(processes.empty()) << "a process never ended";
  for (const int process : processes) ::close(process);
  return last;
}

TEST_F(WholeOrNothingTest, KilledAtRandomMoments) {
  // Each run is killed, with every process it is made of (Wine's included),
  // a random time after its echo, from a seeded generator: anywhere from
  // before the list is opened to well after the batch list is in place. The
  // moments differ from run to run, the invariants do not: after every kill
  // the folder is in one of the states that checkKilled allows. The seed is
  // printed; CAP2BATCH_KILL_SEED gives it back to repeat the moments.
  if (underLauncher() && !runsTheWindowsExe()) {
    GTEST_SKIP() << "the launcher would change the moments";
  }
  const std::string list = clipLines("clip", 0, 5000);
  const std::string rows = rowsOf("big", "clip", 0, 5000);
  const char* given = std::getenv("CAP2BATCH_KILL_SEED");
  const unsigned seed = given != nullptr && *given != '\0'
                            ? static_cast<unsigned>(std::stoul(given))
                            : std::random_device{}();
  std::cout << "seed " << seed << "\n";
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("seed " + std::to_string(seed) + " (CAP2BATCH_KILL_SEED repeats it)");
  std::mt19937 random(seed);
  // Each run in a process group of its own, so that the kill reaches every
  // process it is made of: under Wine the exe runs beside the process the
  // test starts.
  const ProcessOptions ownGroup{.setUpChild = [] { ::setpgid(0, 0); }};

  // How long after its echo a whole run here puts its batch list in place,
  // at most in three runs: the kills fall from the echo to twice as long
  // after it, about half of them while the list is converted and put in
  // place, half after.
  std::chrono::microseconds inPlace{0};
  for (int calibration = 0; calibration < 3; ++calibration) {
    layOut(withPlace({{"big.cbl", list}}, "big.txt", kStarts[1].place));
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    const StartedProcess whole = start({"big.cbl"}, ownGroup);
    ASSERT_TRUE(readEcho(whole.output)) << "no echo";
    std::vector<int> wholeRun = processesOfGroup(whole.pid);
    const auto echoed = std::chrono::steady_clock::now();
    const auto placed = lastWrittenOrPlaced(watch, "big.txt", std::move(wholeRun));
    ::close(watch);
    ASSERT_EQ(0, finishProcess(whole).status);
    ASSERT_EQ(rows, get("big.txt"));
    ASSERT_TRUE(placed) << "the batch list was never written or put in place";
    inPlace =
        std::max(inPlace, std::chrono::duration_cast<std::chrono::microseconds>(*placed - echoed));
  }
  std::uniform_int_distribution<long long> moment(0, 2 * inPlace.count());
  std::cout << "the batch list was in place " << inPlace.count() << " us after the echo\n";

  constexpr int kKills = 50;
  std::map<std::string, int> outcomes;
  for (int kill = 0; kill < kKills; ++kill) {
    const Start& from = kStarts[kill % 3];
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("kill " + std::to_string(kill) + ", " + from.name + ", " +
                 std::to_string(delay.count()) + " us after the echo");
    layOut(withPlace({{"big.cbl", list}}, "big.txt", from.place));
    const Contents before = contents();

    const StartedProcess started = start({"big.cbl"}, ownGroup);
    EXPECT_TRUE(readEcho(started.output)) << "no echo";
    const std::vector<int> processes = processesOfGroup(started.pid);
    std::this_thread::sleep_for(delay);
    ::kill(-started.pid, SIGKILL);
    waitForEnds(processes);
    finishProcess(started);

    ++outcomes[checkKilled(before, "big.txt", rows, contents())];
  }
  printTally(outcomes, kKills);
}

}  // namespace
