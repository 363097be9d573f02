#include "run/run_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cap2batch_version.h"
#include "conversion/batch_list.h"
#include "conversion/path_names.h"
#include "tests/worked_example.h"

namespace {

// The two ways the command speaks: the Windows program's and a Unix command's.
constexpr Conventions kWindowed{.lineEnd = "\r\n",
                                .failedStatus = -1,
                                .noListStatus = -2,
                                .reportsFailures = false,
                                .windowsPaths = true};
constexpr Conventions kUnix{.lineEnd = "\n",
                            .failedStatus = 1,
                            .noListStatus = 2,
                            .reportsFailures = true,
                            .windowsPaths = false};

// A platform over an in-memory folder that logs every step the run takes, so
// the order of opening, closing and the chime can be checked, and failures a
// real disk gives only rarely can be made on purpose.
class FakePlatform : public Platform {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  std::set<std::string> devices;               // anything else that is not a file: a FIFO, NUL
  std::map<std::string, std::string> aliases;  // another name for the same file
  std::set<std::string> refusedRenames;        // held by another program, no right to move
  std::map<std::string, std::string> appearsBeforeCreation;  // path, then what another run writes
  std::set<std::string> heldByAnotherRun;                    // batch lists another run is writing
  // Folders by their path without a separator at its end, with the entries
  // that a listing gives, in the order it gives them.
  std::map<std::string, std::vector<FolderEntry>> folders;
  std::set<std::string> unreadableFolders;  // listed with the reason "no right"
  // Capture lists whose reads fail once this many of their bytes were read.
  std::map<std::string, std::size_t> readsFailAfter;
  bool failWrites = false;
  bool failClose = false;
  bool failStandardOutput = false;
  Conventions speaks = kWindowed;
  std::vector<std::string> log;
  std::string standardOutputBytes;
  std::string standardErrorBytes;

  // A file is told by the name it resolves to.
  static FileIdentity identityOfPath(const std::string& real) {
    return {.index = std::hash<std::string>{}(real)};
  }

  std::string resolve(const std::string& path) const {
    const auto alias = aliases.find(path);
    return alias == aliases.end() ? path : alias->second;
  }

  class File : public ReadableFile {
   public:
    File(FakePlatform& platform, std::string path) : platform_(platform), path_(std::move(path)) {}
    std::size_t read(char* buffer, std::size_t size) override {
      const std::string& bytes = platform_.files[path_];
      std::size_t readable = bytes.size();
      if (const auto limit = platform_.readsFailAfter.find(path_);
          limit != platform_.readsFailAfter.end()) {
        if (at_ >= limit->second) {
          failed_ = true;
          return 0;
        }
        readable = std::min(readable, limit->second);
      }
      const std::size_t count = std::min(size, readable - at_);
      bytes.copy(buffer, count, at_);
      at_ += count;
      return count;
    }
    bool failed() const override { return failed_; }
    bool isSameFileAs(const std::string& path) const override {
      return platform_.resolve(path) == path_;
    }
    void close() override { platform_.log.push_back("close " + path_); }

   private:
    FakePlatform& platform_;
    std::string path_;
    std::size_t at_ = 0;
    bool failed_ = false;
  };

  class Output : public WritableFile {
   public:
    Output(FakePlatform& platform, std::string path)
        : platform_(platform), path_(std::move(path)) {}
    bool write(const char* data, std::size_t size) override {
      if (platform_.failWrites) {
        reason_ = "disk full";
        return false;
      }
      platform_.files[path_].append(data, size);
      return true;
    }
    bool close() override {
      platform_.log.push_back("close " + path_);
      if (platform_.failClose && reason_.empty()) reason_ = "close failed";
      return !platform_.failClose;
    }
    std::string failureReason() const override { return reason_; }
    std::optional<FileIdentity> identity() const override { return identityOfPath(path_); }

   private:
    FakePlatform& platform_;
    std::string path_;
    std::string reason_;
  };

  class Capture : public ByteSink {
   public:
    Capture(std::string& bytes, const bool& fails) : bytes_(bytes), fails_(fails) {}
    bool write(const char* data, std::size_t size) override {
      if (fails_) return false;
      bytes_.append(data, size);
      return true;
    }

   private:
    std::string& bytes_;
    const bool& fails_;
  };

  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    const std::string real = resolve(path);
    log.push_back("open " + path);
    if (!files.contains(real)) {
      lastRefusal_ = {.reason = "no such file"};
      return nullptr;
    }
    return std::make_unique<File>(*this, real);
  }
  bool namesSomethingOtherThanAFile(const std::string& path) override {
    const std::string real = resolve(path);
    log.push_back("check " + path);
    return directories.contains(real) || devices.contains(real);
  }
  std::optional<FileIdentity> identityOf(const std::string& path) override {
    const std::string real = resolve(path);
    if (!files.contains(real) && !folders.contains(real)) return std::nullopt;
    return identityOfPath(real);
  }
  static std::string folderKey(const std::string& path) {
    return path.ends_with('/') || path.ends_with('\\') ? path.substr(0, path.size() - 1) : path;
  }
  bool namesAFolder(const std::string& path) override {
    return folders.contains(folderKey(resolve(path)));
  }
  std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) override {
    log.push_back("list " + path);
    const std::string real = folderKey(resolve(path));
    if (unreadableFolders.contains(real)) {
      lastRefusal_ = {.reason = "no right"};
      return std::nullopt;
    }
    const auto folder = folders.find(real);
    if (folder == folders.end()) {
      lastRefusal_ = {.reason = "no such folder"};
      return std::nullopt;
    }
    return folder->second;
  }
  bool namesAnything(const std::string& path) override {
    const std::string real = resolve(path);
    log.push_back("look " + path);
    return files.contains(real) || directories.contains(real) || devices.contains(real);
  }
  std::unique_ptr<WritableFile> createForWriting(const std::string& path,
                                                 Creation creation) override {
    const std::string real = resolve(path);
    const bool createNew = creation == Creation::createNew;
    log.push_back((createNew ? "create " : "replace ") + path);
    // Another run may have made its batch list meanwhile.
    if (const auto other = appearsBeforeCreation.find(real); other != appearsBeforeCreation.end()) {
      files[real] = other->second;
    }
    if (heldByAnotherRun.contains(real)) {
      lastRefusal_ = {.reason = "held by another run", .bySystem = false};
      return nullptr;
    }
    // A new file only where none stands; otherwise only the one that stands.
    if (directories.contains(real) || files.contains(real) == createNew) {
      lastRefusal_ = {.reason = "refused"};
      return nullptr;
    }
    files[real].clear();
    return std::make_unique<Output>(*this, real);
  }
  RenameOutcome renameWithoutReplacing(const std::string& from, const std::string& to) override {
    log.push_back("rename " + from + " " + to);
    if (refusedRenames.contains(from) || !files.contains(from)) {
      lastRefusal_ = {.reason = "not allowed"};
      return RenameOutcome::failed;
    }
    if (files.contains(to)) return RenameOutcome::newNameTaken;
    files[to] = files[from];
    files.erase(from);
    return RenameOutcome::moved;
  }
  // The system's text here is Latin-1: one byte per character up to U+00FF.
  std::optional<std::string> systemText(std::u16string_view text) override {
    log.push_back("convert");
    std::string bytes;
    for (const char16_t unit : text) {
      if (unit > 0xFF) {
        lastRefusal_ = {.reason = "no such character in Latin-1", .bySystem = false};
        return std::nullopt;
      }
      bytes.push_back(static_cast<char>(unit));
    }
    return bytes;
  }
  ByteSink& standardOutput() override { return standardOutput_; }
  ByteSink& standardError() override { return standardError_; }
  const Conventions& conventions() const override { return speaks; }
  Refusal lastRefusal() const override { return lastRefusal_; }
  void playCompletionChime() override { log.push_back("chime"); }

 private:
  static constexpr bool kNeverFails = false;
  Capture standardOutput_{standardOutputBytes, failStandardOutput};
  Capture standardError_{standardErrorBytes, kNeverFails};
  Refusal lastRefusal_;
};

int run(FakePlatform& platform, std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "cap2batch");
  return runCommand(static_cast<int>(arguments.size()), arguments.data(), platform);
}

const std::string& kClipLine = worked_example::kCaptureList;
const std::string& kRow = worked_example::kRow;

TEST(RunCommandTest, ConvertsAndChimesAfterBothFilesAreClosed) {
  FakePlatform platform;
  platform.files["tape01.cbl"] = kClipLine;
  EXPECT_EQ(0, run(platform, {"tape01.cbl"}));
  EXPECT_EQ(kRow, platform.files["tape01.txt"]);
  EXPECT_EQ("IN:tape01.cbl\r\nOUT:tape01.txt\r\n", platform.standardOutputBytes);
  EXPECT_EQ("tape01", listName);
  const std::vector<std::string> expected = {"open tape01.cbl",
                                             "check tape01.txt",
                                             "look tape01.txt",
                                             "create tape01.txt",
                                             "close tape01.cbl",
                                             "close tape01.txt",
                                             "chime"};
  EXPECT_EQ(expected, platform.log);
}

TEST(RunCommandTest, NoRowNoChime) {
  for (const std::string captureList : {"", "; comment\r\n",
                                        "\x1a"
                                        "1 a b c d\r\n"}) {
    FakePlatform platform;
    platform.files["tape01.cbl"] = captureList;
    EXPECT_EQ(0, run(platform, {"tape01.cbl"}));
    EXPECT_EQ("", platform.files["tape01.txt"]);
    EXPECT_EQ("close tape01.txt", platform.log.back());
  }
}

TEST(RunCommandTest, ListSavedAsUnicodeIsConvertedBeforeAnythingIsTouched) {
  // The fake system's text is Latin-1. A list with a byte-order mark is read
  // and converted whole before the batch list is looked at; one that cannot
  // be converted leaves the batch list and its backup as they were.
  const std::string rowE9 = "t\ta\tb\t\xE9\r\n";
  struct Case {
    const char* name;
    std::string captureList;
    std::optional<std::string> batchList;  // nothing: -1, nothing touched
    std::size_t readsFailAfter = std::string::npos;
    // For a list that fails: every step the run took, and the reason.
    std::vector<std::string> steps = {};
    std::string reason = {};
  };
  const Case cases[] = {
      {"UTF-8",
       "\xEF\xBB\xBF"
       "1 a b c \xC3\xA9.avi\r\n",
       rowE9},
      {"UTF-16 LE",
       std::string("\xFF\xFE"
                   "1\0 \0a\0 \0b\0 \0c\0 \0\xE9\0\n\0",
                   20),
       rowE9},
      {"a mark cut short is bytes like any other",
       "\xEF\xBB"
       "1 a b c \xC3\xA9.avi\r\n",
       "t\ta\tb\t\xC3\xA9\r\n"},
      {"a character outside the system's text",
       "\xEF\xBB\xBF"
       "1 a b c \xC4\x81.avi\r\n",
       std::nullopt,
       std::string::npos,
       {"open t.cbl", "check t.txt", "convert"},
       // The platform says why its text cannot hold the list.
       "no such character in Latin-1"},
      {"a read error",
       "\xEF\xBB\xBF"
       "1 a b c x.avi\r\n",
       std::nullopt,
       8,
       {"open t.cbl", "check t.txt"},
       "not all of it could be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speaks = kUnix;
    platform.files["t.cbl"] = c.captureList;
    platform.files["t.txt"] = "previous";
    platform.files["t.txt.bak"] = "backup";
    if (c.readsFailAfter != std::string::npos) platform.readsFailAfter["t.cbl"] = c.readsFailAfter;
    const auto before = platform.files;

    const int status = run(platform, {"t.cbl"});

    if (!c.batchList) {
      EXPECT_EQ(kUnix.failedStatus, status);
      EXPECT_EQ(before, platform.files);
      EXPECT_EQ(c.steps, platform.log);
      EXPECT_EQ("cap2batch: t.cbl: " + c.reason + "\n", platform.standardErrorBytes);
      continue;
    }
    EXPECT_EQ(0, status);
    EXPECT_EQ(*c.batchList, platform.files["t.txt"]);
    EXPECT_EQ("backup", platform.files["t.txt.bak"]);
  }
}

TEST(RunCommandTest, NoArgument) {
  FakePlatform platform;
  listName = "";
  EXPECT_EQ(-2, run(platform, {}));
  EXPECT_TRUE(platform.log.empty());
  EXPECT_EQ("", platform.standardOutputBytes);
  EXPECT_EQ("", listName);
}

TEST(RunCommandTest, BackupCases) {
  struct Case {
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {{{"t.cbl", kClipLine}}, {{"t.cbl", kClipLine}, {"t.txt", "t" + kRow.substr(6)}}},
      {{{"t.cbl", kClipLine}, {"t.txt", "old"}},
       {{"t.cbl", kClipLine}, {"t.txt", "t" + kRow.substr(6)}, {"t.txt.bak", "old"}}},
      {{{"t.cbl", kClipLine}, {"t.txt", "old"}, {"t.txt.bak", "older"}},
       {{"t.cbl", kClipLine}, {"t.txt", "t" + kRow.substr(6)}, {"t.txt.bak", "older"}}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.files = c.before;
    EXPECT_EQ(0, run(platform, {"t.cbl"}));
    EXPECT_EQ(c.after, platform.files);
  }
}

TEST(RunCommandTest, FailuresEndWithMinusOneAndNoChime) {
  struct Case {
    const char* name;
    void (*arrange)(FakePlatform&);
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"missing capture list",
       [](FakePlatform& p) { p.files["t.txt"] = "old"; },
       {{"t.txt", "old"}}},
      {"batch list is a folder",
       [](FakePlatform& p) {
         p.files["t.cbl"] = kClipLine;
         p.directories.insert("t.txt");
       },
       {{"t.cbl", kClipLine}}},
      {"read error keeps the rows read so far",
       [](FakePlatform& p) {
         p.files["t.cbl"] = kClipLine + kClipLine;
         p.files["t.txt"] = "old";
         p.readsFailAfter["t.cbl"] = kClipLine.size();
       },
       {{"t.cbl", kClipLine + kClipLine}, {"t.txt", "t" + kRow.substr(6)}, {"t.txt.bak", "old"}}},
      {"full disk",
       [](FakePlatform& p) {
         p.files["t.cbl"] = kClipLine;
         p.failWrites = true;
       },
       {{"t.cbl", kClipLine}, {"t.txt", ""}}},
      {"close fails",
       [](FakePlatform& p) {
         p.files["t.cbl"] = kClipLine;
         p.failClose = true;
       },
       {{"t.cbl", kClipLine}, {"t.txt", "t" + kRow.substr(6)}}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    c.arrange(platform);
    EXPECT_EQ(-1, run(platform, {"t.cbl"})) << c.name;
    EXPECT_EQ(c.after, platform.files) << c.name;
    EXPECT_EQ(0, std::count(platform.log.begin(), platform.log.end(), "chime")) << c.name;
    EXPECT_EQ("IN:t.cbl\r\nOUT:t.txt\r\n", platform.standardOutputBytes) << c.name;
    EXPECT_EQ("", platform.standardErrorBytes) << c.name << ": the Windows program says nothing";
  }
}

TEST(RunCommandTest, OnlyAFileOrNothingAtTheBatchListPath) {
  // A FIFO, a device or NUL.txt there: the run ends before the probe, so
  // nothing is opened there, moved aside or created.
  for (const bool backup : {false, true}) {
    FakePlatform platform;
    platform.files["t.cbl"] = kClipLine;
    platform.devices.insert("t.txt");
    if (backup) platform.files["t.txt.bak"] = "older";
    const auto before = platform.files;
    EXPECT_EQ(-1, run(platform, {"t.cbl"})) << backup;
    EXPECT_EQ(before, platform.files) << backup;
    const std::vector<std::string> expected = {"open t.cbl", "check t.txt"};
    EXPECT_EQ(expected, platform.log) << backup;
  }
}

TEST(RunCommandTest, CaptureListNamedLikeItsBatchListIsLeftAlone) {
  for (const char* input : {"list.txt", "LIST.TXT"}) {
    FakePlatform platform;
    platform.files["list.txt"] = kClipLine;
    platform.aliases["LIST.TXT"] = "list.txt";
    platform.aliases["LIST.txt"] = "list.txt";
    EXPECT_EQ(-1, run(platform, {input})) << input;
    const std::map<std::string, std::string> after = {{"list.txt", kClipLine}};
    EXPECT_EQ(after, platform.files) << input;
    EXPECT_EQ(0, std::count_if(platform.log.begin(), platform.log.end(), [](const std::string& s) {
                return s.starts_with("create") || s.starts_with("rename");
              }));
  }
}

TEST(RunCommandTest, EmptyArgument) {
  FakePlatform platform;
  EXPECT_EQ(-1, run(platform, {""}));
  EXPECT_EQ("IN:\r\nOUT:.txt\r\n", platform.standardOutputBytes);
  EXPECT_TRUE(platform.files.empty());
}

TEST(RunCommandTest, EachListRunsWholeInTurnAndOneChimeEndsTheRun) {
  FakePlatform platform;
  platform.files["a.cbl"] = kClipLine;
  platform.files["b.cbl"] = "; no clip yet\r\n";
  platform.files["b.txt"] = "old";
  platform.files["c.cbl"] = kClipLine;
  EXPECT_EQ(0, run(platform, {"a.cbl", "b.cbl", "c.cbl"}));
  const std::vector<std::string> expected = {
      "open a.cbl",   "check a.txt",  "look a.txt",  "create a.txt", "close a.cbl",
      "close a.txt",  "open b.cbl",   "check b.txt", "look b.txt",   "rename b.txt b.txt.bak",
      "create b.txt", "close b.cbl",  "close b.txt", "open c.cbl",   "check c.txt",
      "look c.txt",   "create c.txt", "close c.cbl", "close c.txt",  "chime"};
  EXPECT_EQ(expected, platform.log);
  EXPECT_EQ("a" + kRow.substr(6), platform.files["a.txt"]);
  EXPECT_EQ("", platform.files["b.txt"]);
  EXPECT_EQ("old", platform.files["b.txt.bak"]);
  EXPECT_EQ("c" + kRow.substr(6), platform.files["c.txt"]);
  EXPECT_EQ("IN:a.cbl\r\nOUT:a.txt\r\nIN:b.cbl\r\nOUT:b.txt\r\nIN:c.cbl\r\nOUT:c.txt\r\n",
            platform.standardOutputBytes);
}

TEST(RunCommandTest, ListThatFailsLeavesTheOthersConvertedAndNoChime) {
  // A read error in the middle list must not spill into the next one.
  struct Case {
    const char* name;
    void (*arrange)(FakePlatform&);
    std::optional<std::string> middleBatchList = {};  // b.txt after the run, when it is made
  };
  const Case cases[] = {
      {"missing", [](FakePlatform&) {}},
      {"a folder at its batch list path",
       [](FakePlatform& p) {
         p.files["b.cbl"] = kClipLine;
         p.directories.insert("b.txt");
       }},
      {"something other than a file at its batch list path",
       [](FakePlatform& p) {
         p.files["b.cbl"] = kClipLine;
         p.devices.insert("b.txt");
       }},
      {"its own batch list",
       [](FakePlatform& p) {
         p.files["b.cbl"] = kClipLine;
         p.aliases["b.txt"] = "b.cbl";
       }},
      {"a read error after its first line",
       [](FakePlatform& p) {
         p.files["b.cbl"] = kClipLine + kClipLine;
         p.readsFailAfter["b.cbl"] = kClipLine.size();
       },
       "b" + kRow.substr(6)},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.files["a.cbl"] = kClipLine;
    platform.files["c.cbl"] = kClipLine;
    c.arrange(platform);
    auto expected = platform.files;
    expected["a.txt"] = "a" + kRow.substr(6);
    expected["c.txt"] = "c" + kRow.substr(6);
    if (c.middleBatchList) expected["b.txt"] = *c.middleBatchList;
    EXPECT_EQ(-1, run(platform, {"a.cbl", "b.cbl", "c.cbl"})) << c.name;
    EXPECT_EQ(expected, platform.files) << c.name;
    EXPECT_EQ(0, std::count(platform.log.begin(), platform.log.end(), "chime")) << c.name;
  }
}

TEST(RunCommandTest, BatchListIsWrittenOnceInARun) {
  // Lists that share a batch list: the first one's rows stay, and the later
  // one ends with -1 after its echo lines, touching nothing.
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    std::map<std::string, std::string> before;  // beside list.cbl and list.cap
    std::map<std::string, std::string> aliases;
    std::map<std::string, std::string> after;  // beside them
  };
  const std::string row = "list" + kRow.substr(6);
  const Case cases[] = {
      {"two stems, no batch list yet", {"list.cbl", "list.cap"}, {}, {}, {{"list.txt", row}}},
      {"two stems, a previous batch list",
       {"list.cbl", "list.cap"},
       {{"list.txt", "previous"}},
       {},
       {{"list.txt", row}, {"list.txt.bak", "previous"}}},
      {"two stems, a previous batch list and its backup",
       {"list.cbl", "list.cap"},
       {{"list.txt", "previous"}, {"list.txt.bak", "older"}},
       {},
       {{"list.txt", row}, {"list.txt.bak", "older"}}},
      {"one list named twice",
       {"list.cbl", "list.cbl"},
       {{"list.txt", "previous"}},
       {},
       {{"list.txt", row}, {"list.txt.bak", "previous"}}},
      {"another letter case of one batch list",
       {"list.cbl", "LIST.CAP"},
       {{"list.txt", "previous"}},
       {{"LIST.CAP", "list.cap"}, {"LIST.txt", "list.txt"}},
       {{"list.txt", row}, {"list.txt.bak", "previous"}}},
      {"a link to the earlier batch list",
       {"list.cbl", "other.cbl"},
       {{"other.cbl", kClipLine}},
       {{"other.txt", "list.txt"}},
       {{"list.txt", row}, {"other.cbl", kClipLine}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.files = c.before;
    platform.files["list.cbl"] = kClipLine;
    platform.files["list.cap"] = "1 00:00:00:00 00:00:00:01 x D:\\other.avi\r\n";
    platform.aliases = c.aliases;
    auto expected = c.after;
    expected["list.cbl"] = platform.files["list.cbl"];
    expected["list.cap"] = platform.files["list.cap"];
    EXPECT_EQ(-1, run(platform, c.arguments));
    EXPECT_EQ(expected, platform.files);
    const std::string second = c.arguments[1];
    EXPECT_EQ("open " + second, platform.log[platform.log.size() - 2]);
    EXPECT_EQ("check " + outputPathFor(second), platform.log.back()) << "nothing else was done";
  }
}

TEST(RunCommandTest, OptionsStandOnlyBeforeTheFirstList) {
  struct Case {
    std::vector<const char*> arguments;
    int status;
    std::string standardOutputStart;
    std::vector<std::string> converted;  // the capture lists that gave a batch list
  };
  const std::string version = "cap2batch " CAP2BATCH_VERSION_TEXT "\r\n";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: cap2batch [--] CAPTURE-LIST...\r\n", {}},
      {{"--help", "t.cbl"}, 0, "Usage: ", {}},
      {{"--version"}, 0, version, {}},
      {{"--version", "--help"}, 0, version, {}},
      {{"--"}, -2, "", {}},
      {{"--", "--help"}, 0, "IN:--help\r\nOUT:--help.txt\r\n", {"--help"}},
      {{"-x.cbl"}, 0, "IN:-x.cbl\r\nOUT:-x.txt\r\n", {"-x.cbl"}},
      {{"t.cbl", "--help"}, 0, "IN:t.cbl\r\n", {"t.cbl", "--help"}},
      {{"t.cbl", "--version"}, -1, "IN:t.cbl\r\n", {"t.cbl"}},
      {{"--", "--", "t.cbl"}, -1, "IN:--\r\nOUT:--.txt\r\nIN:t.cbl", {"t.cbl"}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    for (const char* list : {"t.cbl", "--help", "-x.cbl"}) platform.files[list] = kClipLine;
    const auto lists = platform.files;
    const std::string name = c.arguments.empty() ? "" : c.arguments.front();
    EXPECT_EQ(c.status, run(platform, c.arguments)) << name;
    EXPECT_TRUE(platform.standardOutputBytes.starts_with(c.standardOutputStart))
        << name << ": " << platform.standardOutputBytes;
    std::vector<std::string> converted;
    for (const auto& [path, bytes] : lists) {
      if (platform.files.contains(outputPathFor(path))) converted.push_back(path);
    }
    std::vector<std::string> expected(c.converted.begin(), c.converted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, converted) << name;
  }
}

TEST(RunCommandTest, MoveAsideDecidesHowTheBatchListIsOpened) {
  // Moved aside or never there: created new. Its backup name taken: the
  // batch list is replaced in place. Refused for any other reason: the run
  // ends before anything is created, and the earlier batch list stays.
  const std::string row = "t" + kRow.substr(6);
  struct Case {
    const char* name;
    void (*arrange)(FakePlatform&);
    int status;
    std::map<std::string, std::string> after;
    const char* openingStep;  // how the batch list was opened, or the step the run ended on
  };
  const Case cases[] = {
      {"no batch list",
       [](FakePlatform&) {},
       0,
       {{"t.cbl", kClipLine}, {"t.txt", row}},
       "create t.txt"},
      {"moved aside",
       [](FakePlatform& p) { p.files["t.txt"] = "old"; },
       0,
       {{"t.cbl", kClipLine}, {"t.txt", row}, {"t.txt.bak", "old"}},
       "create t.txt"},
      {"backup name taken",
       [](FakePlatform& p) {
         p.files["t.txt"] = "old";
         p.files["t.txt.bak"] = "older";
       },
       0,
       {{"t.cbl", kClipLine}, {"t.txt", row}, {"t.txt.bak", "older"}},
       "replace t.txt"},
      {"rename refused",
       [](FakePlatform& p) {
         p.files["t.txt"] = "old";
         p.refusedRenames.insert("t.txt");
       },
       -1,
       {{"t.cbl", kClipLine}, {"t.txt", "old"}},
       "rename t.txt t.txt.bak"},
      {"another run's batch list appears before the creation",
       [](FakePlatform& p) { p.appearsBeforeCreation["t.txt"] = "other rows"; },
       -1,
       {{"t.cbl", kClipLine}, {"t.txt", "other rows"}},
       "create t.txt"},
      {"another run's batch list appears after the move aside",
       [](FakePlatform& p) {
         p.files["t.txt"] = "old";
         p.appearsBeforeCreation["t.txt"] = "other rows";
       },
       -1,
       {{"t.cbl", kClipLine}, {"t.txt", "other rows"}, {"t.txt.bak", "old"}},
       "create t.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.files["t.cbl"] = kClipLine;
    c.arrange(platform);
    EXPECT_EQ(c.status, run(platform, {"t.cbl"}));
    EXPECT_EQ(c.after, platform.files);
    const auto step = std::find_if(platform.log.begin(), platform.log.end(), [](const auto& s) {
      return s.starts_with("create") || s.starts_with("replace");
    });
    EXPECT_EQ(c.openingStep, step == platform.log.end() ? platform.log.back() : *step);
  }
}

TEST(RunCommandTest, InexactArgumentIsEchoedAndRefusedWhileTheOthersGoOn) {
  // The system could not give the first list's name as it was typed: its
  // bytes name b.cbl, which must not be converted in its place.
  FakePlatform platform;
  platform.files["b.cbl"] = kClipLine;
  platform.files["c.cbl"] = kClipLine;
  const CommandLine commandLine{.arguments = {"cap2batch", "b.cbl", "c.cbl"}, .inexact = {1}};
  EXPECT_EQ(-1, runCommand(commandLine, platform));
  EXPECT_EQ("IN:b.cbl\r\nOUT:b.txt\r\nIN:c.cbl\r\nOUT:c.txt\r\n", platform.standardOutputBytes);
  EXPECT_FALSE(platform.files.contains("b.txt"));
  EXPECT_EQ("c" + kRow.substr(6), platform.files["c.txt"]);
  EXPECT_EQ("open c.cbl", platform.log.front()) << "nothing was done for b.cbl";
  EXPECT_EQ(0, std::count(platform.log.begin(), platform.log.end(), "chime"));
}

TEST(RunCommandTest, UnixCommandNamesEachListThatFailedWithItsReason) {
  // One line per failed list on standard error, the argument as given; the
  // echo stays as it is, with LF line ends, and the run ends with 1.
  struct Case {
    const char* name;
    std::string argument;
    void (*arrange)(FakePlatform&);
    std::string reason;
    bool inexact = false;
    bool alone = false;  // the fault would hit the lists around it too
  };
  const Case cases[] = {
      {"missing", "t.cbl", [](FakePlatform&) {}, "no such file"},
      {"its own batch list", "list.txt", [](FakePlatform& p) { p.files["list.txt"] = kClipLine; },
       "is its own batch list"},
      {"something other than a file at its batch list path", "t.cbl",
       [](FakePlatform& p) { p.devices.insert("t.txt"); }, "the batch list path is not a file"},
      {"rename refused", "t.cbl",
       [](FakePlatform& p) {
         p.files["t.txt"] = "old";
         p.refusedRenames.insert("t.txt");
       },
       "the previous batch list could not be moved aside: not allowed"},
      {"creation refused", "t.cbl",
       [](FakePlatform& p) { p.appearsBeforeCreation["t.txt"] = "other rows"; },
       "could not create the batch list: refused"},
      {"creation refused for a reason of the platform's own, told whole", "t.cbl",
       [](FakePlatform& p) { p.heldByAnotherRun.insert("t.txt"); }, "held by another run"},
      {"its batch list already written by this run", "b.cbl",
       [](FakePlatform& p) {
         p.files["b.cbl"] = kClipLine;
         p.aliases["b.txt"] = "a.txt";
       },
       "the batch list was already written by this run"},
      {"read error", "t.cbl",
       [](FakePlatform& p) {
         p.files["t.cbl"] = kClipLine + kClipLine;
         p.readsFailAfter["t.cbl"] = kClipLine.size();
       },
       "not all of it could be read"},
      {"full disk", "t.cbl", [](FakePlatform& p) { p.failWrites = true; },
       "could not write the batch list: disk full", false, true},
      {"close fails", "t.cbl", [](FakePlatform& p) { p.failClose = true; },
       "could not write the batch list: close failed", false, true},
      {"a name the code page cannot hold", "t.cbl", [](FakePlatform&) {},
       "the code page cannot hold its name", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speaks = kUnix;
    platform.files["a.cbl"] = kClipLine;
    platform.files["c.cbl"] = kClipLine;
    if (c.name != std::string("missing")) platform.files["t.cbl"] = kClipLine;
    c.arrange(platform);
    CommandLine commandLine{.arguments = {"cap2batch", "a.cbl", c.argument, "c.cbl"}};
    if (c.alone) commandLine.arguments = {"cap2batch", c.argument};
    if (c.inexact) commandLine.inexact.insert(2);
    EXPECT_EQ(1, runCommand(commandLine, platform));
    const std::string echo = "IN:" + c.argument + "\nOUT:" + outputPathFor(c.argument) + "\n";
    EXPECT_EQ(c.alone ? echo : "IN:a.cbl\nOUT:a.txt\n" + echo + "IN:c.cbl\nOUT:c.txt\n",
              platform.standardOutputBytes);
    EXPECT_EQ("cap2batch: " + c.argument + ": " + c.reason + "\n", platform.standardErrorBytes);
  }
}

TEST(RunCommandTest, StatusesAndHelpFollowThePlatformsConventions) {
  struct Case {
    const char* name;
    Conventions speaks;
    std::vector<const char*> arguments;
    bool failStandardOutput;
    int status;
  };
  const Case cases[] = {
      {"Unix, no capture list", kUnix, {}, false, 2},
      {"Unix, only --", kUnix, {"--"}, false, 2},
      {"Unix, all converted", kUnix, {"t.cbl"}, false, 0},
      {"Unix, one missing", kUnix, {"t.cbl", "missing.cbl"}, false, 1},
      {"Unix, --help not written", kUnix, {"--help"}, true, 1},
      {"Unix, --version not written", kUnix, {"--version"}, true, 1},
      {"Unix, the echo not written", kUnix, {"t.cbl"}, true, 0},
      {"Windows, no capture list", kWindowed, {}, false, -2},
      {"Windows, one missing", kWindowed, {"t.cbl", "missing.cbl"}, false, -1},
      {"Windows, --help not written", kWindowed, {"--help"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speaks = c.speaks;
    platform.failStandardOutput = c.failStandardOutput;
    platform.files["t.cbl"] = kClipLine;
    EXPECT_EQ(c.status, run(platform, c.arguments));
    if (c.status != 1) {
      EXPECT_EQ("", platform.standardErrorBytes);
    }
  }
  // The help tells the statuses its callers see, with the platform's line
  // ends, and where a failure is told.
  for (const Conventions& speaks : {kUnix, kWindowed}) {
    FakePlatform platform;
    platform.speaks = speaks;
    EXPECT_EQ(0, run(platform, {"--help"}));
    const std::string& help = platform.standardOutputBytes;
    const std::string failed = std::to_string(speaks.failedStatus);
    const std::string noList = std::to_string(speaks.noListStatus);
    EXPECT_NE(std::string::npos, help.find(" " + failed + " when any could not be,")) << help;
    EXPECT_NE(std::string::npos,
              help.find(std::string(speaks.lineEnd) + noList + " without a capture list."))
        << help;
    EXPECT_EQ(speaks.reportsFailures, help.find("standard error") != std::string::npos) << help;
    const auto lineFeeds = std::count(help.begin(), help.end(), '\n');
    const auto carriageReturns = std::count(help.begin(), help.end(), '\r');
    EXPECT_EQ(speaks.lineEnd == "\r\n" ? lineFeeds : 0, carriageReturns);
  }
}

// --- Folders --------------------------------------------------------------

FolderEntry file(std::string name) {
  return {.name = std::move(name), .kind = FolderEntry::Kind::file};
}
FolderEntry folder(std::string name) {
  return {.name = std::move(name), .kind = FolderEntry::Kind::folder};
}
FolderEntry other(std::string name) {
  return {.name = std::move(name), .kind = FolderEntry::Kind::other};
}

// The capture lists a run echoed, in order.
std::vector<std::string> echoedLists(const std::string& standardOutput) {
  std::vector<std::string> lists;
  std::istringstream lines(standardOutput);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.starts_with("IN:")) lists.push_back(line.substr(3));
  }
  return lists;
}

TEST(RunCommandTest, FolderIsWalkedListsFirstThenSubfoldersInByteOrder) {
  // A listing comes in no order; links, other files and a folder named like
  // a list are never converted.
  FakePlatform platform;
  platform.speaks = kUnix;
  platform.folders["archive"] = {folder("sub2"),         file("notes.txt"), file("c.Cbl"),
                                 other("link.cbl"),      folder("sub1"),    file("b.cbl"),
                                 other("linked folder"), file("A.CBL"),     folder("x.cbl"),
                                 file("tape.cbl.bak"),   file("video.avi")};
  platform.folders["archive/sub1"] = {folder("deeper"), file("y.cbl")};
  platform.folders["archive/sub1/deeper"] = {file("x.cbl")};
  platform.folders["archive/sub2"] = {file("z.cbl")};
  platform.folders["archive/x.cbl"] = {file("w.cbl")};
  platform.folders["archive/linked folder"] = {file("never.cbl")};
  const std::vector<std::string> lists = {"archive/A.CBL",
                                          "archive/b.cbl",
                                          "archive/c.Cbl",
                                          "archive/sub1/y.cbl",
                                          "archive/sub1/deeper/x.cbl",
                                          "archive/sub2/z.cbl",
                                          "archive/x.cbl/w.cbl"};
  for (const std::string& list : lists) platform.files[list] = kClipLine;
  for (const char* untouched : {"archive/notes.txt", "archive/link.cbl", "archive/tape.cbl.bak",
                                "archive/video.avi", "archive/linked folder/never.cbl"}) {
    platform.files[untouched] = kClipLine;
  }

  EXPECT_EQ(0, run(platform, {"archive"}));
  EXPECT_EQ(lists, echoedLists(platform.standardOutputBytes));
  for (const std::string& list : lists) {
    const std::string stem(nameStem(list));
    EXPECT_EQ(stem + kRow.substr(6), platform.files[outputPathFor(list)]) << list;
  }
  EXPECT_FALSE(platform.files.contains("archive/link.txt"));
  EXPECT_FALSE(platform.files.contains("archive/linked folder/never.txt"));
  EXPECT_EQ(1, std::count(platform.log.begin(), platform.log.end(), "chime"));
  EXPECT_EQ("", platform.standardErrorBytes);
}

TEST(RunCommandTest, FolderOutcomesCountAsTheirListsDo) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    void (*arrange)(FakePlatform&);
    int status;
    std::vector<std::string> echoed;
    std::string standardError;
  };
  const Case cases[] = {
      {"a folder and a list",
       {"archive", "t.cbl"},
       [](FakePlatform& p) {
         p.folders["archive"] = {file("a.cbl")};
         p.files["archive/a.cbl"] = kClipLine;
       },
       0,
       {"archive/a.cbl", "t.cbl"},
       ""},
      {"a separator at its end is not doubled",
       {"archive/"},
       [](FakePlatform& p) {
         p.folders["archive"] = {file("a.cbl"), folder("sub")};
         p.folders["archive/sub"] = {file("b.cbl")};
         p.files["archive/a.cbl"] = kClipLine;
         p.files["archive/sub/b.cbl"] = kClipLine;
       },
       0,
       {"archive/a.cbl", "archive/sub/b.cbl"},
       ""},
      {"no capture list in it or below",
       {"empty", "t.cbl"},
       [](FakePlatform& p) {
         p.folders["empty"] = {file("notes.txt"), folder("sub"), other("link.cbl")};
         p.folders["empty/sub"] = {};
       },
       1,
       {"t.cbl"},
       "cap2batch: empty: holds no capture list\n"},
      {"one list fails, the others convert",
       {"archive"},
       [](FakePlatform& p) {
         p.folders["archive"] = {file("c.cbl"), file("b.cbl"), file("a.cbl")};
         p.files["archive/a.cbl"] = kClipLine;
         p.files["archive/b.cbl"] = kClipLine;
         p.files["archive/c.cbl"] = kClipLine;
         p.devices.insert("archive/b.txt");
       },
       1,
       {"archive/a.cbl", "archive/b.cbl", "archive/c.cbl"},
       "cap2batch: archive/b.cbl: the batch list path is not a file\n"},
      {"a subfolder that cannot be read",
       {"archive"},
       [](FakePlatform& p) {
         p.folders["archive"] = {folder("later"), folder("locked"), file("a.cbl")};
         p.folders["archive/later"] = {file("b.cbl")};
         p.unreadableFolders.insert("archive/locked");
         p.files["archive/a.cbl"] = kClipLine;
         p.files["archive/later/b.cbl"] = kClipLine;
       },
       1,
       {"archive/a.cbl", "archive/later/b.cbl"},
       "cap2batch: archive/locked: no right\n"},
      {"only a subfolder that cannot be read: it may hold lists",
       {"archive"},
       [](FakePlatform& p) {
         p.folders["archive"] = {folder("locked")};
         p.unreadableFolders.insert("archive/locked");
       },
       1,
       {},
       "cap2batch: archive/locked: no right\n"},
      {"the folder named itself cannot be read",
       {"locked"},
       [](FakePlatform& p) {
         p.folders["locked"] = {};
         p.unreadableFolders.insert("locked");
       },
       1,
       {},
       "cap2batch: locked: no right\n"},
      {"a folder that leads back up is not entered",
       {"archive"},
       [](FakePlatform& p) {
         p.folders["archive"] = {file("a.cbl"), folder("sub")};
         p.folders["archive/sub"] = {folder("up"), file("b.cbl")};
         p.folders["archive/sub/up"] = {file("a.cbl"), folder("sub")};
         p.aliases["archive/sub/up"] = "archive";
         p.files["archive/a.cbl"] = kClipLine;
         p.files["archive/sub/b.cbl"] = kClipLine;
       },
       0,
       {"archive/a.cbl", "archive/sub/b.cbl"},
       ""},
      {"names the system cannot give in its text",
       {"archive"},
       [](FakePlatform& p) {
         p.folders["archive"] = {
             {.name = "?.cbl", .kind = FolderEntry::Kind::file, .exactName = false},
             {.name = "?", .kind = FolderEntry::Kind::folder, .exactName = false},
             file("b.cbl")};
         p.folders["archive/?"] = {file("c.cbl")};
         p.files["archive/?.cbl"] = kClipLine;
         p.files["archive/?/c.cbl"] = kClipLine;
         p.files["archive/b.cbl"] = kClipLine;
       },
       1,
       {"archive/?.cbl", "archive/b.cbl"},
       "cap2batch: archive/?.cbl: the code page cannot hold its name\n"
       "cap2batch: archive/?: the code page cannot hold its name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.speaks = kUnix;
    platform.files["t.cbl"] = kClipLine;
    c.arrange(platform);
    EXPECT_EQ(c.status, run(platform, c.arguments));
    EXPECT_EQ(c.echoed, echoedLists(platform.standardOutputBytes));
    EXPECT_EQ(c.standardError, platform.standardErrorBytes);
    for (const std::string& list : c.echoed) {
      if (c.standardError.find(list + ":") == std::string::npos) {
        EXPECT_TRUE(platform.files.contains(outputPathFor(list))) << list;
      }
    }
    EXPECT_EQ(c.status == 0 ? 1 : 0, std::count(platform.log.begin(), platform.log.end(), "chime"));
  }
}

TEST(RunCommandTest, WindowsFolderPathsAreJoinedWithOneBackslash) {
  struct Case {
    const char* argument;
    const char* folderKey;
    std::vector<std::string> echoed;
  };
  const Case cases[] = {
      {"D:\\archive", "D:\\archive", {"D:\\archive\\a.cbl", "D:\\archive\\sub\\b.cbl"}},
      {"D:\\archive\\", "D:\\archive", {"D:\\archive\\a.cbl", "D:\\archive\\sub\\b.cbl"}},
      {"D:/archive/", "D:/archive", {"D:/archive/a.cbl", "D:/archive/sub\\b.cbl"}},
      // The drive's current folder: "D:\a.cbl" would be another list.
      {"D:", "D:", {"D:a.cbl", "D:sub\\b.cbl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    FakePlatform platform;
    platform.folders[c.folderKey] = {folder("sub"), file("a.cbl")};
    platform.folders[c.echoed[1].substr(0, c.echoed[1].size() - 6)] = {file("b.cbl")};
    for (const std::string& list : c.echoed) platform.files[list] = kClipLine;
    EXPECT_EQ(0, run(platform, {c.argument}));
    EXPECT_EQ(c.echoed, echoedLists(platform.standardOutputBytes));
  }
}

}  // namespace
