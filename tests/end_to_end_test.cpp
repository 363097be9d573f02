// Runs the built command in fresh temporary folders and checks the bytes it
// leaves on disk and on standard output, and its exit status.
//
// CAP2BATCH_EXE names the executable. CAP2BATCH_LAUNCHER, when set, is a
// command (words separated by spaces) that the executable is handed to, so the
// same cases drive another build, such as the Windows one under Wine.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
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

struct RunOptions {
  bool closeStandardOutput = false;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // When above zero, the run is killed after this long and counts as hung.
  std::chrono::seconds timeLimit{0};
  // When set, ALSA's configuration for the run (ALSA_CONFIG_PATH), so that a
  // chime goes where the case can hear it.
  fs::path soundConfiguration = {};
  // Added to the run's environment, such as the locale.
  std::map<std::string, std::string> environment = {};
};

using RunResult = ProcessResult;

enum class Where { everywhere, posixOnly, windowsOnly };

// What stands in the folder before a run: files with their bytes, symbolic
// links with their targets, second names of files already made, folders.
struct Folder {
  std::map<std::string, std::string> files = {};
  std::map<std::string, std::string> links = {};
  std::map<std::string, std::string> hardLinks = {};  // new name, then the file's name
  std::vector<std::string> folders = {};
  std::vector<std::string> fifos = {};
};

class EndToEndTest : public FolderTest {
 protected:
  EndToEndTest() : FolderTest("cap2batch-e2e") {}

  StartedProcess start(const std::vector<std::string>& arguments, RunOptions options = {}) const {
    std::vector<std::string> words = commandPrefix(executable("cap2batch"));
    words.insert(words.end(), arguments.begin(), arguments.end());
    const auto setUpChild = [options] {
      if (options.closeStandardOutput) ::close(STDOUT_FILENO);
      if (options.fileSizeLimit != RLIM_INFINITY) limitFileSize(options.fileSizeLimit);
      if (!options.soundConfiguration.empty()) {
        ::setenv("ALSA_CONFIG_PATH", options.soundConfiguration.c_str(), 1);
      }
      for (const auto& [name, value] : options.environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    };
    return startProcess(words, folder_, {.setUpChild = setUpChild, .timeLimit = options.timeLimit});
  }

  RunResult run(const std::vector<std::string>& arguments, RunOptions options = {}) const {
    return finishProcess(start(arguments, options));
  }

  // Empties the folder and lays out `folder` in it.
  void layOut(const Folder& folder) const;

  static inline PrivateLocales locales_;
};

const std::string& kWorkedLine = worked_example::kCaptureList;
const std::string& kWorkedRow = worked_example::kRow;

std::string echo(const std::string& in, const std::string& out) {
  return "IN:" + in + lineEnd() + "OUT:" + out + lineEnd();
}

// Standard error as the command wrote it. A launcher may print there on its
// own (Wine's sound driver, valgrind): under one, only the command's own lines
// are kept.
std::string ownLines(const std::string& standardError) {
  if (!underLauncher()) return standardError;
  std::string own;
  std::istringstream lines(standardError);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("cap2batch: ") || line.starts_with("Try 'cap2batch --help'")) {
      own += line + "\n";
    }
  }
  return own;
}

TEST_F(EndToEndTest, ConvertsTheWorkedExample) {
  put("tape01.cbl", kWorkedLine);
  const RunResult result = run({"tape01.cbl"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(echo("tape01.cbl", "tape01.txt"), result.standardOutput);
  EXPECT_EQ(kWorkedRow, get("tape01.txt"));
  EXPECT_EQ(2u, contents().size());
}

TEST_F(EndToEndTest, ConvertsAWholeCaptureList) {
  put("tape02.cbl",
      "; DVStorm capture list\r\n"
      ";   tape 02, reel B\r\n"
      "1\t00:00:10:00\t00:00:20:00\t00:00:10:00\tD:\\capture\\clip001.avi\r\n"
      "\r\n"
      "  ; a comment after blanks\r\n"
      "2 01:02:03:04 01:02:05:00 00:00:01:26 D:\\my clips\\take two.avi\n"
      "3 00:00:00:00 00:00:01:00 x D:/capture/last clip.avi");
  const RunResult result = run({"tape02.cbl"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "tape02\t00;00;10;00\t00;00;20;00\tclip001\r\n"
      "tape02\t\t\t\r\n"
      "tape02\t01;02;03;04\t01;02;05;00\ttake two\r\n"
      "tape02\t00;00;00;00\t00;00;01;00\tlast clip\r\n",
      get("tape02.txt"));
}

TEST_F(EndToEndTest, CaptureListWithoutClipLinesGivesAnEmptyBatchList) {
  put("tape01.cbl", "; nothing to capture\r\n; yet\r\n");
  put("tape01.txt", "previous rows\r\n");
  const RunResult result = run({"tape01.cbl"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", get("tape01.txt"));
  EXPECT_EQ("previous rows\r\n", get("tape01.txt.bak"));
}

TEST_F(EndToEndTest, NoArgument) {
  put("tape01.cbl", kWorkedLine);
  const auto before = contents();
  const RunResult result = run({});
  EXPECT_EQ(noListStatus(), result.status);
  EXPECT_EQ("", result.standardOutput);
  EXPECT_EQ(before, contents());
}

TEST_F(EndToEndTest, CaptureListThatCannotBeOpened) {
  struct Case {
    const char* name;
    std::string argument;
    std::string outputPath;
  };
  const Case cases[] = {
      {"missing", "tape01.cbl", "tape01.txt"},
      {"empty path", "", ".txt"},
      // A device is no list: /dev/null would give an empty batch list.
      {"a link to a device", "device.cbl", "device.txt"},
  };
  fs::create_symlink("/dev/null", at("device.cbl"));
  put("tape01.txt", "kept\r\n");
  put(".txt", "hidden\r\n");
  const auto before = contents();
  for (const Case& c : cases) {
    const RunResult result = run({c.argument}, {.timeLimit = kHangGuard});
    EXPECT_FALSE(result.timedOut) << c.name;
    EXPECT_EQ(failedStatus(), result.status) << c.name;
    EXPECT_EQ(echo(c.argument, c.outputPath), result.standardOutput) << c.name;
    EXPECT_EQ(before, contents()) << c.name;
  }
}

TEST_F(EndToEndTest, MovesThePreviousBatchListAsideOnce) {
  put("tape01.cbl", kWorkedLine);
  put("tape01.txt", "first rows\r\n");
  EXPECT_EQ(0, run({"tape01.cbl"}).status);
  EXPECT_EQ("first rows\r\n", get("tape01.txt.bak"));
  EXPECT_EQ(kWorkedRow, get("tape01.txt"));

  // A backup, once made, is never replaced.
  put("tape01.cbl", "9 00:00:00:01 00:00:00:02 x new.avi\r\n");
  EXPECT_EQ(0, run({"tape01.cbl"}).status);
  EXPECT_EQ("first rows\r\n", get("tape01.txt.bak"));
  EXPECT_EQ("tape01\t00;00;00;01\t00;00;00;02\tnew\r\n", get("tape01.txt"));
  EXPECT_EQ(3u, contents().size());
}

TEST_F(EndToEndTest, FolderAtTheBatchListPath) {
  put("tape01.cbl", kWorkedLine);
  fs::create_directory(at("tape01.txt"));
  put("tape01.txt/inside", "untouched");
  const auto before = contents();
  const RunResult result = run({"tape01.cbl"});
  EXPECT_EQ(failedStatus(), result.status);
  EXPECT_EQ(before, contents());
}

// A socket bound at `path`, left behind as a file of its own kind.
void makeSocket(const fs::path& path) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(0, ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  ::close(socket);
}

TEST_F(EndToEndTest, OnlyARegularFileIsABatchList) {
  // Rows written into a FIFO would wait for a reader forever, rows written to
  // /dev/null would be lost. The run ends after the echo, before anything is
  // moved aside or created, and leaves both paths as they were.
  struct Case {
    const char* name;
    void (*make)(const fs::path& batchList);
    std::optional<std::string> backup;
  };
  const auto fifo = [](const fs::path& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)); };
  const auto linkToNull = [](const fs::path& path) { fs::create_symlink("/dev/null", path); };
  const Case cases[] = {
      {"a FIFO", fifo, std::nullopt},
      {"a FIFO, a backup already present", fifo, "earlier\r\n"},
      {"a link to /dev/null", linkToNull, std::nullopt},
      {"a link to /dev/null, a backup already present", linkToNull, "earlier\r\n"},
      {"a socket", makeSocket, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(at("tape01.txt"), ignored);
    fs::remove(at("tape01.txt.bak"), ignored);
    put("tape01.cbl", kWorkedLine);
    c.make(at("tape01.txt"));
    if (c.backup) put("tape01.txt.bak", *c.backup);
    const auto before = contents();

    const RunResult result = run({"tape01.cbl"}, {.timeLimit = kHangGuard});

    EXPECT_FALSE(result.timedOut) << "the run hung";
    EXPECT_EQ(failedStatus(), result.status);
    EXPECT_EQ(echo("tape01.cbl", "tape01.txt"), result.standardOutput);
    EXPECT_EQ(before, contents());
  }
}

TEST_F(EndToEndTest, FifoCaptureListIsReadToItsEnd) {
  // As cat reads it: the run waits for a writer, then reads until it closes.
  if (runsTheWindowsExe()) {
    GTEST_SKIP() << "a FIFO is a POSIX file; Wine reads one without waiting for a writer";
  }
  ASSERT_EQ(0, ::mkfifo(at("tape01.cbl").c_str(), 0644));
  const StartedProcess started = start({"tape01.cbl"}, {.timeLimit = kHangGuard});
  // The writer comes once the run has the FIFO open for reading.
  int writer = -1;
  for (const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
       writer < 0 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(10ms)) {
    writer = ::open(at("tape01.cbl").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  EXPECT_GE(writer, 0) << "the run never opened the FIFO";
  if (writer >= 0) {
    // A pause first, so that the run waits for the rows.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(static_cast<ssize_t>(kWorkedLine.size()),
              ::write(writer, kWorkedLine.data(), kWorkedLine.size()));
    ::close(writer);
  }
  const RunResult result = finishProcess(started);
  EXPECT_FALSE(result.timedOut) << "the run hung";
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(kWorkedRow, get("tape01.txt"));
}

TEST_F(EndToEndTest, CaptureListThatIsItsOwnBatchListIsLeftAlone) {
  // list.txt's batch list is list.txt; soft.txt is a link to soft.cbl and
  // hard.txt a second name of hard.cbl. Each run would empty its input.
  put("list.txt", kWorkedLine);
  put("soft.cbl", kWorkedLine);
  fs::create_symlink("soft.cbl", at("soft.txt"));
  put("hard.cbl", kWorkedLine);
  fs::create_hard_link(at("hard.cbl"), at("hard.txt"));
  const auto before = contents();
  for (const char* input : {"list.txt", "./list.txt", "soft.cbl", "hard.cbl"}) {
    const RunResult result = run({input});
    EXPECT_EQ(failedStatus(), result.status) << input;
    EXPECT_EQ(before, contents()) << input;
  }
}

TEST_F(EndToEndTest, LongLinesAreOneRowEach) {
  const std::string name(5000, 'n');
  put("long.cbl", "1 a b c D:\\" + std::string(3000, 'f') + "\\" + name + ".avi\r\n;" +
                      std::string(70000, 'c') + " 1 2 3 4\r\n");
  EXPECT_EQ(0, run({"long.cbl"}).status);
  EXPECT_EQ("long\ta\tb\t" + name + "\r\n", get("long.txt"));
}

TEST_F(EndToEndTest, RunWithoutStandardOutputEndsTheSame) {
  put("tape01.cbl", kWorkedLine);
  put("tape01.txt", "old");
  const RunResult result = run({"tape01.cbl"}, {.closeStandardOutput = true});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(kWorkedRow, get("tape01.txt"));
  EXPECT_EQ("old", get("tape01.txt.bak"));
}

TEST_F(EndToEndTest, FullDiskIsAFailure) {
  // Under a launcher the limit binds it too; Wine's server, started before
  // the suite, is not bound, and the program writes in its own process. The
  // rows go to a new file first, so the previous batch list and its backup
  // are as they were, and nothing of the new one is left.
  std::string captureList;
  for (int i = 0; i < 2000; ++i) captureList += kWorkedLine;
  for (const bool withBackup : {false, true}) {
    SCOPED_TRACE(withBackup ? "with a backup" : "without a backup");
    layOut({.files = {{"tape01.cbl", captureList}, {"tape01.txt", "previous\r\n"}}});
    if (withBackup) put("tape01.txt.bak", "earlier\r\n");
    const auto before = contents();
    const RunResult result = run({"tape01.cbl"}, {.fileSizeLimit = 8192});
    EXPECT_EQ(failedStatus(), result.status);
    EXPECT_EQ(before, contents());
  }
}

// --- Capture lists saved as Unicode -----------------------------------------

// `text` as UTF-16 bytes, in either byte order.
std::string utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (const char16_t unit : text) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

std::string utf16LittleEndian(std::u16string_view text) {
  return "\xFF\xFE" + utf16Bytes(text, false);
}
std::string utf16BigEndian(std::u16string_view text) { return "\xFE\xFF" + utf16Bytes(text, true); }
std::string utf8WithMark(const std::string& text) { return "\xEF\xBB\xBF" + text; }

TEST_F(EndToEndTest, CaptureListsSavedAsUnicodeAreReadInTheSystemsText) {
  // A list saved by an editor with a byte-order mark converts as the same
  // list saved in the system's own text. The native command runs under the C
  // locale (UTF-8) and Latin-1, the Windows one under code page 1252; both
  // under code page 932 for the Japanese name. A list that cannot be
  // converted exactly ends with -1 before anything is moved aside or created.
  const std::u16string list =
      u"; capture list by an editor\r\n"
      u"1 00:00:01:00 00:00:02:00 x D:\\clips\\take 1.avi\r\n"
      u"\r\n"
      u"  ; a comment after blanks\n"
      u"2 00:00:03:00 00:00:04:00 x take2.avi";
  const std::string plainList =
      "; capture list by an editor\r\n"
      "1 00:00:01:00 00:00:02:00 x D:\\clips\\take 1.avi\r\n"
      "\r\n"
      "  ; a comment after blanks\n"
      "2 00:00:03:00 00:00:04:00 x take2.avi";
  const std::string rows =
      "tape\t00;00;01;00\t00;00;02;00\ttake 1\r\n"
      "tape\t\t\t\r\n"
      "tape\t00;00;03;00\t00;00;04;00\ttake2\r\n";
  const std::u16string accented = u"1 a b c D:\\clips\\\u00E9t\u00E9.avi\r\n";
  const std::string accentedUtf8 = "1 a b c D:\\clips\\\xC3\xA9t\xC3\xA9.avi\r\n";
  // U+8868 is 0x95 0x5C in code page 932: its second byte is no separator.
  const std::u16string japanese = u"1 a b c D:\\\u64AE\u5F71\\\u8868.avi\r\n";
  struct Case {
    const char* name;
    std::string captureList;
    const char* nativeLocale;
    const char* windowsLocale;
    // The batch list, on each system; nothing: -1 with nothing touched.
    std::optional<std::string> nativeRows;
    std::optional<std::string> windowsRows;
    // Why the native command fails the list, when the case says.
    const char* nativeReason = nullptr;
  };
  const char* const notHeld = "it holds a character the system's character set cannot hold";
  // A clip path with U+00A5 between a folder and the clip's name.
  const std::string yenPath =
      "1 a b c D:\\dir\xC2\xA5"
      "clip.avi\r\n";
  const Case cases[] = {
      {"without a mark", plainList, "C", "en_US.UTF-8", rows, rows},
      {"UTF-16 little endian", utf16LittleEndian(list), "C", "en_US.UTF-8", rows, rows},
      {"UTF-16 big endian", utf16BigEndian(list), "C", "en_US.UTF-8", rows, rows},
      {"UTF-8", utf8WithMark(plainList), "C", "en_US.UTF-8", rows, rows},
      {"an accented clip name in UTF-16", utf16LittleEndian(accented), "C", "en_US.UTF-8",
       "tape\ta\tb\t\xC3\xA9t\xC3\xA9\r\n", "tape\ta\tb\t\xE9t\xE9\r\n"},
      {"an accented clip name in UTF-8", utf8WithMark(accentedUtf8), "en_US.ISO-8859-1",
       "en_US.UTF-8", "tape\ta\tb\t\xE9t\xE9\r\n", "tape\ta\tb\t\xE9t\xE9\r\n"},
      {"a Japanese clip name under code page 932", utf16BigEndian(japanese), "ja_JP.SJIS",
       "ja_JP.UTF-8", "tape\ta\tb\t\x95\x5C\r\n", "tape\ta\tb\t\x95\x5C\r\n"},
      {"only a mark", "\xFF\xFE", "C", "en_US.UTF-8", "", ""},
      {"only a UTF-8 mark", "\xEF\xBB\xBF", "C", "en_US.UTF-8", "", ""},
      {"a character outside the code page", utf16LittleEndian(u"1 a b c \u0101.avi\r\n"),
       "en_US.ISO-8859-1", "en_US.UTF-8", std::nullopt, std::nullopt},
      {"an accent outside code page 932", utf16LittleEndian(accented), "ja_JP.SJIS", "ja_JP.UTF-8",
       std::nullopt, std::nullopt},
      {"an odd byte count", utf16LittleEndian(u"1 a b c x.avi\r\n") + "\n", "C", "en_US.UTF-8",
       std::nullopt, std::nullopt},
      {"a surrogate without its pair", utf16BigEndian(u"1 a b c \xD83D.avi\r\n"), "C",
       "en_US.UTF-8", std::nullopt, std::nullopt},
      {"not UTF-8 after its mark", utf8WithMark("1 a b c \xE9.avi\r\n"), "C", "en_US.UTF-8",
       std::nullopt, std::nullopt},
      // Characters that the C library writes as another one without saying
      // so: U+00A5 as 0x5C, the backslash, which would cut the clip name to
      // "clip"; the others as characters that read back differently.
      {"U+00A5 under Shift-JIS", utf8WithMark(yenPath), "ja_JP.SJIS", "ja_JP.UTF-8", std::nullopt,
       std::nullopt, notHeld},
      {"U+00A5 under EUC-JP", utf8WithMark(yenPath), "ja_JP.eucJP", "ja_JP.UTF-8", std::nullopt,
       std::nullopt, notHeld},
      {"U+203E under EUC-JP", utf16LittleEndian(u"1 a b c \u203E.avi\r\n"), "ja_JP.eucJP",
       "ja_JP.UTF-8", std::nullopt, std::nullopt, notHeld},
      {"U+203E under Shift-JIS", utf16LittleEndian(u"1 a b c \u203E.avi\r\n"), "ja_JP.SJIS",
       "ja_JP.UTF-8", std::nullopt, std::nullopt, notHeld},
      {"U+301C under Shift-JIS", utf16LittleEndian(u"1 a b c \u301C.avi\r\n"), "ja_JP.SJIS",
       "ja_JP.UTF-8", std::nullopt, std::nullopt, notHeld},
      {"U+2014 under Shift-JIS", utf16BigEndian(u"1 a b c \u2014.avi\r\n"), "ja_JP.SJIS",
       "ja_JP.UTF-8", std::nullopt, std::nullopt, notHeld},
      {"U+2212 under Shift-JIS", utf16BigEndian(u"1 a b c \u2212.avi\r\n"), "ja_JP.SJIS",
       "ja_JP.UTF-8", std::nullopt, std::nullopt, notHeld},
      // GB18030 holds U+00A5 in four bytes, 81 30 84 36, which walk as two
      // pairs with digits as second bytes: neither separator is swallowed.
      // Code page 936 has no such character.
      {"U+00A5 under GB18030", utf16BigEndian(u"1 a b c D:\\\u00A5\\clip\u00A5.avi\r\n"),
       "zh_CN.GB18030", "zh_CN.UTF-8", "tape\ta\tb\tclip\x81\x30\x84\x36\r\n", std::nullopt},
      {"U+20AC under GB18030 and code page 936", utf8WithMark("1 a b c \xE2\x82\xAC.avi\r\n"),
       "zh_CN.GB18030", "zh_CN.UTF-8", "tape\ta\tb\t\xA2\xE3\r\n", "tape\ta\tb\t\x80\r\n"},
      // Plain ASCII, which any character set holds, under a character set
      // the system cannot convert to: the reason names it.
      {"a character set that cannot be converted to", utf8WithMark(plainList), "en_US.NEXTSTEP",
       "en_US.UTF-8", std::nullopt, rows,
       "the system's character set NEXTSTEP cannot be converted to"},
  };
  // The chime plays when rows were written, and only then.
  put("sound/asound.conf", alsaFileDevice(at("sound/chime.raw")));
  const auto chimed = [this] {
    const std::string sound = get("sound/chime.raw").value_or("");
    return sound.find_first_not_of('\0') != std::string::npos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool windows = runsTheWindowsExe();
    const std::optional<std::string>& expected = windows ? c.windowsRows : c.nativeRows;
    RunOptions options{.soundConfiguration = at("sound/asound.conf")};
    const std::string locale = windows ? c.windowsLocale : c.nativeLocale;
    if (windows) {
      std::string whyNot;
      const auto environment = locales_.environmentIfMade(locale, whyNot);
      if (!environment) {
        std::cout << "[ row skipped ] " << whyNot << "\n";
        continue;
      }
      options.environment = *environment;
    } else {
      // The native command needs no locale installed: the name tells.
      options.environment = {{"LC_ALL", locale}};
    }
    put("tape.cbl", c.captureList);
    put("tape.txt", "previous\r\n");
    put("tape.txt.bak", "backup\r\n");
    fs::remove(at("sound/chime.raw"));
    const auto before = contents();

    const RunResult result = run({"tape.cbl"}, options);

    EXPECT_EQ(echo("tape.cbl", "tape.txt"), result.standardOutput);
    EXPECT_EQ(expected ? 0 : failedStatus(), result.status);
    // A list that fails is named, on Linux, with the reason.
    const std::string said = ownLines(result.standardError);
    if (expected || windows) {
      EXPECT_EQ("", said);
    } else if (c.nativeReason != nullptr) {
      EXPECT_EQ("cap2batch: tape.cbl: " + std::string(c.nativeReason) + "\n", said);
    } else {
      EXPECT_TRUE(said.starts_with("cap2batch: tape.cbl: ") && said.ends_with("\n") &&
                  said.find('\n') == said.size() - 1)
          << said;
    }
    EXPECT_EQ(expected.value_or("previous\r\n"), get("tape.txt"));
    EXPECT_EQ("backup\r\n", get("tape.txt.bak"));
    EXPECT_EQ(!expected.value_or("").empty(), chimed());
    if (!expected) {
      EXPECT_EQ(before, contents());
    }
  }
}

TEST_F(EndToEndTest, LeadByteBeforeASlashNeverSwallowsIt) {
  // The folder "v1.<U+50CF>" in UTF-8 (76 31 2E E5 83 8F) read in a
  // double-byte code page: 0x8F is a lead byte in all five, and the slash
  // after it, which is never a second byte there, still separates. Were it
  // taken for one, the list's batch list would be the hand-edited v1.txt in
  // the parent folder, and the clip's name "v1.<U+50CF>/clip". Names reach
  // the Windows program as UTF-16, exact in its code page, so only the clip
  // path of a list carries such bytes there; Wine has no locale of code page
  // 1361.
  const std::string folder = "v1.\xE5\x83\x8F";
  const std::string list = "archive/" + folder + "/tape01.cbl";
  const std::string clipLine = "1 a b c D:/" + folder + "/clip.avi\r\n";
  const std::string rows = "tape01\ta\tb\tclip\r\n";
  struct Case {
    int codePage;
    const char* nativeLocale;
    const char* windowsLocale;  // nullptr: none
  };
  const Case cases[] = {
      {932, "ja_JP.SJIS", "ja_JP.UTF-8"},   {936, "zh_CN.GBK", "zh_CN.UTF-8"},
      {949, "ko_KR.EUC-KR", "ko_KR.UTF-8"}, {950, "zh_TW.BIG5", "zh_TW.UTF-8"},
      {1361, "ko_KR.JOHAB", nullptr},
  };
  const Folder before = {.files = {{list, clipLine},
                                   {"archive/v1.txt", "hand-edited\r\n"},
                                   {"archive/v1.txt.bak", "older\r\n"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    RunOptions options{.timeLimit = kHangGuard};
    if (runsTheWindowsExe()) {
      if (c.windowsLocale == nullptr) continue;
      std::string whyNot;
      const auto environment = locales_.environmentIfMade(c.windowsLocale, whyNot);
      if (!environment) {
        std::cout << "[ row skipped ] " << whyNot << "\n";
        continue;
      }
      options.environment = *environment;
      // The clip path of a list, in every executable.
      layOut({.files = {{"tape01.cbl", clipLine}}});
      const RunResult result = run({"tape01.cbl"}, options);
      EXPECT_EQ(0, result.status);
      EXPECT_EQ(rows, get("tape01.txt"));
      continue;
    }
    options.environment = {{"LC_ALL", c.nativeLocale}};
    // The list named on the command line, and found in a walk.
    for (const std::string& argument : {list, std::string("archive")}) {
      SCOPED_TRACE(argument);
      layOut(before);
      auto after = contents();
      const std::string batchList = "archive/" + folder + "/tape01.txt";
      after[batchList] = rows;

      const RunResult result = run({argument}, options);

      EXPECT_EQ(0, result.status);
      EXPECT_EQ(echo(list, batchList), result.standardOutput);
      EXPECT_EQ(after, contents());
    }
  }
}

// --- Several capture lists in one run ----------------------------------------

TEST_F(EndToEndTest, SeveralCaptureListsAreEachConvertedAsIfAlone) {
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"tape01.cbl", kWorkedLine},
      {"two words.cbl", "; reel 2\r\n1 00:00:01:00 00:00:02:00 x D:\\a b\\take 1.avi\r\n"},
      {"tape03.cbl", "; nothing to capture yet\r\n"},
  };
  std::vector<std::string> arguments;
  std::string echoes;
  std::map<std::string, std::optional<std::string>> alone;
  for (const auto& [name, text] : lists) {
    put(name, text);
    const std::string batchList = name.substr(0, name.size() - 4) + ".txt";
    ASSERT_EQ(0, run({name}).status) << name;
    alone[batchList] = get(batchList);
    fs::remove(at(batchList));
    arguments.push_back(name);
    echoes += echo(name, batchList);
  }
  put("tape01.txt", "previous\r\n");

  const RunResult result = run(arguments);

  EXPECT_EQ(0, result.status);
  EXPECT_EQ(echoes, result.standardOutput);
  for (const auto& [batchList, bytes] : alone) EXPECT_EQ(bytes, get(batchList)) << batchList;
  EXPECT_EQ("previous\r\n", get("tape01.txt.bak"));
  EXPECT_EQ(7u, contents().size());
}

TEST_F(EndToEndTest, ListThatFailsAmongOthersChangesNothingForThem) {
  struct Case {
    const char* name;
    std::string argument;
    std::string outputPath;
    bool windowsOnly = false;
    bool posixOnly = false;
  };
  const Case cases[] = {
      {"missing", "missing.cbl", "missing.txt"},
      {"its own batch list", "list.txt", "list.txt"},
      {"a link to a device", "device.cbl", "device.txt"},
      {"a reserved device name", "NUL.cbl", "NUL.txt", true},
      {"a FIFO at its batch list path", "fifo.cbl", "fifo.txt", false, true},
  };
  fs::create_directory(at("folder.cbl"));
  put("list.txt", kWorkedLine);
  fs::create_symlink("/dev/null", at("device.cbl"));
  put("device.txt", "kept\r\n");
  put("fifo.cbl", kWorkedLine);
  ASSERT_EQ(0, ::mkfifo(at("fifo.txt").c_str(), 0644));
  put("first.cbl", kWorkedLine);
  put("third.cbl", "7 00:00:00:01 00:00:00:02 x third.avi\r\n");
  // A chime would go to a file here: it plays when both lists convert, and
  // never when one of the three fails.
  put("sound/asound.conf", alsaFileDevice(at("sound/chime.raw")));
  const RunOptions options{.timeLimit = kHangGuard, .soundConfiguration = at("sound/asound.conf")};
  const auto chimed = [this] {
    const std::string sound = get("sound/chime.raw").value_or("");
    return sound.find_first_not_of('\0') != std::string::npos;
  };
  ASSERT_EQ(0, run({"first.cbl", "third.cbl"}, options).status);
  ASSERT_TRUE(chimed()) << "the chime did not play after two lists that convert";
  fs::remove(at("sound/chime.raw"));
  for (const Case& c : cases) {
    if ((c.windowsOnly && !runsTheWindowsExe()) || (c.posixOnly && runsTheWindowsExe())) continue;
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(at("first.txt"), ignored);
    fs::remove(at("third.txt"), ignored);
    const auto before = contents();

    const RunResult result = run({"first.cbl", c.argument, "third.cbl"}, options);

    EXPECT_FALSE(result.timedOut) << "the run hung";
    EXPECT_EQ(failedStatus(), result.status);
    EXPECT_FALSE(chimed()) << "a chime played";
    EXPECT_EQ(echo("first.cbl", "first.txt") + echo(c.argument, c.outputPath) +
                  echo("third.cbl", "third.txt"),
              result.standardOutput);
    EXPECT_EQ("first" + kWorkedRow.substr(6), get("first.txt"));
    EXPECT_EQ("third\t00;00;00;01\t00;00;00;02\tthird\r\n", get("third.txt"));
    auto after = contents();
    after.erase("first.txt");
    after.erase("third.txt");
    EXPECT_EQ(before, after);
  }
}

TEST_F(EndToEndTest, OptionsStandBeforeTheCaptureLists) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string standardOutputStart;
    std::vector<std::string> batchLists;  // what the run must leave, beside the lists
  };
  const std::string version = "cap2batch " CAP2BATCH_VERSION + lineEnd();
  const Case cases[] = {
      {{"--help"}, 0, "Usage: cap2batch [--] CAPTURE-LIST..." + lineEnd(), {}},
      {{"--help", "tape01.cbl"}, 0, "Usage: ", {}},
      {{"--version"}, 0, version, {}},
      {{"--"}, noListStatus(), "", {}},
      {{"--", "--help"}, 0, echo("--help", "--help.txt"), {"--help.txt"}},
      {{"-x.cbl"}, 0, echo("-x.cbl", "-x.txt"), {"-x.txt"}},
      {{"tape01.cbl", "--help"}, 0, echo("tape01.cbl", "tape01.txt"), {"tape01.txt", "--help.txt"}},
  };
  for (const Case& c : cases) {
    const std::string name = c.arguments.front();
    SCOPED_TRACE(name);
    for (const char* list : {"tape01.cbl", "--help", "-x.cbl"}) put(list, kWorkedLine);
    for (const char* batchList : {"tape01.txt", "--help.txt", "-x.txt"}) fs::remove(at(batchList));
    const RunResult result = run(c.arguments);
    EXPECT_EQ(c.status, result.status);
    EXPECT_TRUE(result.standardOutput.starts_with(c.standardOutputStart)) << result.standardOutput;
    EXPECT_EQ(3u + c.batchLists.size(), contents().size());
    for (const std::string& batchList : c.batchLists) EXPECT_TRUE(get(batchList)) << batchList;
  }
  // The usage names every option.
  const std::string usage = run({"--help"}).standardOutput;
  for (const char* option : {"--help", "--version", "--"}) {
    EXPECT_NE(std::string::npos, usage.find(std::string("  ") + option + " ")) << option;
  }
}

// --- What the command says ----------------------------------------------------

TEST_F(EndToEndTest, StandardOutputStandardErrorAndStatusOfARun) {
  // The Linux command speaks as a Unix command: LF line ends, one line on
  // standard error for each list that failed, 1 and 2. The Windows program
  // keeps CR LF, says nothing on standard error, and ends with -1 and -2.
  const bool windows = runsTheWindowsExe();
  const auto failure = [windows](const std::string& line) { return windows ? "" : line; };
  const std::string noList =
      "cap2batch: no capture list given\nTry 'cap2batch --help' for more information.\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string standardOutput;
    std::string standardError;
  };
  const Case cases[] = {
      {"one list", {"tape01.cbl"}, 0, echo("tape01.cbl", "tape01.txt"), ""},
      {"several lists",
       {"tape01.cbl", "tape02.cbl"},
       0,
       echo("tape01.cbl", "tape01.txt") + echo("tape02.cbl", "tape02.txt"),
       ""},
      {"--version", {"--version"}, 0, "cap2batch " CAP2BATCH_VERSION + lineEnd(), ""},
      {"no argument", {}, noListStatus(), "", failure(noList)},
      {"only --", {"--"}, noListStatus(), "", failure(noList)},
      {"a missing list among two that convert",
       {"tape01.cbl", "missing.cbl", "tape02.cbl"},
       failedStatus(),
       echo("tape01.cbl", "tape01.txt") + echo("missing.cbl", "missing.txt") +
           echo("tape02.cbl", "tape02.txt"),
       failure("cap2batch: missing.cbl: No such file or directory\n")},
      {"a folder without a list and a list that fail, each named in turn",
       {"folder.cbl", "tape01.cbl", "missing.cbl"},
       failedStatus(),
       echo("tape01.cbl", "tape01.txt") + echo("missing.cbl", "missing.txt"),
       failure("cap2batch: folder.cbl: holds no capture list\n"
               "cap2batch: missing.cbl: No such file or directory\n")},
      {"-h is a capture list, whose absence points to the help",
       {"-h"},
       failedStatus(),
       echo("-h", "-h.txt"),
       failure("cap2batch: -h: No such file or directory"
               " (try 'cap2batch --help' for more information)\n")},
      {"-h after -- was meant as a list",
       {"--", "-h"},
       failedStatus(),
       echo("-h", "-h.txt"),
       failure("cap2batch: -h: No such file or directory\n")},
  };
  put("tape01.cbl", kWorkedLine);
  put("tape02.cbl", kWorkedLine);
  fs::create_directory(at("folder.cbl"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.arguments);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.standardOutput, result.standardOutput);
    EXPECT_EQ(c.standardError, ownLines(result.standardError));
  }
}

TEST_F(EndToEndTest, HelpTellsTheStatusesOfItsOwnSystem) {
  const RunResult result = run({"--help"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", ownLines(result.standardError));
  const std::string& help = result.standardOutput;
  EXPECT_TRUE(help.starts_with("Usage: cap2batch [--] CAPTURE-LIST..." + lineEnd())) << help;
  EXPECT_TRUE(help.ends_with("." + lineEnd())) << help;
  // Every line ends as the system's lines do, and fits a terminal.
  std::size_t lineStart = 0;
  for (std::size_t end; (end = help.find(lineEnd(), lineStart)) != std::string::npos;
       lineStart = end + lineEnd().size()) {
    const std::string line = help.substr(lineStart, end - lineStart);
    EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << line;
    EXPECT_LE(line.size(), 79u) << line;
  }
  EXPECT_EQ(help.size(), lineStart) << "text after the last line end";
  const std::string failed = runsTheWindowsExe() ? "-1" : "1";
  const std::string noList = runsTheWindowsExe() ? "-2" : "2";
  EXPECT_NE(std::string::npos, help.find(", " + failed + " when any could not be,")) << help;
  EXPECT_NE(std::string::npos, help.find(lineEnd() + noList + " without a capture list.")) << help;
  EXPECT_EQ(std::string::npos, help.find("255")) << help;
  // A dash argument is a capture list, so no short option is named.
  EXPECT_EQ(std::string::npos, help.find("-h ")) << help;
  EXPECT_NE(std::string::npos, help.find("even one that starts" + lineEnd() + "with a dash"))
      << help;
  // Only a locale can be C or POSIX, whose text is taken for UTF-8.
  EXPECT_EQ(!runsTheWindowsExe(),
            help.find("(UTF-8 under the C" + lineEnd() + "and POSIX locales)") != std::string::npos)
      << help;
  // Only the Linux package installs a manual page.
  EXPECT_EQ(!runsTheWindowsExe(), help.find("man cap2batch") != std::string::npos) << help;
}

// Runs `script` with sh, the command's words (the launcher's, if any, then the
// executable) as its arguments "$@".
RunResult runScript(const std::string& script, const fs::path& folder) {
  std::vector<std::string> words = {"sh", "-c", script, "sh"};
  const std::vector<std::string> command = commandPrefix(executable("cap2batch"));
  words.insert(words.end(), command.begin(), command.end());
  return runProcess(words, folder, {.timeLimit = kHangGuard});
}

TEST_F(EndToEndTest, XargsGoesOnAfterAListThatFailed) {
  // xargs stops at a command that ends with 255, and leaves the lists after
  // it unconverted; 1 tells it that this one failed, and it goes on.
  if (runsTheWindowsExe()) GTEST_SKIP() << "the Windows program ends with -1, as Windows wants";
  put("good1.cbl", kWorkedLine);
  put("good2.cbl", kWorkedLine);
  const RunResult result =
      runScript("printf '%s\\0' good1.cbl missing.cbl good2.cbl | xargs -0 -n1 \"$@\"", folder_);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(123, result.status) << "xargs: some command ended with 1 to 125";
  EXPECT_EQ(echo("good1.cbl", "good1.txt") + echo("missing.cbl", "missing.txt") +
                echo("good2.cbl", "good2.txt"),
            result.standardOutput);
  EXPECT_EQ("cap2batch: missing.cbl: No such file or directory\n", ownLines(result.standardError));
  EXPECT_EQ("good1" + kWorkedRow.substr(6), get("good1.txt"));
  EXPECT_EQ("good2" + kWorkedRow.substr(6), get("good2.txt"));
}

TEST_F(EndToEndTest, FindExampleOfTheManualPage) {
  // find -type f -iname '*.cbl' -exec cap2batch -- {} +: every list in any
  // letter case, no folder named like one, and find's status tells whether
  // any list failed; nothing matched runs nothing and ends with 0.
  if (runsTheWindowsExe()) GTEST_SKIP() << "find runs the Linux command";
  const std::string find = "find . -type f -iname '*.cbl' -exec \"$@\" -- {} +";
  fs::create_directory(at("none"));
  EXPECT_EQ(0, runScript(find, folder_ / "none").status);
  fs::create_directories(at("archive/folder.cbl"));
  put("archive/TAPE.CBL", kWorkedLine);
  put("archive/tape01.cbl", kWorkedLine);
  EXPECT_EQ(0, runScript(find, folder_ / "archive").status);
  EXPECT_EQ("TAPE" + kWorkedRow.substr(6), get("archive/TAPE.txt"));
  EXPECT_EQ(kWorkedRow, get("archive/tape01.txt"));
  EXPECT_FALSE(fs::exists(at("archive/folder.txt")));
  fs::create_directory(at("archive/denied.cbl.txt"));
  put("archive/denied.cbl.cbl", kWorkedLine);
  EXPECT_EQ(1, runScript(find, folder_ / "archive").status) << "a list failed";
}

TEST_F(EndToEndTest, HelpOrVersionThatCannotBeWrittenIsAFailure) {
  if (runsTheWindowsExe()) GTEST_SKIP() << "the Windows program never looks at its printing";
  for (const char* option : {"--version", "--help"}) {
    SCOPED_TRACE(option);
    const RunResult result =
        runScript(std::string("exec \"$@\" ") + option + " >/dev/full", folder_);
    EXPECT_EQ(1, result.status);
  }
}

TEST_F(EndToEndTest, BatchListIsWrittenOnceInARun) {
  // Lists of one run that share a batch list: the first one's rows stay in
  // it, the previous batch list stays in the backup, and the later list fails
  // after its echo lines, touching nothing.
  const std::string capLine = "7 00:00:00:01 00:00:00:02 x D:\\cap\\other.avi\r\n";
  const std::string listRow = "list" + kWorkedRow.substr(worked_example::kListName.size());
  const std::string hand = "hand-edited\r\n";
  struct Case {
    const char* name;
    bool windowsOnly;  // one batch list only where letter case is ignored
    std::vector<std::string> arguments;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> written;  // what the run adds or changes
  };
  const Case cases[] = {
      {"two stems, a backup already present",
       false,
       {"list.cbl", "list.cap"},
       {{"list.cbl", kWorkedLine},
        {"list.cap", capLine},
        {"list.txt", hand},
        {"list.txt.bak", "earlier\r\n"}},
       {{"list.txt", listRow}}},
      {"two stems, a previous batch list and no backup",
       false,
       {"list.cbl", "list.cap"},
       {{"list.cbl", kWorkedLine}, {"list.cap", capLine}, {"list.txt", hand}},
       {{"list.txt", listRow}, {"list.txt.bak", hand}}},
      {"two stems, no batch list yet",
       false,
       {"list.cbl", "list.cap"},
       {{"list.cbl", kWorkedLine}, {"list.cap", capLine}},
       {{"list.txt", listRow}}},
      {"one list named twice",
       false,
       {"tape01.cbl", "./tape01.cbl"},
       {{"tape01.cbl", kWorkedLine}, {"tape01.txt", hand}},
       {{"tape01.txt", kWorkedRow}, {"tape01.txt.bak", hand}}},
      {"two stems in two letter cases",
       true,
       {"tape01.cbl", "TAPE01.CAP"},
       {{"tape01.cbl", kWorkedLine}, {"TAPE01.CAP", capLine}, {"tape01.txt", hand}},
       {{"tape01.txt", kWorkedRow}, {"tape01.txt.bak", hand}}},
  };
  for (const Case& c : cases) {
    if (c.windowsOnly && !runsTheWindowsExe()) continue;
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      fs::remove_all(entry.path());
    }
    for (const auto& [name, bytes] : c.before) put(name, bytes);
    auto after = contents();
    for (const auto& [name, bytes] : c.written) after[name] = bytes;

    const RunResult result = run(c.arguments);

    EXPECT_EQ(failedStatus(), result.status);
    const std::string& second = c.arguments[1];
    EXPECT_TRUE(
        result.standardOutput.ends_with(echo(second, second.substr(0, second.size() - 4) + ".txt")))
        << result.standardOutput;
    EXPECT_EQ(after, contents());
  }
}

void EndToEndTest::layOut(const Folder& folder) const {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    fs::remove_all(entry.path());
  }
  for (const std::string& name : folder.folders) fs::create_directories(at(name));
  for (const auto& [name, bytes] : folder.files) put(name, bytes);
  for (const auto& [name, target] : folder.links) fs::create_symlink(target, at(name));
  for (const auto& [name, file] : folder.hardLinks) fs::create_hard_link(at(file), at(name));
  for (const std::string& name : folder.fifos) ASSERT_EQ(0, ::mkfifo(at(name).c_str(), 0644));
}

TEST_F(EndToEndTest, PreviousBatchListSurvivesWhateverStandsAtItsPath) {
  // A batch list "hand-edited" by its user, and what else may stand there.
  // Only a regular file is a batch list. It is only ever moved aside as
  // itself or, when another plain file holds its backup name, replaced as a
  // whole under this one name. Anything else ends the run before anything is
  // moved, replaced or created.
  const std::string hand = "hand-edited\r\n";
  const std::string earlier = "earlier\r\n";
  // A name whose batch list fits in a file name of 255 bytes and whose backup
  // (4 bytes more) does not.
  const std::string longStem(248, 'n');
  const std::string longRow = longStem + kWorkedRow.substr(worked_example::kListName.size());
  struct Case {
    const char* name;
    // Where the case runs: Wine shows a link that leads nowhere as nothing,
    // a FIFO or a device as no file at all, and moves what a link leads to
    // instead of the link.
    Where where;
    std::string stem;
    Folder before;
    int status;
    std::optional<std::map<std::string, std::string>> after;  // nothing: as before
  };
  const Case cases[] = {
      {"the backup's name is one byte too long",
       Where::everywhere,
       longStem,
       {.files = {{longStem + ".cbl", kWorkedLine}, {longStem + ".txt", hand}}},
       failedStatus(),
       {}},
      {"the batch list and its backup are one file (a hard link)",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"tape01.txt.bak", hand}},
        .hardLinks = {{"tape01.txt", "tape01.txt.bak"}}},
       failedStatus(),
       {}},
      {"a link to its own backup",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"tape01.txt.bak", hand}},
        .links = {{"tape01.txt", "tape01.txt.bak"}}},
       failedStatus(),
       {}},
      {"a dangling link is no batch list",
       Where::posixOnly,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}},
        .links = {{"tape01.txt", "elsewhere/new.txt"}},
        .folders = {"elsewhere"}},
       failedStatus(),
       {}},
      {"a dangling link and a backup",
       Where::posixOnly,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"tape01.txt.bak", earlier}},
        .links = {{"tape01.txt", "elsewhere/new.txt"}},
        .folders = {"elsewhere"}},
       failedStatus(),
       {}},
      {"a link to a file elsewhere and a backup",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine},
                  {"tape01.txt.bak", earlier},
                  {"elsewhere/kept.txt", hand}},
        .links = {{"tape01.txt", "elsewhere/kept.txt"}}},
       failedStatus(),
       {}},
      {"a link to a file elsewhere stays where it is",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"elsewhere/kept.txt", hand}},
        .links = {{"tape01.txt", "elsewhere/kept.txt"}}},
       failedStatus(),
       {}},
      {"a hard link to a file elsewhere and a backup: only this name takes the new rows",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine},
                  {"tape01.txt.bak", earlier},
                  {"elsewhere/kept.txt", hand}},
        .hardLinks = {{"tape01.txt", "elsewhere/kept.txt"}}},
       0,
       std::map<std::string, std::string>{{"elsewhere", "<folder>"},
                                          {"elsewhere/kept.txt", hand},
                                          {"tape01.cbl", kWorkedLine},
                                          {"tape01.txt", kWorkedRow},
                                          {"tape01.txt.bak", earlier}}},
      {"a hard link to a file elsewhere becomes the backup",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"elsewhere/kept.txt", hand}},
        .hardLinks = {{"tape01.txt", "elsewhere/kept.txt"}}},
       0,
       std::map<std::string, std::string>{{"elsewhere", "<folder>"},
                                          {"elsewhere/kept.txt", hand},
                                          {"tape01.cbl", kWorkedLine},
                                          {"tape01.txt", kWorkedRow},
                                          {"tape01.txt.bak", hand}}},
      {"a folder at the backup name",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine},
                  {"tape01.txt", hand},
                  {"tape01.txt.bak/inside.txt", earlier}}},
       failedStatus(),
       {}},
      {"a link that leads nowhere at the backup name",
       Where::posixOnly,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"tape01.txt", hand}},
        .links = {{"tape01.txt.bak", "elsewhere/none.txt"}}},
       failedStatus(),
       {}},
      {"a link to /dev/null at the backup name",
       Where::posixOnly,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"tape01.txt", hand}},
        .links = {{"tape01.txt.bak", "/dev/null"}}},
       failedStatus(),
       {}},
      {"a FIFO at the backup name",
       Where::posixOnly,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"tape01.txt", hand}}, .fifos = {"tape01.txt.bak"}},
       failedStatus(),
       {}},
      {"a backup that is a link to the batch list",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"tape01.txt", hand}},
        .links = {{"tape01.txt.bak", "tape01.txt"}}},
       failedStatus(),
       {}},
      {"a backup already present: the batch list takes the new rows",
       Where::everywhere,
       "tape01",
       {.files = {{"tape01.cbl", kWorkedLine}, {"tape01.txt", hand}, {"tape01.txt.bak", earlier}}},
       0,
       std::map<std::string, std::string>{
           {"tape01.cbl", kWorkedLine}, {"tape01.txt", kWorkedRow}, {"tape01.txt.bak", earlier}}},
  };
  for (const Case& c : cases) {
    if (c.where != Where::everywhere && (c.where == Where::windowsOnly) != runsTheWindowsExe()) {
      continue;
    }
    SCOPED_TRACE(c.name);
    layOut(c.before);
    const auto before = contents();

    const RunResult result = run({c.stem + ".cbl"}, {.timeLimit = kHangGuard});

    EXPECT_FALSE(result.timedOut) << "the run hung";
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(echo(c.stem + ".cbl", c.stem + ".txt"), result.standardOutput);
    EXPECT_EQ(c.after.value_or(before), contents());
  }
}

TEST_F(EndToEndTest, TwoListsWithOneStemConvertedAtOnceNeverShareABatchList) {
  // list.cbl and list.cap both have list.txt as their batch list, and a
  // previous list.txt stands there. Whichever way two runs meet, the previous
  // batch list ends in list.txt.bak, and list.txt holds the rows of one list,
  // whole, written by a run that ended with 0. A run that cannot have the
  // batch list fails; one that ends with 0 after the other may have
  // had its rows replaced, as by a later run.
  if (underLauncher()) {
    GTEST_SKIP() << "under a launcher (Wine, valgrind) two runs start too slowly to meet";
  }
  constexpr int kRows = 40000;
  constexpr int kRounds = 30;
  std::string cbl;
  std::string cap;
  std::string cblRows;
  std::string capRows;
  for (int i = 0; i < kRows; ++i) {
    const std::string clip = std::to_string(i);
    cbl += clip + " 00:00:00:01 00:00:00:02 x D:\\cbl\\a" + clip + ".avi\r\n";
    cblRows += "list\t00;00;00;01\t00;00;00;02\ta" + clip + "\r\n";
    cap += clip + " 00:00:00:03 00:00:00:04 x D:\\cap\\b" + clip + ".avi\r\n";
    capRows += "list\t00;00;00;03\t00;00;00;04\tb" + clip + "\r\n";
  }
  const std::string previous = "previous rows\r\n";
  put("list.cbl", cbl);
  put("list.cap", cap);
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::error_code ignored;
    fs::remove(at("list.txt.bak"), ignored);
    put("list.txt", previous);
    const StartedProcess first = start({"list.cbl"}, {.timeLimit = kHangGuard});
    const StartedProcess second = start({"list.cap"}, {.timeLimit = kHangGuard});
    const RunResult cblRun = finishProcess(first);
    const RunResult capRun = finishProcess(second);

    const std::optional<std::string> batchList = get("list.txt");
    ASSERT_TRUE(batchList == cblRows || batchList == capRows) << "list.txt holds no one list whole";
    ASSERT_EQ(previous, get("list.txt.bak"));
    ASSERT_EQ(4u, contents().size());
    ASSERT_TRUE(cblRun.status == 0 || cblRun.status == failedStatus()) << cblRun.status;
    ASSERT_TRUE(capRun.status == 0 || capRun.status == failedStatus()) << capRun.status;
    ASSERT_EQ(0, batchList == cblRows ? cblRun.status : capRun.status)
        << "the rows in list.txt are those of a run that failed";
    ++outcomes["list.cbl " + std::to_string(cblRun.status) + ", list.cap " +
               std::to_string(capRun.status) + ", list.txt from " +
               (batchList == cblRows ? "list.cbl" : "list.cap")];
  }
  std::string summary;
  for (const auto& [outcome, rounds] : outcomes) {
    summary += "\n  " + std::to_string(rounds) + " rounds: " + outcome;
  }
  RecordProperty("outcomes", summary);
  std::cout << "Outcomes of " << kRounds << " rounds:" << summary << "\n";
}

// The path `path` (parts separated by '/') as the tested system writes it.
std::string systemPath(std::string path) {
  if (runsTheWindowsExe()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST_F(EndToEndTest, FolderConvertsEveryCaptureListInItAndBelow) {
  // A folder named on the command line is walked: in each folder its lists
  // (any file ending in .cbl, in any letter case) in byte order, then its
  // subfolders. Other files are left alone, links inside are neither
  // converted nor entered, and each list counts as if it were named.
  const auto row = [](const std::string& list) {
    return std::string(fs::path(list).stem()) + kWorkedRow.substr(worked_example::kListName.size());
  };
  const Folder archive = {.files = {{"archive/b.cbl", kWorkedLine},
                                    {"archive/A.CBL", kWorkedLine},
                                    {"archive/c.Cbl", kWorkedLine},
                                    {"archive/b.txt", "previous\r\n"},
                                    {"archive/notes.txt", "notes\r\n"},
                                    {"archive/video.avi", "video"},
                                    {"archive/tape.cbl.bak", kWorkedLine},
                                    {"archive/sub2/z.cbl", kWorkedLine},
                                    {"archive/sub1/y.cbl", kWorkedLine},
                                    {"archive/sub1/deeper/x.cbl", kWorkedLine},
                                    {"t.cbl", kWorkedLine}}};
  struct Case {
    const char* name;
    Where where;
    Folder before;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> converted;  // the lists echoed, in order; '/' separates
    std::string standardError = {};      // the native command's
    std::vector<std::string> failed = {};
  };
  const Case cases[] = {
      {"a tree of lists in mixed letter case among other files",
       Where::everywhere,
       archive,
       {"archive"},
       0,
       {"archive/A.CBL", "archive/b.cbl", "archive/c.Cbl", "archive/sub1/y.cbl",
        "archive/sub1/deeper/x.cbl", "archive/sub2/z.cbl"}},
      {"a folder and a list",
       Where::everywhere,
       archive,
       {"archive/sub1", "t.cbl"},
       0,
       {"archive/sub1/y.cbl", "archive/sub1/deeper/x.cbl", "t.cbl"}},
      {"a separator at the end of the folder",
       Where::everywhere,
       archive,
       {"archive/sub1/"},
       0,
       {"archive/sub1/y.cbl", "archive/sub1/deeper/x.cbl"}},
      {"a folder without a list",
       Where::everywhere,
       {.files = {{"empty/notes.txt", "notes\r\n"}, {"empty/tape.txt", kWorkedRow}},
        .folders = {"empty/sub"}},
       {"empty"},
       failedStatus(),
       {},
       "cap2batch: empty: holds no capture list\n"},
      {"a folder with a list that fails",
       Where::everywhere,
       {.files = {{"archive/a.cbl", kWorkedLine},
                  {"archive/b.cbl", kWorkedLine},
                  {"archive/c.cbl", kWorkedLine},
                  {"archive/b.txt/kept.txt", "kept\r\n"}}},
       {"archive"},
       failedStatus(),
       {"archive/a.cbl", "archive/b.cbl", "archive/c.cbl"},
       "cap2batch: archive/b.cbl: the batch list path is not a file\n",
       {"archive/b.cbl"}},
      {"a folder named like a list",
       Where::everywhere,
       {.files = {{"x.cbl/w.cbl", kWorkedLine}}},
       {"x.cbl"},
       0,
       {"x.cbl/w.cbl"}},
      {"links inside are neither converted nor entered, a loop among them",
       Where::posixOnly,
       {.files = {{"archive/a.cbl", kWorkedLine}, {"outside/o.cbl", kWorkedLine}},
        .links = {{"archive/link.cbl", "a.cbl"},
                  {"archive/loop", "."},
                  {"archive/up", ".."},
                  {"archive/out", "../outside"},
                  {"archive/nowhere.cbl", "missing.cbl"}}},
       {"archive"},
       0,
       {"archive/a.cbl"}},
      {"a link named on the command line is followed",
       Where::posixOnly,
       {.files = {{"archive/a.cbl", kWorkedLine}}, .links = {{"linked", "archive"}}},
       {"linked"},
       0,
       {"linked/a.cbl"}},
  };
  for (const Case& c : cases) {
    if (c.where != Where::everywhere && (c.where == Where::windowsOnly) != runsTheWindowsExe()) {
      continue;
    }
    SCOPED_TRACE(c.name);
    layOut(c.before);
    auto after = contents();
    std::string echoes;
    for (const std::string& list : c.converted) {
      const std::string batchList = list.substr(0, list.rfind('.')) + ".txt";
      echoes += echo(systemPath(list), systemPath(batchList));
      if (std::ranges::find(c.failed, list) != c.failed.end()) continue;
      // Through a link named on the command line, the list stands in the
      // folder it leads to.
      const std::string onDisk =
          batchList.starts_with("linked/") ? "archive/" + batchList.substr(7) : batchList;
      if (after.contains(onDisk)) after[onDisk + ".bak"] = after[onDisk];
      after[onDisk] = row(list);
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(systemPath(argument));

    const RunResult result = run(arguments, {.timeLimit = kHangGuard});

    EXPECT_FALSE(result.timedOut) << "the run hung";
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(echoes, result.standardOutput);
    if (!runsTheWindowsExe()) {
      EXPECT_EQ(c.standardError, ownLines(result.standardError));
    }
    EXPECT_EQ(after, contents());
  }
}

}  // namespace
