// Cases only the Windows executable has: the code page and the argument
// vector that Windows hands it, file names that differ only in letter case,
// reserved device names, a batch list that another program holds without
// sharing, DLLs planted beside the exe, and what the .exe file itself
// carries. Runs cap2batch.exe through a launcher (Wine) in fresh temporary
// folders, like the end-to-end suite.
//
// CAP2BATCH_EXE names the .exe, CAP2BATCH_LAUNCHER the command that starts it;
// CAP2BATCH_FOREIGN_EXE, when set, names an .exe for another processor that
// the launcher must refuse to start. CAP2BATCH_VERSION, CAP2BATCH_ICON,
// CAP2BATCH_LICENSE and CAP2BATCH_XP_IMPORTS (compile definitions) give the
// version, the icon file and the licence whose copyright line the .exe must
// carry, and the functions it may import;
// CAP2BATCH_HOLD_FILE_EXE names the helper that holds a file open without
// sharing it (hold_file_win32.cpp), CAP2BATCH_RUN_COMMAND_LINE_EXE the one
// that starts a program with a command line of any length
// (run_command_line_win32.cpp), CAP2BATCH_CHIME_WAV the sound the chime
// plays.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_harness.h"
#include "folder_test.h"
#include "tests/worked_example.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace command_harness;

namespace {

using Outcome = ProcessResult;

const std::string kClipLine = "1 00:00:01:00 00:00:02:00 x D:\\capture\\clip.avi\r\n";

fs::path exePath() { return fs::absolute(executable("cap2batch.exe")); }

// Runs `words` in `folder` with `environment` added to this process's, and
// collects its standard output.
Outcome runWithEnvironment(const std::vector<std::string>& words, const fs::path& folder,
                           const std::map<std::string, std::string>& environment) {
  const auto setUpChild = [&environment] {
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  };
  return runProcess(words, folder, {.setUpChild = setUpChild});
}

// The capture list runs of these cases, each in a fresh folder.
class WindowsRunTest : public FolderTest {
 protected:
  WindowsRunTest() : FolderTest("cap2batch-windows") {}

  // Runs the program under `locale` (such as "ja_JP.UTF-8"), or under the
  // inherited one when it is empty; killed should it still run after
  // kHangGuard.
  Outcome run(const std::vector<std::string>& arguments, const std::string& locale = "") const {
    std::vector<std::string> words = commandPrefix(exePath());
    words.insert(words.end(), arguments.begin(), arguments.end());
    if (locale.empty()) return runProcess(words, folder_, {.timeLimit = kHangGuard});
    const auto environment = locales_.environment(locale);
    if (!environment) return {};
    return runWithEnvironment(words, folder_, *environment);
  }

  static inline PrivateLocales locales_;
};

TEST_F(WindowsRunTest, CodePageComesFromTheSystemLocale) {
  // 0x95 begins a two-byte character under 932 and 949, 0xA1 only under 949;
  // a second byte 0x5C is then no separator. Under 1252 both are single bytes.
  struct Case {
    const char* locale;
    const char* codePage;
    std::string rows;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "1252", "cp\ta\tb\t\r\ncp\ta\tb\t\r\n"},
      {"ja_JP.UTF-8", "932", "cp\ta\tb\t\x95\x5C\r\ncp\ta\tb\t\r\n"},
      {"ko_KR.UTF-8", "949", "cp\ta\tb\t\x95\x5C\r\ncp\ta\tb\t\xA1\x5C\r\n"},
  };
  for (const Case& c : cases) {
    put("cp.cbl", "1 a b c D:\\\x95\x5C.avi\r\n2 a b c D:\\\xA1\x5C.avi\r\n");
    const Outcome outcome = run({"cp.cbl"}, c.locale);
    EXPECT_EQ(0, outcome.status) << c.codePage;
    EXPECT_EQ(c.rows, readFile(folder_ / "cp.txt")) << c.codePage;
    fs::remove(folder_ / "cp.txt");
  }
}

TEST_F(WindowsRunTest, ArgumentsAreSplitAsTheCommandLineGroupsThem) {
  // Wine quotes each argument into one command line; the C runtime splits it
  // again. What reaches the program, byte for byte, shows in the IN line.
  struct Case {
    const char* locale;
    std::string argument;
    std::string received;  // in the ANSI code page
  };
  const Case cases[] = {
      {"en_US.UTF-8", "two words.cbl", "two words.cbl"},
      {"en_US.UTF-8", "tab\there.cbl", "tab\there.cbl"},
      {"en_US.UTF-8", "say \"hi\".cbl", "say \"hi\".cbl"},
      {"en_US.UTF-8", "ends in a backslash\\", "ends in a backslash\\"},
      // Never expanded, although a.cbl matches.
      {"en_US.UTF-8", "*.cbl", "*.cbl"},
      // U+8868 is 0x95 0x5C in code page 932: its second byte is no
      // backslash, so it does not escape the closing quote.
      {"ja_JP.UTF-8", "a \xE8\xA1\xA8", "a \x95\x5C"},
      {"ja_JP.UTF-8", "\xE8\xA1\xA8\"x", "\x95\x5C\"x"},
  };
  put("a.cbl", "1 a b c clip.avi\r\n");
  for (const Case& c : cases) {
    const Outcome outcome = run({c.argument, "second"}, c.locale);
    EXPECT_EQ(255, outcome.status) << c.argument;
    EXPECT_EQ("IN:" + c.received + "\r\n",
              outcome.standardOutput.substr(0, outcome.standardOutput.find('\n') + 1))
        << c.argument;
  }
  EXPECT_EQ(1u, contents().size());
}

TEST_F(WindowsRunTest, CaptureListNamedLikeItsBatchListInAnotherCaseIsLeftAlone) {
  // Windows finds a file whatever the letter case of its name, so each of
  // these inputs has itself as its batch list.
  struct Case {
    const char* onDisk;
    const char* argument;
  };
  const Case cases[] = {
      {"LIST.TXT", "LIST.TXT"},
      {"List.txt", "LIST.TXT"},
      {"Clips/Tape.TXT", "clips\\TAPE.TXT"},
  };
  for (const Case& c : cases) {
    put(c.onDisk, "1 a b c clip.avi\r\n");
    const auto before = contents();
    EXPECT_EQ(255, run({c.argument}).status) << c.argument;
    EXPECT_EQ(before, contents()) << c.argument;
    fs::remove_all(folder_ / fs::path(c.onDisk).begin()->string());
  }
}

TEST_F(WindowsRunTest, CaptureListsAtLongPathsConvert) {
  // Two folders of 120 characters: every full path below them is over 300
  // characters long, past the 260 that the ANSI file calls take.
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  const std::string windowsDeep = std::string(120, 'd') + "\\" + std::string(120, 'e');
  const std::string folder = "Z:" + folder_.string();
  std::string windowsFolder = folder;
  for (char& letter : windowsFolder) letter = letter == '/' ? '\\' : letter;
  struct Case {
    std::string argument;
    const char* listName;
  };
  const Case cases[] = {
      // Short enough as given, too long once made absolute.
      {windowsDeep + "\\a.cbl", "a"},
      {deep + "/b.cbl", "b"},
      {windowsDeep + "\\" + std::string(30, 'f') + ".cbl", nullptr},
      {windowsFolder + "\\" + windowsDeep + "\\c.cbl", "c"},
      {folder + "/" + deep + "/sub/../d.cbl", "d"},
  };
  for (const Case& c : cases) {
    std::string onDisk = c.argument.substr(c.argument.find(std::string(120, 'd')));
    for (char& letter : onDisk) letter = letter == '\\' ? '/' : letter;
    if (const std::size_t up = onDisk.find("sub/../"); up != std::string::npos) {
      onDisk.erase(up, 7);
      fs::create_directories(folder_ / deep / "sub");
    }
    const std::string batchList = onDisk.substr(0, onDisk.size() - 4) + ".txt";
    const std::string name = c.listName ? c.listName : fs::path(onDisk).stem().string();
    put(onDisk, worked_example::kCaptureList);
    put(batchList, "previous rows\r\n");
    const Outcome outcome = run({c.argument});
    EXPECT_EQ(0, outcome.status) << c.argument;
    const std::string row = name + worked_example::kRow.substr(worked_example::kListName.size());
    EXPECT_EQ(row, get(batchList)) << c.argument;
    EXPECT_EQ("previous rows\r\n", get(batchList + ".bak")) << c.argument;
    EXPECT_EQ(0u, outcome.standardOutput.find("IN:" + c.argument + "\r\n")) << c.argument;
  }
}

TEST_F(WindowsRunTest, ListsDroppedTogetherFromFoldersWithSpacesAreAllConverted) {
  // Explorer hands a drop or Send To over as full paths, each in quotes when
  // it holds a space; Wine builds the command line from the arguments the
  // same way, and the C runtime splits it again.
  std::string windowsFolder = "Z:" + folder_.string();
  for (char& letter : windowsFolder) letter = letter == '/' ? '\\' : letter;
  const std::vector<std::string> names = {"my clips/tape 01.cbl", "my clips/tape 02.cbl",
                                          "other reel/tape 03.cbl"};
  std::vector<std::string> arguments;
  std::string echoes;
  for (const std::string& name : names) {
    put(name, kClipLine);
    std::string argument = windowsFolder + "\\" + name;
    for (char& letter : argument) letter = letter == '/' ? '\\' : letter;
    arguments.push_back(argument);
    echoes += "IN:" + argument + "\r\nOUT:" + argument.substr(0, argument.size() - 4) + ".txt\r\n";
  }
  const Outcome outcome = run(arguments);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(echoes, outcome.standardOutput);
  for (const std::string& name : names) {
    const std::string stem = fs::path(name).stem().string();
    EXPECT_EQ(stem + "\t00;00;01;00\t00;00;02;00\tclip\r\n",
              get(name.substr(0, name.size() - 4) + ".txt"))
        << name;
  }
}

TEST_F(WindowsRunTest, CaptureListAtALongPathNamedLikeItsBatchListIsLeftAlone) {
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  for (const std::string name : {"list.txt", "LIST.TXT"}) {
    put(deep + "/list.txt", kClipLine);
    const auto before = contents();
    EXPECT_EQ(255, run({deep + "/" + name}).status) << name;
    EXPECT_EQ(before, contents()) << name;
  }
}

TEST_F(WindowsRunTest, ExeForAnotherProcessorDoesNotStart) {
  // A 32-bit Windows refuses the x86-64 exe, as the 32-bit Wine does.
  const char* foreign = std::getenv("CAP2BATCH_FOREIGN_EXE");
  if (foreign == nullptr || *foreign == '\0') GTEST_SKIP() << "no exe for another processor";
  put("tape01.cbl", kClipLine);
  std::vector<std::string> words = commandPrefix(fs::absolute(foreign));
  words.push_back("tape01.cbl");
  const Outcome outcome = runProcess(words, folder_);
  EXPECT_NE(0, outcome.status);
  EXPECT_EQ(std::string::npos, outcome.standardOutput.find("IN:"));
  EXPECT_EQ(1u, contents().size());
}

TEST_F(WindowsRunTest, ReservedDeviceNamesAreNoLists) {
  // Windows up to 10 takes these names for devices in any folder, whatever
  // the extension: NUL.cbl reads nothing and NUL.txt keeps nothing, COM1 and
  // AUX wait for a serial line. The files of these names on the disk beneath
  // stay as they are, and nothing is created.
  std::vector<std::string> names;
  for (const std::string name : {"NUL", "AUX", "COM1", "CON", "PRN", "LPT1"}) {
    std::string lower = name;
    for (char& letter : lower) letter = static_cast<char>(std::tolower(letter));
    names.push_back(name + ".cbl");
    names.push_back(lower + ".cbl");
  }
  names.push_back("clips\\Com1.cbl");
  names.push_back("clips\\nul.tape01.cbl");
  put("clips/Com1.cbl", kClipLine);
  put("clips/nul.tape01.cbl", kClipLine);
  for (const std::string& name : names) {
    if (name.find('\\') == std::string::npos) put(name, kClipLine);
  }
  const auto before = contents();
  for (const std::string& name : names) {
    const Outcome outcome = run({name});
    EXPECT_FALSE(outcome.timedOut) << name << ": the run hung";
    EXPECT_EQ(255, outcome.status) << name;
    const std::string stem = name.substr(0, name.rfind('.'));
    EXPECT_EQ("IN:" + name + "\r\nOUT:" + stem + ".txt\r\n", outcome.standardOutput) << name;
    EXPECT_EQ(before, contents()) << name;
  }
}

// Waits until `output` has given `line`; false when it has not within
// kHangGuard, or ends first.
bool waitForLine(int output, const std::string& line) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (received.find(line) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{output, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[256];
    const ssize_t count = ::read(output, buffer, sizeof buffer);
    if (count <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

TEST_F(WindowsRunTest, BatchListHeldOpenWithoutSharing) {
  // A spreadsheet keeps the batch list open and shares it with no one: it
  // can neither be moved aside nor created anew. Editors, indexers and virus
  // scanners let others read and write it, but not delete or rename it: it
  // cannot be moved aside, and the new rows may not take its place. Either
  // way the run ends with -1 and the previous batch list, and any backup,
  // stay as they were.
  struct Case {
    const char* name;
    std::vector<std::string> sharing;  // the helper's arguments after the file
    std::optional<std::string> backup;
  };
  const Case cases[] = {
      {"shared with no one", {}, std::nullopt},
      {"shared with no one, a backup already present", {}, "earlier\r\n"},
      {"shared but for deletion", {"read-write"}, std::nullopt},
      {"shared but for deletion, a backup already present", {"read-write"}, "earlier\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(at("tape01.txt.bak"), ignored);
    put("tape01.cbl", kClipLine);
    put("tape01.txt", "previous\r\n");
    if (c.backup) put("tape01.txt.bak", *c.backup);
    const auto before = contents();

    std::vector<std::string> words = commandPrefix(CAP2BATCH_HOLD_FILE_EXE);
    words.push_back("tape01.txt");
    words.insert(words.end(), c.sharing.begin(), c.sharing.end());
    const StartedProcess holder = startProcess(words, folder_, {.timeLimit = 60s});
    ASSERT_GT(holder.pid, 0);
    const bool held = waitForLine(holder.output, "held");
    const Outcome outcome = held ? run({"tape01.cbl"}) : Outcome{};
    ::kill(holder.pid, SIGKILL);
    finishProcess(holder);

    ASSERT_TRUE(held) << "the helper did not take the file";
    EXPECT_FALSE(outcome.timedOut) << "the run hung";
    EXPECT_EQ(255, outcome.status);
    EXPECT_EQ("IN:tape01.cbl\r\nOUT:tape01.txt\r\n", outcome.standardOutput);
    EXPECT_EQ(before, contents());
  }
}

TEST_F(WindowsRunTest, CommandLineAtTheSystemsLimitConvertsNoListItMayHaveCut) {
  // Many lists dropped at once: Windows starts no program with a command line
  // longer than 32,766 characters, and Wine cuts it there. The last argument
  // may then be the head of a longer name, one that names another file here:
  // it is not converted, the lists after it are gone, and the run ends with
  // -1 so that the user learns that not every list was converted.
  constexpr std::size_t kLongestCommandLine = 32766;
  const auto nameOf = [](int list) { return std::string(96, 'n') + std::to_string(1000 + list); };
  std::string commandLine = "cap2batch.exe";
  std::vector<std::string> lists;
  for (int list = 0; commandLine.size() <= kLongestCommandLine + 500; ++list) {
    lists.push_back(nameOf(list) + ".cbl");
    commandLine += " " + lists.back();
  }
  const std::string kept = commandLine.substr(0, kLongestCommandLine);
  const std::string cutArgument = kept.substr(kept.rfind(' ') + 1);
  const std::size_t whole = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), ' ')) - 1;
  ASSERT_TRUE(lists[whole].starts_with(cutArgument) && cutArgument != lists[whole] &&
              !cutArgument.ends_with('.'))
      << cutArgument;
  for (const std::string& list : lists) put(list, kClipLine);
  put(cutArgument, kClipLine);  // what the head of the cut name names
  put("command-line.txt", commandLine);
  const auto before = contents();

  std::vector<std::string> words = commandPrefix(CAP2BATCH_RUN_COMMAND_LINE_EXE);
  words.push_back(exePath().string());
  words.push_back("command-line.txt");
  const Outcome outcome = runProcess(words, folder_, {.timeLimit = kHangGuard * 3});

  EXPECT_FALSE(outcome.timedOut) << "the run hung";
  EXPECT_EQ(255, outcome.status);
  // The names are long: what differs is told by list number, not by name.
  std::vector<std::string> differences;
  const auto after = contents();
  for (std::size_t list = 0; list < lists.size(); ++list) {
    const std::string stem = lists[list].substr(0, lists[list].size() - 4);
    const std::optional<std::string> batchList = get(stem + ".txt");
    if (list < whole && batchList != stem + "\t00;00;01;00\t00;00;02;00\tclip\r\n") {
      differences.push_back("list " + std::to_string(list) + " was not converted");
    }
    if (list >= whole && batchList) differences.push_back("list " + std::to_string(list) + " was");
  }
  if (get(cutArgument + ".txt")) differences.push_back("the head of a cut name was converted");
  for (const auto& [name, bytes] : before) {
    if (after.at(name) != bytes) differences.push_back(name.substr(96) + " changed");
  }
  if (after.size() != before.size() + whole) differences.push_back("other files appeared");
  EXPECT_EQ(std::vector<std::string>{}, differences);
}

TEST_F(WindowsRunTest, NamesTheCodePageCannotHoldAreRefused) {
  // Code page 1252 has no ā and no fullwidth backslash: the system's best
  // fit would hand the program a.cbl, another list, and x\y.cbl, a list in a
  // subfolder. Such a list is echoed as the code page gives it ('?' for what
  // it cannot hold) and refused: nothing is touched, and the other lists of
  // the run go on. A name the code page holds converts as ever.
  const std::string macronA = "\xC4\x81";                 // U+0101, in UTF-8
  const std::string fullwidthBackslash = "\xEF\xBC\xBC";  // U+FF3C, in UTF-8
  const std::string eAcute = "\xC3\xA9";                  // U+00E9, in UTF-8
  const auto row = [](const std::string& listName) {
    return listName + "\t00;00;01;00\t00;00;02;00\tclip\r\n";
  };
  struct Case {
    const char* name;
    const char* locale;
    std::vector<std::string> arguments;
    int status;
    std::string echo;
    std::map<std::string, std::string> made;  // the files the run adds
  };
  const Case cases[] = {
      {"a macron", "en_US.UTF-8", {macronA + ".cbl"}, 255, "IN:?.cbl\r\nOUT:?.txt\r\n", {}},
      {"a fullwidth backslash",
       "en_US.UTF-8",
       {"x" + fullwidthBackslash + "y.cbl"},
       255,
       "IN:x?y.cbl\r\nOUT:x?y.txt\r\n",
       {}},
      {"a macron, then a list that converts",
       "en_US.UTF-8",
       {macronA + ".cbl", "b.cbl"},
       255,
       "IN:?.cbl\r\nOUT:?.txt\r\nIN:b.cbl\r\nOUT:b.txt\r\n",
       {{"b.txt", row("b")}}},
      {"an accent that 1252 holds",
       "en_US.UTF-8",
       {eAcute + ".cbl"},
       0,
       "IN:\xE9.cbl\r\nOUT:\xE9.txt\r\n",
       {{eAcute + ".txt", row("\xE9")}}},
      // In code page 932 the fullwidth backslash is the character 0x81 0x5F.
      {"a fullwidth backslash that 932 holds",
       "ja_JP.UTF-8",
       {"x" + fullwidthBackslash + "y.cbl"},
       0,
       "IN:x\x81\x5Fy.cbl\r\nOUT:x\x81\x5Fy.txt\r\n",
       {{"x" + fullwidthBackslash + "y.txt", row("x\x81\x5Fy")}}},
  };
  const std::string lists[] = {macronA + ".cbl", "a.cbl", "x" + fullwidthBackslash + "y.cbl",
                               "x/y.cbl",        "b.cbl", eAcute + ".cbl"};
  for (const std::string& name : lists) put(name, kClipLine);
  put("a.txt", "hand-edited\r\n");
  put("x/y.txt", "hand-edited\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = contents();
    const Outcome outcome = run(c.arguments, c.locale);
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.echo, outcome.standardOutput);
    auto after = before;
    after.insert(c.made.begin(), c.made.end());
    EXPECT_EQ(after, contents());
    for (const auto& [name, bytes] : c.made) fs::remove(at(name));
  }
}

TEST_F(WindowsRunTest, FolderIsWalkedAtAnyDepthAndRefusesNamesTheCodePageCannotHold) {
  // Folders of 120 characters: the lists below them stand at paths over 300
  // characters long, past the 260 that the ANSI calls take. Code page 1252
  // has no ā: that list is echoed with '?' and refused, and so is the list
  // in the folder of that name, which is walked by its own name; the walk
  // goes on. A separator at the end of the folder, or none, gives the same
  // paths.
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  const std::string windowsDeep = std::string(120, 'd') + "\\" + std::string(120, 'e');
  const std::string deeper = std::string(30, 'f');
  const std::string macronA = "\xC4\x81";  // U+0101, in UTF-8
  put("archive/a.cbl", kClipLine);
  put("archive/" + macronA + ".cbl", kClipLine);
  put("archive/" + macronA + "/d.cbl", kClipLine);
  put("archive/" + deep + "/b.cbl", kClipLine);
  put("archive/" + deep + "/" + deeper + "/c.cbl", kClipLine);
  put("archive/z/e.cbl", kClipLine);
  std::string windowsFolder = "Z:" + folder_.string();
  for (char& letter : windowsFolder) letter = letter == '/' ? '\\' : letter;
  const auto row = [](const std::string& listName) {
    return listName + "\t00;00;01;00\t00;00;02;00\tclip\r\n";
  };
  const std::map<std::string, std::string> made = {
      {"archive/a.txt", row("a")},
      {"archive/" + deep + "/b.txt", row("b")},
      {"archive/" + deep + "/" + deeper + "/c.txt", row("c")},
      {"archive/z/e.txt", row("e")}};
  for (const std::string& argument :
       {std::string("archive"), std::string("archive\\"), windowsFolder + "\\archive\\"}) {
    SCOPED_TRACE(argument);
    const std::string in = argument.ends_with('\\') ? argument : argument + "\\";
    const auto before = contents();
    const Outcome outcome = run({argument}, "en_US.UTF-8");
    EXPECT_EQ(255, outcome.status);
    const auto echo = [&in](const std::string& stem) {
      return "IN:" + in + stem + ".cbl\r\nOUT:" + in + stem + ".txt\r\n";
    };
    EXPECT_EQ(echo("?") + echo("a") + echo("?\\d") + echo(windowsDeep + "\\b") +
                  echo(windowsDeep + "\\" + deeper + "\\c") + echo("z\\e"),
              outcome.standardOutput);
    auto after = before;
    after.insert(made.begin(), made.end());
    EXPECT_EQ(after, contents());
    for (const auto& [name, bytes] : made) fs::remove(at(name));
  }
}

TEST_F(WindowsRunTest, SubfoldersAreWalkedUnderTheirExactNames) {
  // Names that a path would lose or turn into a device: a trailing dot or
  // space (with their twins beside them, which a lost dot or space would
  // name instead), AUX and CON.old. Each is walked, and its batch list
  // written beside its list. A link to a folder outside is not entered.
  const std::vector<std::string> subfolders = {"aux", "con.old", "old", "old ", "sub", "sub."};
  for (const std::string& subfolder : subfolders) put("archive/" + subfolder + "/b.cbl", kClipLine);
  put("outside/secret.cbl", kClipLine);
  fs::create_directory_symlink("../outside", at("archive/lnk"));
  const auto before = contents();

  const Outcome outcome = run({"archive"}, "en_US.UTF-8");

  EXPECT_EQ(0, outcome.status);
  std::string echo;
  auto after = before;
  for (const std::string& subfolder : subfolders) {
    echo += "IN:archive\\" + subfolder + "\\b.cbl\r\nOUT:archive\\" + subfolder + "\\b.txt\r\n";
    after["archive/" + subfolder + "/b.txt"] = "b\t00;00;01;00\t00;00;02;00\tclip\r\n";
  }
  EXPECT_EQ(echo, outcome.standardOutput);
  EXPECT_EQ(after, contents());
}

TEST_F(WindowsRunTest, FolderTheCodePageCannotNameFailsOnlyWithAListInIt) {
  // Code page 1252 has no Ō. A folder of photos under such a name holds no
  // capture list: the archive converts, with its chime's status.
  put("archive/a.cbl", kClipLine);
  put("archive/\xC5\x8Csaka photos/pic.jpg", "not a list");
  put("archive/\xC5\x8Csaka photos/more/notes.txt", "not a list either");
  const auto before = contents();

  const Outcome outcome = run({"archive"}, "en_US.UTF-8");

  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("IN:archive\\a.cbl\r\nOUT:archive\\a.txt\r\n", outcome.standardOutput);
  auto after = before;
  after["archive/a.txt"] = "a\t00;00;01;00\t00;00;02;00\tclip\r\n";
  EXPECT_EQ(after, contents());
}

// What the .exe file carries, read with the cross tools.
class WindowsExeFileTest : public testing::Test {
 protected:
  static std::string tool(const std::vector<std::string>& words) {
    const Outcome outcome = runProcess(words, fs::current_path());
    EXPECT_EQ(0, outcome.status) << words[0];
    return outcome.standardOutput;
  }

  static std::string headers() {
    return tool({"x86_64-w64-mingw32-objdump", "-p", exePath().string()});
  }

  // A 32-bit exe (PE32) rather than an x86-64 one (PE32+).
  static bool is32Bit() {
    return std::regex_search(headers(), std::regex(R"(Magic\s+010b\s+\(PE32\))"));
  }
};

TEST_F(WindowsExeFileTest, IsAWindowedProgramThatImportsOnlyKnownSystemDlls) {
  const std::string headers = WindowsExeFileTest::headers();
  EXPECT_TRUE(std::regex_search(headers, std::regex(R"(Subsystem\s+00000002\s+\(Windows GUI\))")));

  // Only DLLs that the system always takes from its own folder (known DLLs);
  // any other, winmm.dll for one, would be looked for beside the exe first.
  const std::set<std::string> systemDlls = {"kernel32.dll", "msvcrt.dll"};
  const std::regex dllName(R"(DLL Name: (\S+))");
  int imports = 0;
  for (auto match = std::sregex_iterator(headers.begin(), headers.end(), dllName);
       match != std::sregex_iterator(); ++match) {
    std::string name = (*match)[1];
    for (char& letter : name) letter = static_cast<char>(std::tolower(letter));
    EXPECT_TRUE(systemDlls.contains(name)) << name;
    ++imports;
  }
  EXPECT_GT(imports, 0);
}

TEST_F(WindowsExeFileTest, ImportsOnlyFunctionsThatWindowsXpExports) {
  // The committed list: "DLL FUNCTION", and "x64" after the functions that
  // only the 64-bit system DLLs export.
  const bool only32Bit = is32Bit();
  std::set<std::string> known;
  std::ifstream list(CAP2BATCH_XP_IMPORTS);
  ASSERT_TRUE(list) << CAP2BATCH_XP_IMPORTS;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string dll, function, architecture;
    words >> dll >> function >> architecture;
    if (architecture == "x64" && only32Bit) continue;
    known.insert(dll + " " + function);
  }

  // The import table lists, under each DLL's name, one function a line:
  // its table address, its hint, its name.
  const std::string table = headers();
  const std::regex dllName(R"(^\s*DLL Name: (\S+)$)");
  const std::regex function(R"(^\s*[0-9a-f]+\s+[0-9]+\s+(\S+)$)");
  std::istringstream lines(table);
  std::string dll;
  int imports = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (line.empty()) {
      dll.clear();
    } else if (std::regex_match(line, match, dllName)) {
      dll = match[1];
      for (char& letter : dll) letter = static_cast<char>(std::tolower(letter));
    } else if (!dll.empty() && std::regex_match(line, match, function)) {
      EXPECT_TRUE(known.contains(dll + " " + match[1].str())) << dll << " " << match[1];
      ++imports;
    }
  }
  EXPECT_GT(imports, 10);
}

TEST_F(WindowsExeFileTest, StartsOnWindowsXp) {
  // Windows refuses a program whose subsystem version is above its own:
  // XP is 5.1, XP x64 and Server 2003 are 5.2.
  const std::string table = headers();
  std::smatch major;
  std::smatch minor;
  ASSERT_TRUE(std::regex_search(table, major, std::regex(R"(MajorSubsystemVersion\s+(\d+))")));
  ASSERT_TRUE(std::regex_search(table, minor, std::regex(R"(MinorSubsystemVersion\s+(\d+))")));
  const int version = std::stoi(major[1]) * 100 + std::stoi(minor[1]);
  EXPECT_LE(version, is32Bit() ? 501 : 502);
}

TEST_F(WindowsExeFileTest, ThirtyTwoBitExeRunsWithoutSse2) {
  // Processors of Windows XP's time (a Pentium III, an Athlon XP) have no
  // SSE2: no instruction of the 32-bit exe may use an SSE register or an
  // SSE2-only instruction, not even in the runtime linked in.
  if (!is32Bit()) GTEST_SKIP() << "every x86-64 processor has SSE2";
  const std::string code = tool({"x86_64-w64-mingw32-objdump", "-d", exePath().string()});
  ASSERT_NE(std::string::npos, code.find("ret"));
  const std::regex sse(R"(%[xyz]mm[0-9]|\t(lfence|mfence|clflush|movnti|maskmovdqu)\b)");
  std::smatch match;
  EXPECT_FALSE(std::regex_search(code, match, sse)) << match.str();
}

TEST_F(WindowsExeFileTest, ManifestAsksToRunAsItsCallerOnEveryWindows) {
  const std::string resources =
      tool({"x86_64-w64-mingw32-windres", "-i", exePath().string(), "-O", "rc"});
  EXPECT_NE(std::string::npos, resources.find("1 24 /* RT_MANIFEST */"));

  // The manifest is stored as it is, so its text stands in the file.
  const std::string file = readFile(exePath()).value_or("");
  const std::size_t start = file.find("<?xml");
  const std::size_t end = file.find("</assembly>", start);
  ASSERT_NE(std::string::npos, end);
  // Without its comments, which must not stand in for what they describe.
  const std::string manifest =
      std::regex_replace(file.substr(start, end - start), std::regex("<!--[^]*?-->"), "");

  const std::string version = CAP2BATCH_VERSION;
  const std::vector<std::string> required = {
      "processorArchitecture=\"" + std::string(is32Bit() ? "x86" : "amd64") + "\"",
      "version=\"" + version + ".0\"",
      // XP's loader takes trustInfo in asm.v2 or asm.v3, not in asm.v1.
      "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">",
      "<requestedExecutionLevel level=\"asInvoker\"",
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
      "<ws2:longPathAware>true</ws2:longPathAware>",
  };
  for (const std::string& text : required) {
    EXPECT_NE(std::string::npos, manifest.find(text)) << text;
  }
  // Paths stay in the ANSI code page.
  EXPECT_EQ(std::string::npos, manifest.find("activeCodePage"));

  // XP SP2's loader fails on a namespace declared twice.
  const std::regex declaration(R"re(xmlns(:\w+)?="([^"]*)")re");
  std::set<std::string> namespaces;
  for (auto match = std::sregex_iterator(manifest.begin(), manifest.end(), declaration);
       match != std::sregex_iterator(); ++match) {
    EXPECT_TRUE(namespaces.insert((*match)[2]).second) << (*match)[2];
  }
  EXPECT_EQ(5u, namespaces.size());
}

TEST_F(WindowsExeFileTest, CarriesTheIconAndTheVersion) {
  const std::string resources =
      tool({"x86_64-w64-mingw32-windres", "-i", exePath().string(), "-O", "rc"});

  // One icon, 32 by 32 pixels in 16 colours at 4 bits a pixel, whose image is
  // the one in the icon file.
  EXPECT_NE(std::string::npos, resources.find("RT_ICON"));
  EXPECT_NE(std::string::npos, resources.find("\"\\040\\040\\020\\000\", 1, 4,"));
  const std::string icon = readFile(CAP2BATCH_ICON).value_or("");
  ASSERT_GT(icon.size(), 22u);
  EXPECT_NE(std::string::npos, readFile(exePath()).value_or("").find(icon.substr(22)));

  // The licence's copyright line, in the file's properties as Explorer shows them.
  const std::string licence = readFile(CAP2BATCH_LICENSE).value_or("");
  const std::size_t copyright = licence.find("\nCopyright ");
  ASSERT_NE(std::string::npos, copyright);
  const std::string copyrightLine =
      licence.substr(copyright + 1, licence.find('\n', copyright + 1) - copyright - 1);

  const std::string version = CAP2BATCH_VERSION;
  std::string numbers = version;
  for (std::size_t dot; (dot = numbers.find('.')) != std::string::npos;) {
    numbers.replace(dot, 1, ", ");
  }
  EXPECT_NE(std::string::npos, resources.find("FILEVERSION " + numbers + ", 0"));
  EXPECT_NE(std::string::npos, resources.find("PRODUCTVERSION " + numbers + ", 0"));
  for (const std::string& value : std::vector<std::string>{
           "VALUE \"ProductName\", \"cap2batch\"",
           "VALUE \"FileDescription\", \"Turns a capture list into a batch list\"",
           "VALUE \"FileVersion\", \"" + version + "\"",
           "VALUE \"ProductVersion\", \"" + version + "\"",
           "VALUE \"OriginalFilename\", \"cap2batch.exe\"",
           "VALUE \"LegalCopyright\", \"" + copyrightLine + "\"",
       }) {
    EXPECT_NE(std::string::npos, resources.find(value)) << value;
  }
}

// A DLL that, once loaded, appends its own path to the file that the
// environment's PLANTED_MARKER names. It exports PlaySoundA, as winmm.dll does.
const char* const kPlantedDll = R"(#define WIN32_LEAN_AND_MEAN
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  char marker[MAX_PATH], name[MAX_PATH];
  DWORD length = GetModuleFileNameA(self, name, MAX_PATH), written;
  HANDLE file;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH || !GetEnvironmentVariableA("PLANTED_MARKER", marker, MAX_PATH))
    return TRUE;
  file = CreateFileA(marker, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, 0, NULL);
  WriteFile(file, name, length, &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
  CloseHandle(file);
  return TRUE;
}
__declspec(dllexport) BOOL WINAPI PlaySoundA(LPCSTR s, HMODULE m, DWORD f) {
  (void)s, (void)m, (void)f;
  return TRUE;
}
)";

// A program that imports PlaySoundA from winmm.dll, as cap2batch.exe once did.
const char* const kWinmmImporter = R"(#include <windows.h>
int main(void) { return PlaySoundA(NULL, NULL, 0) ? 0 : 1; }
)";

// The mingw-w64 C compiler for the exe's processor.
std::string compilerForTheExe() {
  const Outcome format =
      runProcess({"x86_64-w64-mingw32-objdump", "-f", exePath().string()}, fs::current_path());
  const bool is32Bit = format.standardOutput.find("pei-i386") != std::string::npos;
  return is32Bit ? "i686-w64-mingw32-gcc" : "x86_64-w64-mingw32-gcc";
}

TEST_F(WindowsRunTest, DllsPlantedBesideTheExeOrInTheCurrentFolderNeverRun) {
  // A winmm.dll, and the sound drivers that winmm loads by name (Wine's and
  // Windows'), lie beside the exe (say, in Downloads) and in the current
  // folder, each preferred to the system's own, as Windows prefers a DLL
  // beside the exe: none of them runs, the list converts, the chime plays.
  const std::string compiler = compilerForTheExe();
  put("source/planted.c", kPlantedDll);
  put("source/importer.c", kWinmmImporter);
  const auto build = [&](const std::vector<std::string>& words) {
    const Outcome made = runProcess(words, at("source"));
    ASSERT_EQ(0, made.status) << words.back();
  };
  build({compiler, "-shared", "-s", "-Wl,--kill-at", "-o", "planted.dll", "planted.c"});
  build({compiler, "-s", "-o", "importer.exe", "importer.c", "-lwinmm"});
  const std::vector<std::string> planted = {"winmm.dll",    "winealsa.drv", "winepulse.drv",
                                            "wdmaud.drv",   "msacm32.drv",  "midimap.dll",
                                            "mmdevapi.dll", "msacm32.dll"};
  for (const std::string folder : {"downloads", "work"}) {
    fs::create_directories(at(folder));
    for (const std::string& name : planted)
      fs::copy_file(at("source/planted.dll"), at(folder) / name);
  }
  fs::copy_file(exePath(), at("downloads/cap2batch.exe"));
  fs::copy_file(at("source/importer.exe"), at("downloads/importer.exe"));
  put("work/tape01.cbl", worked_example::kCaptureList);
  // The chime goes to a file, through the ALSA that Wine plays into.
  const fs::path sink = at("sink.raw");
  put("asound.conf", alsaFileDevice(sink));

  // Each planted name preferred to the system's own; the marker as Wine
  // names the file.
  std::string overrides;
  for (const std::string& name : planted) {
    overrides += name.substr(0, name.find(".dll")) + ",";
  }
  overrides.back() = '=';
  overrides += "n,b;mscoree,mshtml=";
  const fs::path marker = at("planted-ran");
  std::string windowsMarker = "Z:";
  windowsMarker += marker.string();
  const auto run = [&](const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = commandPrefix(at("downloads") / program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const auto setUpChild = [&] {
      ::setenv("WINEDLLOVERRIDES", overrides.c_str(), 1);
      ::setenv("PLANTED_MARKER", windowsMarker.c_str(), 1);
      ::setenv("ALSA_CONFIG_PATH", at("asound.conf").c_str(), 1);
    };
    return runProcess(words, at("work"), {.setUpChild = setUpChild, .timeLimit = kHangGuard});
  };

  // The planted DLL does run in a program that imports winmm.dll.
  EXPECT_EQ(0, run("importer.exe", {}).status);
  std::string ran = readFile(marker).value_or("");
  for (char& letter : ran) letter = static_cast<char>(std::tolower(letter));
  ASSERT_NE(std::string::npos, ran.find("downloads\\winmm.dll"))
      << "the planted winmm.dll did not run in a program that imports it: " << ran;
  fs::remove(marker);

  const Outcome outcome = run("cap2batch.exe", {"tape01.cbl"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(worked_example::kRow, get("work/tape01.txt"));
  EXPECT_FALSE(fs::exists(marker)) << "planted DLLs ran: " << readFile(marker).value_or("");
  // Every audible sample of the chime reached the device, once, in order.
  const auto audible = [](const std::string& samples) {
    std::string frames;
    for (std::size_t at = 0; at + 2 <= samples.size(); at += 2) {
      if (samples[at] != 0 || samples[at + 1] != 0) frames += samples.substr(at, 2);
    }
    return frames;
  };
  const std::string chime = readFile(CAP2BATCH_CHIME_WAV).value_or("").substr(44);
  ASSERT_FALSE(audible(chime).empty());
  EXPECT_TRUE(audible(readFile(sink).value_or("")) == audible(chime)) << "the chime did not play";
}

}  // namespace
