// Runs the built command with ALSA's default device pointed at a file and
// checks what the completion chime left there: the chime's samples, exactly
// once, after a run that wrote rows, and nothing after any other run. Runs
// without a sound device must end as they do with one.
//
// CAP2BATCH_EXE names the executable; CAP2BATCH_LAUNCHER, when set, is a
// command (words separated by spaces) that it is handed to. The device is
// chosen through ALSA_CONFIG_PATH, which any program that plays through ALSA
// reads.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.h"
#include "tests/worked_example.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace command_harness;

namespace {

// The chime's samples: everything after the 44-byte header of the committed
// file, whose layout has its own test.
std::string chimeSamples() { return readFile(CHIME_WAV).value_or("").substr(44); }

// The 16-bit frames of `samples` that are not silence, in order.
std::vector<std::string> audibleFrames(const std::string& samples) {
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + 2 <= samples.size(); at += 2) {
    if (samples[at] != 0 || samples[at + 1] != 0) frames.push_back(samples.substr(at, 2));
  }
  return frames;
}

// What a user is promised: a sound system that is slow to start still plays
// the whole chime, and one that never plays it lets the process go soon
// after the batch lists are closed.
constexpr auto kLateStart = 4s;
constexpr auto kSlowestStart = 10s;
constexpr auto kLongestHold = 15s;

// Tells when the file `name` in `folder` stands complete, as the kernel
// reports it: closed after being written there, or, as a batch list is,
// written and closed under a name of its own and then renamed to `name`.
// Watched from before the command starts, waited for on another thread while
// it runs.
class CloseWatch {
 public:
  CloseWatch(const fs::path& folder, std::string name)
      : inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), name_(std::move(name)) {
    if (inotify_ >= 0 &&
        ::inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      ::close(inotify_);
      inotify_ = -1;
    }
  }
  ~CloseWatch() {
    if (inotify_ >= 0) ::close(inotify_);
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

  // The moment it first stood complete; nothing when that did not come
  // within `limit`.
  std::optional<std::chrono::steady_clock::time_point> wait(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    alignas(inotify_event) char buffer[4096];
    while (inotify_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready{inotify_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      const auto now = std::chrono::steady_clock::now();
      const ssize_t count = ::read(inotify_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) return now;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return std::nullopt;
  }

 private:
  int inotify_;
  std::string name_;
};

// How the run's ALSA is set up.
enum class Sound {
  fileSink,         // the default device writes to sink.raw in the home folder
  fifoSink,         // the same, to the FIFO sink.fifo there: it waits for a reader
  missingCard,      // the default device is a sound card that does not exist
  noConfiguration,  // ALSA reads an empty configuration: no device at all
};

struct RunResult {
  int status = -1;  // as the shell sees it, or -1 after a signal
  int signal = 0;   // the signal that ended it, if one did
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;
  std::map<std::string, std::string> files;  // the work folder afterwards
  std::optional<std::string> sink;           // sink.raw, when it exists
};

class ChimeEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTemporaryFolder("cap2batch-chime");
    ASSERT_FALSE(root_.empty());
    fs::create_directory(home());
    fs::create_directory(work());
  }
  void TearDown() override { removeTemporaryFolder(root_); }

  fs::path home() const { return root_ / "home"; }
  fs::path work() const { return root_ / "work"; }
  fs::path sinkPath() const { return home() / "sink.raw"; }
  fs::path fifoPath() const { return home() / "sink.fifo"; }

  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(work() / name, std::ios::binary) << bytes;
  }

  // ALSA's whole configuration, in a file of the test's own, so that the
  // command finds the device the case asks for and nothing of this machine's.
  // Given through ALSA_CONFIG_PATH rather than an asoundrc in another home
  // folder, which Wine meets by starting its services anew.
  fs::path soundConfiguration() const { return root_ / "asound.conf"; }

  void configureSound(Sound sound) const {
    fs::remove(sinkPath());
    std::ofstream configuration(soundConfiguration());
    if (sound == Sound::fileSink || sound == Sound::fifoSink) {
      const fs::path sink = sound == Sound::fileSink ? sinkPath() : fifoPath();
      configuration << alsaFileDevice(sink);
    } else if (sound == Sound::missingCard) {
      configuration << "pcm.!default {\n  type hw\n  card 29\n}\n";
    }
  }

  RunResult run(const std::vector<std::string>& arguments, Sound sound = Sound::fileSink) const {
    configureSound(sound);
    std::vector<std::string> words = commandPrefix(executable("cap2batch"));
    words.insert(words.end(), arguments.begin(), arguments.end());

    // Standard output and error go to files, so that both are kept whole
    // without reading two pipes at once; the runner's pipe stays empty.
    const fs::path outPath = root_ / "stdout";
    const fs::path errPath = root_ / "stderr";
    const auto setUpChild = [&] {
      if (!std::freopen(outPath.c_str(), "wb", stdout) ||
          !std::freopen(errPath.c_str(), "wb", stderr)) {
        ::_exit(120);
      }
      ::setenv("ALSA_CONFIG_PATH", soundConfiguration().c_str(), 1);
    };
    const ProcessResult process = runProcess(
        words, work(), {.setUpChild = setUpChild, .timeLimit = kLongestHold + kHangGuard});

    RunResult result;
    result.status = process.status;
    result.timedOut = process.timedOut;
    result.signal = process.signal;
    result.standardOutput = readFile(outPath).value_or("");
    result.standardError = readFile(errPath).value_or("");
    result.files = folderContents(work());
    result.sink = readFile(sinkPath());
    return result;
  }

  // The command prints nothing beyond its two lines and, for a list that
  // failed or a command without a list, its own lines on standard error: the
  // sound system's complaints never reach the user. A launcher may well
  // print on its own.
  static void expectQuiet(const RunResult& result, const std::string& name) {
    if (underLauncher()) return;
    std::istringstream lines(result.standardError);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(line.starts_with("cap2batch: ") || line.starts_with("Try 'cap2batch --help'"))
          << name << ": " << line;
    }
  }

  fs::path root_;
};

const std::string& kClipLine = worked_example::kCaptureList;
const std::string& kRow = worked_example::kRow;

TEST_F(ChimeEndToEndTest, RunThatWritesRowsPlaysTheChimeOnceToItsEnd) {
  ASSERT_EQ(8672u, chimeSamples().size());
  put("tape01.cbl", kClipLine + kClipLine);
  put("tape02.cbl", "; no clip yet\r\n");
  put("tape03.cbl", kClipLine);
  fs::create_directories(work() / "archive" / "sub");
  put("archive/tape04.cbl", kClipLine);
  put("archive/sub/tape05.cbl", kClipLine);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"one list", {"tape01.cbl"}},
      {"three lists, one chime at the end", {"tape01.cbl", "tape02.cbl", "tape03.cbl"}},
      {"a folder of lists and a list, one chime at the end", {"archive", "tape01.cbl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.arguments);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(kRow + kRow, result.files.at("tape01.txt"));
    // The sink holds what reached the device by the time the process ended:
    // every sample, once, nothing padded.
    ASSERT_TRUE(result.sink);
    if (!underLauncher()) {
      EXPECT_TRUE(*result.sink == chimeSamples())
          << "sink holds " << result.sink->size() << " bytes, the chime " << chimeSamples().size();
    } else {
      // Windows' audio engine (Wine's, here) feeds the device silence while it
      // waits for the program's samples, more of it on a busy machine: every
      // audible sample must still arrive once, in order, and nothing else.
      EXPECT_EQ(0u, result.sink->size() % 2);
      EXPECT_GE(result.sink->size(), chimeSamples().size());
      EXPECT_TRUE(audibleFrames(*result.sink) == audibleFrames(chimeSamples()))
          << "sink holds " << result.sink->size() << " bytes, the chime " << chimeSamples().size();
    }
    expectQuiet(result, c.name);
  }
}

TEST_F(ChimeEndToEndTest, OtherRunsPlayNothing) {
  fs::create_directory(work() / "folder.txt");
  put("folder.cbl", kClipLine);
  fs::create_directories(work() / "no lists" / "sub");
  put("no lists/notes.txt", "notes\r\n");
  put("clips.cbl", kClipLine);
  put("comments.cbl", "; nothing to capture yet\r\n; 1 00:00:00:00 00:00:01:00 x a.avi\r\n");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {"no clip line", {"comments.cbl"}, 0},
      {"capture list missing", {"missing.cbl"}, failedStatus()},
      {"clip lines, but the batch list is a folder", {"folder.cbl"}, failedStatus()},
      {"no argument", {}, noListStatus()},
      {"a list, then a folder without a list", {"clips.cbl", "no lists"}, failedStatus()},
      {"three lists, the middle one missing",
       {"clips.cbl", "missing.cbl", "clips.cbl"},
       failedStatus()},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.arguments);
    EXPECT_EQ(c.status, result.status) << c.name;
    EXPECT_EQ(0u, result.sink.value_or("").size()) << c.name;
    expectQuiet(result, c.name);
  }
}

TEST_F(ChimeEndToEndTest, WithoutSoundDeviceRunsEndTheSame) {
  put("tape01.cbl", kClipLine);
  put("comments.cbl", "; nothing to capture yet\r\n");
  // Each run starts from the same files: a previous batch list to move aside.
  const auto reset = [this] {
    fs::remove(work() / "tape01.txt.bak");
    fs::remove(work() / "comments.txt");
    put("tape01.txt", "previous\r\n");
  };
  const struct {
    const char* name;
    std::string captureList;
  } runs[] = {{"rows", "tape01.cbl"}, {"no clip line", "comments.cbl"}, {"missing", "none.cbl"}};
  const struct {
    const char* name;
    Sound sound;
  } machines[] = {{"missing card", Sound::missingCard},
                  {"no ALSA configuration", Sound::noConfiguration}};
  for (const auto& r : runs) {
    for (const auto& m : machines) {
      const std::string name = std::string(r.name) + ", " + m.name;
      reset();
      const RunResult withDevice = run({r.captureList}, Sound::fileSink);
      reset();
      const RunResult without = run({r.captureList}, m.sound);
      EXPECT_EQ(withDevice.status, without.status) << name;
      EXPECT_EQ(withDevice.standardOutput, without.standardOutput) << name;
      EXPECT_EQ(withDevice.files, without.files) << name;
      EXPECT_FALSE(without.sink) << name;
      expectQuiet(without, name);
    }
  }
}

// Reads the FIFO at `path` from its writers, whoever comes and goes, until
// `stop` is set; then takes what is left.
std::string readFifo(const fs::path& path, const std::atomic<bool>& stop) {
  const int fifo = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo < 0) return "<no FIFO>";
  std::string bytes;
  char buffer[4096];
  for (bool last = false; !last;) {
    last = stop;
    pollfd ready{fifo, POLLIN, 0};
    ::poll(&ready, 1, 50);
    ssize_t count;
    while ((count = ::read(fifo, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    // With every writer gone the FIFO reports a hang-up at once: a pause, so
    // the wait for the next writer does not spin.
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fifo);
  return bytes;
}

TEST_F(ChimeEndToEndTest, SoundSystemThatStartsLateStillPlaysTheWholeChime) {
  // ALSA's file plugin opens its file when the sound starts; a FIFO makes
  // that open wait for a reader, as a headset waking from power saving keeps
  // the sound waiting. The reader comes 4 seconds after the batch list is
  // closed: the wait for it is the case itself.
  ASSERT_EQ(0, ::mkfifo(fifoPath().c_str(), 0644));
  put("tape01.cbl", kClipLine);
  const CloseWatch batchListClosed(work(), "tape01.txt");

  std::atomic<bool> stop = false;
  std::string heard;
  std::thread reader([&] {
    const auto closed = batchListClosed.wait(kHangGuard);
    if (!closed) return;
    std::this_thread::sleep_until(*closed + kLateStart);
    heard = readFifo(fifoPath(), stop);
  });
  const RunResult result = run({"tape01.cbl"}, Sound::fifoSink);
  stop = true;
  reader.join();

  EXPECT_FALSE(result.timedOut) << "the chime held the process";
  EXPECT_EQ(0, result.status) << "ended by signal " << result.signal;
  EXPECT_EQ(kRow, result.files.at("tape01.txt"));
  EXPECT_TRUE(audibleFrames(heard) == audibleFrames(chimeSamples()))
      << "the FIFO was given " << heard.size() << " bytes";
  expectQuiet(result, "late");
}

TEST_F(ChimeEndToEndTest, SoundSystemThatNeverStartsHoldsTheProcessOnlySoLong) {
  // The same FIFO with no reader: the sound system never returns, as with a
  // stuck driver or a device that never drains. The run waits for it as it
  // would for a slow one, then ends with the status it would have had after
  // the chime, its batch list written. Timed from the moment the batch list
  // is closed, as the kernel reports it, to the end of the process.
  ASSERT_EQ(0, ::mkfifo(fifoPath().c_str(), 0644));
  put("tape01.cbl", kClipLine);
  const CloseWatch batchListClosed(work(), "tape01.txt");
  auto closed = std::async(std::launch::async, [&] { return batchListClosed.wait(kHangGuard); });

  const RunResult stuck = run({"tape01.cbl"}, Sound::fifoSink);
  const auto ended = std::chrono::steady_clock::now();

  EXPECT_FALSE(stuck.timedOut) << "the chime held the process";
  EXPECT_EQ(0, stuck.status);
  EXPECT_EQ("IN:tape01.cbl" + lineEnd() + "OUT:tape01.txt" + lineEnd(), stuck.standardOutput);
  const std::map<std::string, std::string> written = {{"tape01.cbl", kClipLine},
                                                      {"tape01.txt", kRow}};
  EXPECT_EQ(written, stuck.files);
  expectQuiet(stuck, "stuck");
  const auto closedAt = closed.get();
  ASSERT_TRUE(closedAt) << "the batch list was never closed";
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *closedAt);
  EXPECT_GE(held, kSlowestStart) << "a slow sound system is not waited for";
  EXPECT_LE(held, kLongestHold) << "the process was held " << held.count() << " ms";
}

}  // namespace
