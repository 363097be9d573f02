// Real faults around the built command, made with this machine's own kernel
// and disk rather than a fake: a file-size limit as a full disk, files and
// folders the run has no right to, a capture list that vanishes between the
// echo and the open, and a kill at a random moment. What this disk cannot do
// (fail a read in the middle, refuse no-replace renames and hard links) is
// made by failing those system calls in a library preloaded into the command
// (fault_preload.cpp). Each case checks what is left on disk.
//
// CAP2BATCH_EXE names the executable. CAP2BATCH_LAUNCHER, when set, is a
// command (words separated by spaces) that the executable is handed to, such
// as valgrind; the cases that a launcher would change are skipped under one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.h"
#include "folder_test.h"
#include "tests/worked_example.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace command_harness;

namespace {

fs::path testedExecutable() { return fs::absolute(executable("cap2batch")); }

// A copy of the executable in a folder that every user may enter, for the
// runs without root's rights: the build folder may lie where they cannot.
class SharedCopy {
 public:
  SharedCopy() {
    folder_ = makeTemporaryFolder("cap2batch-exe");
    if (folder_.empty()) return;
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(testedExecutable(), folder_ / "cap2batch");
  }
  ~SharedCopy() { removeTemporaryFolder(folder_); }
  fs::path path() const { return folder_ / "cap2batch"; }

 private:
  fs::path folder_;
};

struct Unprivileged {
  uid_t user;
  gid_t group;
};

// The user the unprivileged runs take when the tests run as root.
std::optional<Unprivileged> nobody() {
  const passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  return Unprivileged{entry->pw_uid, entry->pw_gid};
}

bool dropRootPrivileges(const Unprivileged& to) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(to.group) == 0 && ::setuid(to.user) == 0;
}

// Why a run without root's rights cannot be made here, or nothing when it can.
std::optional<std::string> whyNoUnprivilegedRun() {
  if (::getuid() != 0) return std::nullopt;  // already without root's rights
  const std::optional<Unprivileged> user = nobody();
  if (!user) return "there is no user 'nobody' to drop root's rights to";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(dropRootPrivileges(*user) && ::access("/root", W_OK) != 0 ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "root's rights cannot be dropped here (setuid to 'nobody' refused or ineffective)";
  }
  return std::nullopt;
}

struct Launch {
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool unprivileged = false;
  // Standard output is a pipe that is already full, so the echo blocks until
  // the test reads: the run is held between the echo and the open.
  bool fullStandardOutput = false;
  // Settings of the preloaded fault library (fault_preload.cpp); the library
  // is preloaded only when there are some.
  std::map<std::string, std::string> faults = {};
};

// Preloads the fault library into the child with `faults` set.
void preloadFaults(const std::map<std::string, std::string>& faults) {
  preloadInChild(FAULT_PRELOAD, faults);
}

// A file outside the test's folder where the fault library logs the faults
// that fired, removed with the test.
class FaultLog {
 public:
  FaultLog() : folder_(makeTemporaryFolder("cap2batch-faults")) {}
  ~FaultLog() { removeTemporaryFolder(folder_); }
  std::string path() const { return (folder_ / "faults.log").string(); }
  std::string calls() const { return readFile(path()).value_or(""); }

 private:
  fs::path folder_;
};

using Started = StartedProcess;
using RunResult = ProcessResult;

// The echo of the Linux command, which ends its lines on standard output
// with LF and a run in which a list failed with 1.
std::string echo(const std::string& in, const std::string& out) {
  return "IN:" + in + "\nOUT:" + out + "\n";
}

const std::string& kClipLine = worked_example::kCaptureList;
const std::string& kRow = worked_example::kRow;

class FaultInjectionTest : public FolderTest {
 protected:
  FaultInjectionTest() : FolderTest("cap2batch-fault") {}

  Started start(const std::vector<std::string>& arguments, const Launch& launch = {}) const {
    static const SharedCopy sharedCopy;
    std::vector<std::string> words =
        commandPrefix(launch.unprivileged ? sharedCopy.path() : testedExecutable());
    words.insert(words.end(), arguments.begin(), arguments.end());

    ProcessOptions options;
    if (launch.fullStandardOutput) options.fillPipe = fillPipe;
    const std::optional<Unprivileged> user = nobody();
    options.setUpChild = [launch, user] {
      if (launch.fileSizeLimit != RLIM_INFINITY) limitFileSize(launch.fileSizeLimit);
      preloadFaults(launch.faults);
      if (launch.unprivileged && ::getuid() == 0 && !(user && dropRootPrivileges(*user))) {
        ::_exit(122);
      }
    };
    return startProcess(words, folder_, options);
  }

  static RunResult finish(const Started& started) { return finishProcess(started); }

  RunResult run(const std::vector<std::string>& arguments, const Launch& launch = {}) const {
    return finish(start(arguments, launch));
  }

  // Starts a case afresh: tape01.cbl holds the worked example's clip line,
  // the batch list and its backup what is given, or they are missing.
  void startCase(const std::optional<std::string>& batchList,
                 const std::optional<std::string>& backup) const {
    std::error_code ignored;
    fs::remove(at("tape01.txt"), ignored);
    fs::remove(at("tape01.txt.bak"), ignored);
    put("tape01.cbl", kClipLine);
    if (batchList) put("tape01.txt", *batchList);
    if (backup) put("tape01.txt.bak", *backup);
  }
};

TEST_F(FaultInjectionTest, FullDiskWhileWritingTheBatchList) {
  if (underLauncher()) GTEST_SKIP() << "a file-size limit would also bind the launcher";
  std::string captureList;
  std::string rows;
  for (int i = 0; i < 2000; ++i) {
    captureList += kClipLine;
    rows += kRow;
  }
  // The rows go to a new file first: whatever stood there before is as it
  // was, and nothing of the new batch list is left.
  struct Case {
    const char* name;
    std::optional<std::string> batchList;
    std::optional<std::string> backup;
  };
  const Case cases[] = {
      {"no batch list yet", std::nullopt, std::nullopt},
      {"a previous batch list", "previous\r\n", std::nullopt},
      {"a previous batch list and a backup", "previous\r\n", "earlier\r\n"},
  };
  constexpr rlim_t kLimit = 8192;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(at("tape01.txt"), ignored);
    fs::remove(at("tape01.txt.bak"), ignored);
    put("tape01.cbl", captureList);
    if (c.batchList) put("tape01.txt", *c.batchList);
    if (c.backup) put("tape01.txt.bak", *c.backup);
    const auto before = contents();

    const RunResult result = run({"tape01.cbl"}, {.fileSizeLimit = kLimit});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(echo("tape01.cbl", "tape01.txt"), result.standardOutput);
    EXPECT_EQ(before, contents());
  }
}

TEST_F(FaultInjectionTest, CaptureListThatCannotBeRead) {
  if (const std::optional<std::string> reason = whyNoUnprivilegedRun()) GTEST_SKIP() << *reason;
  // The folder lets anyone in and lets anyone create files, so that only the
  // capture list itself stands in the way.
  fs::permissions(folder_, fs::perms::all);
  put("tape01.cbl", kClipLine);
  fs::permissions(at("tape01.cbl"), fs::perms::none);
  put("tape01.txt", "previous\r\n");
  fs::create_directory(at("locked"));
  put("locked/tape02.cbl", kClipLine);
  fs::permissions(at("locked"), fs::perms::owner_all);

  struct Case {
    const char* name;
    std::string argument;
    std::string outputPath;
  };
  const Case cases[] = {
      {"no right to read the file", "tape01.cbl", "tape01.txt"},
      {"no right to enter its folder", "locked/tape02.cbl", "locked/tape02.txt"},
  };
  const auto before = contents();
  for (const Case& c : cases) {
    const RunResult result = run({c.argument}, {.unprivileged = true});
    EXPECT_EQ(1, result.status) << c.name;
    EXPECT_EQ(echo(c.argument, c.outputPath), result.standardOutput) << c.name;
    EXPECT_EQ(before, contents()) << c.name;
  }
}

TEST_F(FaultInjectionTest, SubfolderThatCannotBeReadFailsAndTheWalkGoesOn) {
  // A folder of the archive the user may not read or enter counts as a list
  // that failed, named with the system's reason; the lists around it
  // convert, and the run ends with 1.
  if (const std::optional<std::string> reason = whyNoUnprivilegedRun()) GTEST_SKIP() << *reason;
  struct Case {
    const char* name;
    fs::perms locked;
  };
  const Case cases[] = {
      {"no right to read or enter it", fs::perms::none},
      {"no right to read it",
       fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(folder_, fs::perms::all);
    fs::remove_all(at("archive"));
    put("archive/a.cbl", kClipLine);
    put("archive/locked/b.cbl", kClipLine);
    put("archive/later/c.cbl", kClipLine);
    for (const char* folder : {"archive", "archive/later"}) {
      fs::permissions(at(folder), fs::perms::all);
    }
    fs::permissions(at("archive/locked"), c.locked);
    auto after = contents();
    after["archive/a.txt"] = "a" + kRow.substr(6);
    after["archive/later/c.txt"] = "c" + kRow.substr(6);

    const RunResult result = run({"archive"}, {.unprivileged = true});

    fs::permissions(at("archive/locked"), fs::perms::owner_all);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(
        echo("archive/a.cbl", "archive/a.txt") + echo("archive/later/c.cbl", "archive/later/c.txt"),
        result.standardOutput);
    EXPECT_EQ("cap2batch: archive/locked: Permission denied\n", result.standardError);
    EXPECT_EQ(after, contents());
  }
}

TEST_F(FaultInjectionTest, FolderThatRefusesNewFiles) {
  if (const std::optional<std::string> reason = whyNoUnprivilegedRun()) GTEST_SKIP() << *reason;

  struct Case {
    const char* name;
    std::optional<fs::perms> batchList;  // the previous batch list's rights, if there is one
    int status;
    std::optional<std::string> batchListAfter;
  };
  const Case cases[] = {
      {"no batch list yet", std::nullopt, 1, std::nullopt},
      {"a batch list it may not write",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::others_read,
       1, "previous\r\n"},
      // It cannot be moved aside and no backup keeps it: the new rows may not
      // take its place, although the file itself could be written.
      {"a batch list anyone may write",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
       1, "previous\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(folder_, fs::perms::owner_all);
    std::error_code ignored;
    fs::remove(at("tape01.txt"), ignored);
    put("tape01.cbl", kClipLine);
    if (c.batchList) {
      put("tape01.txt", "previous\r\n");
      fs::permissions(at("tape01.txt"), *c.batchList);
    }
    // Anyone may enter and read the folder; only root may add to it.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);

    const RunResult result = run({"tape01.cbl"}, {.unprivileged = true});
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(kClipLine, get("tape01.cbl"));
    EXPECT_EQ(c.batchListAfter, get("tape01.txt"));
    EXPECT_FALSE(fs::exists(at("tape01.txt.bak")));
    EXPECT_EQ(c.batchListAfter ? 2u : 1u, contents().size());
  }
}

TEST_F(FaultInjectionTest, CaptureListVanishesBetweenTheEchoAndTheOpen) {
  struct Case {
    const char* name;
    void (*replace)(const fs::path& captureList);
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"vanished", [](const fs::path&) {}, {{"tape01.txt", "previous\r\n"}}},
      {"replaced by a folder",
       [](const fs::path& path) { fs::create_directory(path); },
       {{"tape01.cbl", "<folder>"}, {"tape01.txt", "previous\r\n"}}},
      {"replaced by a link to its own batch list",
       [](const fs::path& path) { fs::create_symlink("tape01.txt", path); },
       {{"tape01.cbl", "<link tape01.txt>"}, {"tape01.txt", "previous\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(at("tape01.cbl"), ignored);
    put("tape01.cbl", kClipLine);
    put("tape01.txt", "previous\r\n");

    const Started started = start({"tape01.cbl"}, {.fullStandardOutput = true});
    EXPECT_TRUE(waitUntilWritingStandardOutput(started.pid));
    fs::remove(at("tape01.cbl"));
    c.replace(at("tape01.cbl"));
    const RunResult result = finish(started);

    EXPECT_EQ(1, result.status);
    EXPECT_EQ(echo("tape01.cbl", "tape01.txt"), result.standardOutput);
    EXPECT_EQ(c.after, contents());
  }
}

TEST_F(FaultInjectionTest, ReadErrorInTheMiddleOfTheCaptureList) {
  // The first lines arrive, then the next read fails with EIO, as on a disk
  // with a bad block. (A terminal whose other end closes gave a real EIO, but
  // a device is no capture list any more.)
  const std::string lines = kClipLine + "; a comment\r\n" + kClipLine + kClipLine;
  put("tape01.cbl", lines + kClipLine + kClipLine);
  put("tape01.txt", "previous\r\n");
  const FaultLog log;

  const RunResult result =
      run({"tape01.cbl"}, {.faults = {{"FAULT_READ_LIMIT", std::to_string(lines.size())},
                                      {"FAULT_READ_FILE", "tape01.cbl"},
                                      {"FAULT_LOG", log.path()}}});

  EXPECT_EQ(1, result.status);
  EXPECT_EQ(echo("tape01.cbl", "tape01.txt"), result.standardOutput);
  EXPECT_NE(std::string::npos, log.calls().find("read\n")) << "the read never failed";
  // A list that was not read whole changes nothing.
  EXPECT_EQ("previous\r\n", get("tape01.txt"));
  EXPECT_EQ(lines + kClipLine + kClipLine, get("tape01.cbl"));
  EXPECT_EQ(2u, contents().size());
}

TEST_F(FaultInjectionTest, FileSystemWithoutNoReplaceRenamesOrHardLinks) {
  // renameat2 fails as on some network shares and user-space mounts, and
  // hard links are refused: the previous batch list is still moved aside,
  // and a backup already there is still never replaced.
  struct Case {
    const char* name;
    int renameError;
    std::optional<std::string> backup;
  };
  const Case cases[] = {
      {"no no-replace rename (EINVAL)", EINVAL, std::nullopt},
      {"no renameat2 at all (ENOSYS)", ENOSYS, std::nullopt},
      {"an earlier backup stays (EINVAL)", EINVAL, "earlier\r\n"},
      {"an earlier backup stays (ENOSYS)", ENOSYS, "earlier\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(at("tape01.txt.bak"), ignored);
    put("tape01.cbl", kClipLine);
    put("tape01.txt", "previous\r\n");
    if (c.backup) put("tape01.txt.bak", *c.backup);
    const FaultLog log;

    const RunResult result =
        run({"tape01.cbl"}, {.faults = {{"FAULT_RENAMEAT2_ERRNO", std::to_string(c.renameError)},
                                        {"FAULT_LINK_ERRNO", std::to_string(EPERM)},
                                        {"FAULT_LOG", log.path()}}});

    EXPECT_EQ(0, result.status);
    const std::string calls = log.calls();
    EXPECT_NE(std::string::npos, calls.find("renameat2\n")) << calls;
    EXPECT_NE(std::string::npos, calls.find("link")) << calls;
    EXPECT_EQ(kRow, get("tape01.txt"));
    EXPECT_EQ(c.backup.value_or("previous\r\n"), get("tape01.txt.bak"));
    EXPECT_EQ(kClipLine, get("tape01.cbl"));
    EXPECT_EQ(3u, contents().size());
  }
}

TEST_F(FaultInjectionTest, KilledAtARandomMomentWhileWritingALargeBatchList) {
  if (underLauncher()) GTEST_SKIP() << "the kill would reach the launcher, not the command";
  std::string captureList;
  std::string rows;
  for (int i = 0; i < 30000; ++i) {
    const std::string clip = std::to_string(i);
    captureList +=
        clip + "  00:01:02:03  00:01:10:00  00:00:07:27  D:\\capture\\clip" + clip + ".avi\r\n";
    rows += "big\t00;01;02;03\t00;01;10;00\tclip" + clip + "\r\n";
  }
  put("big.cbl", captureList);
  const std::string previous = "previous batch list\r\n";
  const std::string earlier = "earlier backup\r\n";

  // How long a whole run takes here, so the kills fall inside one.
  put("big.txt", previous);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(0, run({"big.cbl"}).status);
  const auto wholeRun = std::chrono::steady_clock::now() - begin;
  ASSERT_EQ(rows, get("big.txt"));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(wholeRun).count());
  std::map<std::string, int> outcomes;
  // At least 30 kills; more, up to 300, until one has fallen inside the
  // writing, which takes only part of a run on a fast machine.
  constexpr int kKills = 30;
  constexpr int kMostKills = 300;
  int kills = 0;
  for (; kills < kMostKills && (kills < kKills || outcomes["while writing rows"] == 0); ++kills) {
    const bool earlierBackup = kills % 2 == 1;
    std::error_code ignored;
    fs::remove(at("big.txt.bak"), ignored);
    put("big.txt", previous);
    if (earlierBackup) put("big.txt.bak", earlier);
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("kill " + std::to_string(kills) + " after " + std::to_string(delay.count()) +
                 " us");

    const Started started = start({"big.cbl"});
    std::this_thread::sleep_for(delay);
    ::kill(started.pid, SIGKILL);
    const RunResult result = finish(started);

    EXPECT_EQ(captureList, get("big.cbl"));
    const std::optional<std::string> batchList = get("big.txt");
    const std::optional<std::string> backup = get("big.txt.bak");
    const std::optional<std::string> newFile = newFileOf("big.txt");
    if (earlierBackup) {
      EXPECT_EQ(earlier, backup);
    } else if (backup) {
      EXPECT_EQ(previous, backup);
    } else {
      EXPECT_EQ(previous, batchList) << "no backup, so the batch list was not touched";
    }
    // The batch list's name never holds part of a batch list: the previous
    // one, the whole new one, or nothing between the move aside and the
    // new one's taking its place.
    std::string outcome;
    if (batchList == previous && !newFile) {
      outcome = "before the new batch list was begun";
    } else if (batchList == previous) {
      outcome = "while writing rows";
      EXPECT_TRUE(result.killed);
      EXPECT_EQ(rows.substr(0, newFile->size()), *newFile) << "rows in order, none lost";
    } else if (!batchList) {
      outcome = "between moving aside and putting in place";
      EXPECT_FALSE(earlierBackup);
      EXPECT_EQ(rows, newFile);
    } else {
      outcome = "after the new batch list took its place";
      EXPECT_EQ(rows, batchList);
      EXPECT_FALSE(newFile);
    }
    ++outcomes[outcome];
    // The capture list, the batch list and backup where they are, and at
    // most the new file that the kill cut short: nothing else.
    EXPECT_EQ(1u + (batchList ? 1u : 0u) + (backup ? 1u : 0u) + (newFile ? 1u : 0u),
              contents().size());
    if (newFile) fs::remove(at(*newFileNameOf("big.txt")));
  }
  for (const auto& [outcome, count] : outcomes) {
    std::cout << "killed " << outcome << ": " << count << " of " << kills << "\n";
  }
  EXPECT_GT(outcomes["while writing rows"], 0) << "no kill fell inside the writing";
}

TEST_F(FaultInjectionTest, KilledWhileTheSecondOfThreeListsIsWritten) {
  // The second list is a FIFO the test writes, so the kill falls for certain
  // while that list's batch list is being written.
  if (underLauncher()) GTEST_SKIP() << "the kill would reach the launcher, not the command";
  const std::string previous = "previous batch list\r\n";
  put("first.cbl", kClipLine);
  put("third.cbl", kClipLine);
  for (const char* batchList : {"first.txt", "second.txt", "third.txt"}) put(batchList, previous);
  ASSERT_EQ(0, ::mkfifo(at("second.cbl").c_str(), 0644));

  const Started started = start({"first.cbl", "second.cbl", "third.cbl"});
  // Open for writing waits until the run opens the FIFO: the first list is
  // done by then.
  const int writer = ::open(at("second.cbl").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::string written;
  for (int i = 0; i < 1000; ++i) written += kClipLine;
  EXPECT_EQ(static_cast<ssize_t>(written.size()), ::write(writer, written.data(), written.size()));
  // The new second batch list is begun once the run reads from the FIFO.
  for (const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
       !newFileOf("second.txt") && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(started.pid, SIGKILL);
  ::close(writer);
  const RunResult result = finish(started);

  EXPECT_TRUE(result.killed);
  EXPECT_EQ("first" + kRow.substr(6), get("first.txt"));
  EXPECT_EQ(previous, get("first.txt.bak"));
  // The second batch list is as it was; what was written of the new one is
  // in a file of its own, whose name says so.
  EXPECT_EQ(previous, get("second.txt"));
  std::string rows;
  for (int i = 0; i < 1000; ++i) rows += "second" + kRow.substr(6);
  const std::string second = newFileOf("second.txt").value_or("<missing>");
  EXPECT_EQ(rows.substr(0, second.size()), second) << "rows in order, none lost";
  EXPECT_EQ(previous, get("third.txt"));
  EXPECT_EQ(kClipLine, get("first.cbl"));
  EXPECT_EQ(kClipLine, get("third.cbl"));
  // The three lists, three batch lists, one backup and the new file cut
  // short: nothing else.
  EXPECT_EQ(8u, contents().size());
}

TEST_F(FaultInjectionTest, BatchListThatCannotBeMovedAsideIsReplacedOnlyWhenItsBackupIsTaken) {
  // Runs without root's rights in a folder that root owns, with the batch
  // list root's: in a shared sticky folder (as /tmp) no one else may rename
  // it, although anyone may write it; nor replace it. The run ends and
  // leaves everything as it was, its new file removed.
  if (const std::optional<std::string> reason = whyNoUnprivilegedRun()) GTEST_SKIP() << *reason;
  constexpr fs::perms kAnyoneWrites = fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::group_write |
                                      fs::perms::others_read | fs::perms::others_write;
  constexpr fs::perms kReadOnly =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  struct Case {
    const char* name;
    fs::perms batchList;
    std::optional<std::string> backup;
    int status;
    std::string batchListAfter;
  };
  const Case cases[] = {
      {"a batch list anyone may write, no backup", kAnyoneWrites, std::nullopt, 1, "previous\r\n"},
      {"a batch list anyone may write, a backup", kAnyoneWrites, "earlier\r\n", 1, "previous\r\n"},
      {"a read-only batch list, a backup", kReadOnly, "earlier\r\n", 1, "previous\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(folder_, fs::perms::owner_all);
    startCase("previous\r\n", c.backup);
    fs::permissions(at("tape01.txt"), c.batchList);
    fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
    auto after = contents();
    after["tape01.txt"] = c.batchListAfter;

    const RunResult result = run({"tape01.cbl"}, {.unprivileged = true});

    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(echo("tape01.cbl", "tape01.txt"), result.standardOutput);
    EXPECT_EQ(after, contents());
  }
}

TEST_F(FaultInjectionTest, BatchListThatAppearsBeforeThePlacementIsTakenAsAnEarlierRun) {
  // Another run puts its batch list at the path after this run found the
  // path free, or freed it. This run looks again and ends as if it had run
  // after the other: the other's rows are moved aside to the backup, or
  // replaced when the backup holds the previous batch list already.
  struct Case {
    const char* name;
    std::optional<std::string> previous;
    std::string backupAfter;
  };
  const Case cases[] = {
      {"nothing stood there", std::nullopt, "another run's rows\r\n"},
      {"the previous batch list was moved aside", "previous\r\n", "previous\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase(c.previous, std::nullopt);
    const FaultLog log;

    const RunResult result = run(
        {"tape01.cbl"}, {.faults = {{"FAULT_APPEAR_AT", "tape01.txt"}, {"FAULT_LOG", log.path()}}});

    EXPECT_EQ(0, result.status);
    EXPECT_NE(std::string::npos, log.calls().find("appear\n")) << "nothing appeared";
    const std::map<std::string, std::string> after = {
        {"tape01.cbl", kClipLine}, {"tape01.txt", kRow}, {"tape01.txt.bak", c.backupAfter}};
    EXPECT_EQ(after, contents());
  }
}

TEST_F(FaultInjectionTest, FileSystemWithoutNoReplaceRenamesButWithHardLinks) {
  // The move aside goes through a hard link, which is refused when the
  // backup name is taken: by another file (the batch list takes the new rows)
  // or by a second name of the batch list itself (nothing may be written).
  struct Case {
    const char* name;
    std::optional<std::string> backup;
    bool backupIsTheBatchList;
    int status;
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"no backup",
       std::nullopt,
       false,
       0,
       {{"tape01.cbl", kClipLine}, {"tape01.txt", kRow}, {"tape01.txt.bak", "previous\r\n"}}},
      {"a backup",
       "earlier\r\n",
       false,
       0,
       {{"tape01.cbl", kClipLine}, {"tape01.txt", kRow}, {"tape01.txt.bak", "earlier\r\n"}}},
      {"the backup is a second name of the batch list",
       std::nullopt,
       true,
       1,
       {{"tape01.cbl", kClipLine},
        {"tape01.txt", "previous\r\n"},
        {"tape01.txt.bak", "previous\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase("previous\r\n", c.backup);
    if (c.backupIsTheBatchList) fs::create_hard_link(at("tape01.txt"), at("tape01.txt.bak"));
    const FaultLog log;

    const RunResult result = run(
        {"tape01.cbl"},
        {.faults = {{"FAULT_RENAMEAT2_ERRNO", std::to_string(EINVAL)}, {"FAULT_LOG", log.path()}}});

    EXPECT_EQ(c.status, result.status);
    EXPECT_NE(std::string::npos, log.calls().find("renameat2\n")) << "no rename was made";
    EXPECT_EQ(c.after, contents());
  }
}

// Launches made by a call: GCC 12 takes the map of one braced in a table for
// one that may be used before it is made.
Launch withFaults(std::map<std::string, std::string> faults) {
  Launch launch;
  launch.faults = std::move(faults);
  return launch;
}

Launch unprivileged() {
  Launch launch;
  launch.unprivileged = true;
  return launch;
}

Launch withFileSizeLimit(rlim_t bytes) {
  Launch launch;
  launch.fileSizeLimit = bytes;
  return launch;
}

TEST_F(FaultInjectionTest, EachCauseOfFailureIsNamedOnStandardError) {
  // One line per failed list, the argument as given: the system's own words
  // where it refused something, else the command's own short reason. The echo
  // stays as it is, and the run ends with 1.
  const std::optional<std::string> noUnprivilegedRun = whyNoUnprivilegedRun();
  std::string largeList;
  for (int i = 0; i < 2000; ++i) largeList += kClipLine;
  const std::string longName(300, 'n');
  const std::string longStem(248, 'n');  // its batch list fits, its backup's name does not
  struct Case {
    const char* name;
    std::string argument;
    std::function<void()> arrange;
    Launch launch;
    std::string reason;
    std::string earlierList = {};  // converted first in the same run, when given
  };
  // A lock on the batch list, as another run holds it while it writes.
  const Case cases[] = {
      {"missing", "missing.cbl", [] {}, Launch(), "No such file or directory"},
      {"its batch list already written by this run", "./tape01.cbl", [] {}, Launch(),
       "the batch list was already written by this run", "tape01.cbl"},
      {"a link at its batch list path, a backup present", "tape01.cbl",
       [this] {
         put("elsewhere.txt", "kept\r\n");
         fs::create_symlink("elsewhere.txt", at("tape01.txt"));
         put("tape01.txt.bak", "earlier\r\n");
       },
       Launch(), "the batch list path is not a file"},
      {"a folder at the backup name", "tape01.cbl",
       [this] {
         put("tape01.txt", "previous\r\n");
         fs::create_directory(at("tape01.txt.bak"));
       },
       Launch(),
       "the previous batch list could not be moved aside: "
       "its backup name is taken by something other than a file"},
      {"no right to read it", "tape01.cbl",
       [this] {
         fs::permissions(folder_, fs::perms::all);
         fs::permissions(at("tape01.cbl"), fs::perms::none);
       },
       unprivileged(), "Permission denied"},
      {"a name too long", longName + ".cbl", [] {}, Launch(), "File name too long"},
      {"a device", "device.cbl", [this] { fs::create_symlink("/dev/null", at("device.cbl")); },
       Launch(), "is not a file"},
      {"its own batch list", "list.txt", [this] { put("list.txt", kClipLine); }, Launch(),
       "is its own batch list"},
      {"a FIFO at its batch list path", "tape01.cbl",
       [this] { ASSERT_EQ(0, ::mkfifo(at("tape01.txt").c_str(), 0644)); }, Launch(),
       "the batch list path is not a file"},
      {"the backup's name too long", longStem + ".cbl",
       [&] {
         put(longStem + ".cbl", kClipLine);
         put(longStem + ".txt", "previous\r\n");
       },
       Launch(), "the previous batch list could not be moved aside: File name too long"},
      {"the backup is a second name of the batch list", "tape01.cbl",
       [this] {
         put("tape01.txt", "previous\r\n");
         fs::create_hard_link(at("tape01.txt"), at("tape01.txt.bak"));
       },
       Launch(),
       "the previous batch list could not be moved aside: "
       "its backup name is another name of the same file"},
      {"a folder that refuses new files", "tape01.cbl",
       [this] {
         fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
       },
       unprivileged(), "could not create the batch list: Permission denied"},
      {"a read-only batch list, a backup present", "tape01.cbl",
       [this] {
         put("tape01.txt", "previous\r\n");
         put("tape01.txt.bak", "earlier\r\n");
         fs::permissions(folder_, fs::perms::all);
         fs::permissions(at("tape01.txt"),
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       unprivileged(), "could not replace the batch list: Permission denied"},
      {"a read error", "tape01.cbl", [] {},
       withFaults({{"FAULT_READ_LIMIT", std::to_string(kClipLine.size())},
                   {"FAULT_READ_FILE", "tape01.cbl"}}),
       "not all of it could be read"},
      {"a full disk", "tape01.cbl", [&] { put("tape01.cbl", largeList); }, withFileSizeLimit(8192),
       "could not write the batch list: File too large"},
  };
  std::vector<std::string> notRun;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.launch.unprivileged && noUnprivilegedRun) {
      notRun.push_back(c.name);
      continue;
    }
    if (c.launch.fileSizeLimit != RLIM_INFINITY && underLauncher()) {
      notRun.push_back(c.name);  // the limit would bind the launcher too
      continue;
    }
    fs::permissions(folder_, fs::perms::owner_all);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      fs::remove_all(entry.path());
    }
    put("tape01.cbl", kClipLine + kClipLine);
    c.arrange();

    std::vector<std::string> arguments = {c.argument};
    std::string echoes = echo(c.argument, c.argument.substr(0, c.argument.rfind('.')) + ".txt");
    if (!c.earlierList.empty()) {
      arguments.insert(arguments.begin(), c.earlierList);
      echoes =
          echo(c.earlierList, c.earlierList.substr(0, c.earlierList.rfind('.')) + ".txt") + echoes;
    }

    const RunResult result = run(arguments, c.launch);

    EXPECT_EQ(1, result.status);
    EXPECT_EQ(echoes, result.standardOutput);
    if (!underLauncher()) {
      EXPECT_EQ("cap2batch: " + c.argument + ": " + c.reason + "\n", result.standardError);
    }
  }
  fs::permissions(folder_, fs::perms::owner_all);
  if (!notRun.empty()) GTEST_SKIP() << notRun.size() << " cases could not be made here";
}

}  // namespace
