#include "run/run_command.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cap2batch_version.h"

#include "conversion/batch_list.h"
#include "conversion/path_names.h"
#include "conversion/text_reader.h"
#include "conversion/text_writer.h"
#include "run/capture_list_text.h"

namespace {

// A list that could not be converted, with the reason the command gives for
// it: the system's own words where it refused something, else a short reason
// of the command's own. Every cause of failure raises one of these.
struct RunFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void echoPaths(ByteSink& out, std::string_view lineEnd, const std::string& inputPath,
               const std::string& outputPath) {
  TextWriter echo(out, lineEnd);
  echo.write("IN:" + inputPath + "\nOUT:" + outputPath + "\n");
}

// True when the whole text reached the sink.
bool printText(ByteSink& out, std::string_view lineEnd, std::string_view text) {
  TextWriter writer(out, lineEnd);
  writer.write(text);
  return writer.flush();
}

// One line on standard error for a list that failed, written at once, in the
// form every Unix command uses: the command, the argument as given, why.
// Never throws: a report that cannot be made leaves the other lists to go on.
void reportFailure(Platform& platform, const std::string& argument, const char* reason) noexcept {
  if (!platform.conventions().reportsFailures) return;
  try {
    printText(platform.standardError(), platform.conventions().lineEnd,
              "cap2batch: " + argument + ": " + reason + "\n");
  } catch (...) {
  }
}

constexpr std::string_view kUsage =
    "Usage: cap2batch [--] CAPTURE-LIST...\n"
    "       cap2batch --help | --version\n"
    "\n"
    "Converts each capture list (.cbl) into a batch list (.txt) beside it, in the\n"
    "order given. An earlier batch list is first renamed to its name followed by\n"
    ".bak, unless that backup exists already. Prints IN: and OUT: for each list.\n"
    "A chime plays when every list was converted and at least one row was written.\n"
    "Every argument but the options below is a capture list, even one that starts\n"
    "with a dash, or a folder: to convert an archive, name its folder, and every\n"
    "file ending in .cbl in it and in its subfolders is converted (links inside\n"
    "are not followed).\n"
    "\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "  --         take every argument after it as a capture list\n"
    "\n";

// The usage with the exit statuses as the system's callers see them.
std::string usageText(const Conventions& conventions) {
  std::string text(kUsage);
  text += "Exit status: 0 when every list was converted, " +
          std::to_string(conventions.failedStatus) + " when any could not be,\n" +
          std::to_string(conventions.noListStatus) + " without a capture list.";
  if (conventions.reportsFailures) {
    text += " Each list that could not be converted is named on\nstandard error with the reason.";
  }
  if (!conventions.windowsPaths) {
    // The system's text comes from the locale, which may be C or POSIX.
    text +=
        "\n\nPaths and lists are text in the locale's character set (UTF-8 under the C\n"
        "and POSIX locales). A list saved with a byte-order mark is converted into it\n"
        "and fails unless every character converts exactly.";
  }
  return text + "\n";
}

constexpr std::string_view kVersion = "cap2batch " CAP2BATCH_VERSION_TEXT "\n";

// Makes room for the batch list at `outputPath` and says how to open it. An
// earlier batch list is moved aside to its backup name; when another plain
// file holds that name, the backup is kept and the batch list takes the new
// rows in place. A batch list that cannot be moved aside for any other reason
// (no right, a name too long, held by another program, a folder or a link at
// the backup name) ends the list: the new rows would take its place and it
// would be gone.
Platform::Creation makeRoomForBatchList(const std::string& outputPath, Platform& platform) {
  if (!platform.namesAnything(outputPath)) return Platform::Creation::createNew;
  switch (platform.renameWithoutReplacing(outputPath, backupPathFor(outputPath))) {
    case Platform::RenameOutcome::moved:
      return Platform::Creation::createNew;
    case Platform::RenameOutcome::newNameTaken:
      return Platform::Creation::replaceExisting;
    case Platform::RenameOutcome::failed:
      break;
  }
  throw RunFailure("the previous batch list could not be moved aside: " +
                   platform.lastRefusal().reason);
}

// The batch lists this run has written, by identity, so that a later list
// never takes the place of an earlier one's rows.
using WrittenBatchLists = std::vector<FileIdentity>;

// Converts one capture list into its batch list and returns the number of
// rows written; throws when the list cannot be converted. The list's files and
// buffers are released before it returns or throws. Flattened, so that the
// conversion loop is inlined here whole, as it was into a run of one list: 2 %
// fewer instructions per byte than a call.
[[gnu::flatten]] std::int64_t convertCaptureList(const std::string& inputPath, bool exactName,
                                                 WrittenBatchLists& written, Platform& platform) {
  listName = std::string(nameStem(inputPath));
  const std::string outputPath = outputPathFor(inputPath);
  echoPaths(platform.standardOutput(), platform.conventions().lineEnd, inputPath, outputPath);
  // A name that the system could not give as it was typed names another
  // file, or none: converting that one would touch the wrong files.
  if (!exactName) throw RunFailure("the code page cannot hold its name");

  std::unique_ptr<ReadableFile> captureFile = platform.openForReading(inputPath);
  if (!captureFile) throw RunFailure(platform.lastRefusal().reason);
  // An input named like its own batch list (list.txt, LIST.TXT, a link)
  // would be emptied before it is read.
  if (captureFile->isSameFileAs(outputPath)) throw RunFailure("is its own batch list");
  // Only a regular file, or nothing, is a batch list: rows written to a
  // FIFO, a device or a reserved name such as NUL.txt would be lost or
  // wait forever. Asked before anything is opened, moved or created.
  if (platform.namesSomethingOtherThanAFile(outputPath)) {
    throw RunFailure("the batch list path is not a file");
  }
  // Two lists of one run that share a batch list (list.cbl and list.cap, one
  // list named twice, another letter case on Windows, a link): the later
  // one's rows would take the place of the earlier one's.
  if (const std::optional<FileIdentity> identity = platform.identityOf(outputPath);
      identity && std::ranges::find(written, *identity) != written.end()) {
    throw RunFailure("the batch list was already written by this run");
  }
  // A list saved as Unicode is converted whole here, so that one the
  // system's text cannot hold leaves its batch list and backup as they were.
  CaptureListText captureText(*captureFile, platform);
  if (const char* failure = captureText.failure()) throw RunFailure(failure);

  // Created new unless a kept backup leaves the batch list in place. Another
  // run's batch list that appears at the path meanwhile, or one that another
  // run holds, ends this list and is left as it is.
  const Platform::Creation creation = makeRoomForBatchList(outputPath, platform);
  std::unique_ptr<WritableFile> batchFile = platform.createForWriting(outputPath, creation);
  if (!batchFile) {
    // The platform's own reason (another run holds the file) says it whole;
    // the system's says what went wrong, not with what.
    const Refusal refusal = platform.lastRefusal();
    throw RunFailure(refusal.bySystem ? "could not create the batch list: " + refusal.reason
                                      : refusal.reason);
  }
  if (const std::optional<FileIdentity> identity = batchFile->identity()) {
    written.push_back(*identity);
  }

  TextReader captureList(captureText.source());
  TextWriter batchList(*batchFile);
  const std::int64_t rows = writeBatchList(captureList, batchList);

  captureFile->close();
  const bool flushed = batchList.flush();
  const bool closed = batchFile->close();
  if (captureList.failed()) throw RunFailure("not all of it could be read");
  if (!flushed || !closed) {
    throw RunFailure("could not write the batch list: " + batchFile->failureReason());
  }
  return rows;
}

// What the run has done so far, over every list of every argument.
struct RunTally {
  bool allConverted = true;
  std::int64_t rows = 0;
  WrittenBatchLists written;
};

// `name` counts as a list that failed, for `reason`.
void countFailure(RunTally& tally, Platform& platform, const std::string& name,
                  const char* reason) {
  reportFailure(platform, name, reason);
  tally.allConverted = false;
}

// Converts the capture list at `path` and counts its outcome. Whatever
// fails is taken here, so the next list is converted all the same.
void convertAndCount(const std::string& path, bool exactName, RunTally& tally, Platform& platform) {
  try {
    tally.rows += convertCaptureList(path, exactName, tally.written, platform);
    return;
  } catch (const RunFailure& failure) {
    countFailure(tally, platform, path, failure.what());
  } catch (const std::bad_alloc&) {
    countFailure(tally, platform, path, "out of memory");
  } catch (...) {
    countFailure(tally, platform, path, "an unexpected error");
  }
}

// True for a name that ends in ".cbl", in any letter case.
bool hasCaptureListExtension(std::string_view name) {
  constexpr std::string_view kExtension = ".cbl";
  if (name.size() < kExtension.size()) return false;
  const std::string_view end = name.substr(name.size() - kExtension.size());
  return std::ranges::equal(end, kExtension, [](char letter, char lower) {
    return (letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter) == lower;
  });
}

// `name` in the folder `folder`, joined as the platform's paths are. A
// separator that ends the folder as given is not doubled, so "D:\archive\"
// and "D:\archive" give the same paths, and "D:", the drive's current folder,
// stays relative to it.
std::string pathInFolder(const std::string& folder, const std::string& name,
                         const Conventions& conventions) {
  if (!conventions.windowsPaths) return folder.ends_with('/') ? folder + name : folder + '/' + name;
  const bool bareDrive = folder.size() == 2 && folder[1] == ':';
  return endsInSeparator(folder) || bareDrive ? folder + name : folder + '\\' + name;
}

// A folder on the way down the walk, with the subfolders it has left to walk.
struct OpenFolder {
  std::string path;
  std::optional<FileIdentity> identity;
  std::vector<FolderEntry> subfolders;
  std::size_t next = 0;
};

// Converts the capture lists directly in the folder at `path`, in byte order
// of their names, and returns its subfolders in that order; nothing when the
// folder cannot be read, which counts as a list that failed. `metAList` is
// set when there was a capture list, or a folder that could not be read,
// which may hold some.
std::optional<std::vector<FolderEntry>> convertFolderLists(const std::string& path, bool& metAList,
                                                           RunTally& tally, Platform& platform) {
  std::optional<std::vector<FolderEntry>> entries = platform.listFolder(path);
  if (!entries) {
    countFailure(tally, platform, path, platform.lastRefusal().reason.c_str());
    metAList = true;
    return std::nullopt;
  }
  std::ranges::sort(*entries, {}, &FolderEntry::name);
  std::vector<FolderEntry> subfolders;
  for (FolderEntry& entry : *entries) {
    if (entry.kind == FolderEntry::Kind::folder) {
      subfolders.push_back(std::move(entry));
    } else if (entry.kind == FolderEntry::Kind::file && hasCaptureListExtension(entry.name)) {
      metAList = true;
      convertAndCount(pathInFolder(path, entry.name, platform.conventions()), entry.exactName,
                      tally, platform);
    }
  }
  return subfolders;
}

// Walks the folder `root` named on the command line: in each folder, first
// its capture lists, then its subfolders, each walked the same way. Only one
// folder's entries are held at a time, with the subfolders left to walk on
// the way down. A link met on the way is neither converted nor entered; nor
// is a folder that is one of those on the way down (reached by a link the
// system shows as a folder, or a mount), so a walk never loops.
void convertFolder(const std::string& root, RunTally& tally, Platform& platform) {
  bool metAList = false;
  std::vector<OpenFolder> way;
  const auto open = [&](std::string path, std::optional<FileIdentity> identity) {
    std::optional<std::vector<FolderEntry>> subfolders =
        convertFolderLists(path, metAList, tally, platform);
    if (!subfolders) return;
    way.push_back(
        {.path = std::move(path), .identity = identity, .subfolders = std::move(*subfolders)});
  };
  try {
    open(root, platform.identityOf(root));
    while (!way.empty()) {
      OpenFolder& folder = way.back();
      if (folder.next == folder.subfolders.size()) {
        way.pop_back();
        continue;
      }
      const FolderEntry& entry = folder.subfolders[folder.next++];
      std::string subfolder = pathInFolder(folder.path, entry.name, platform.conventions());
      if (!entry.exactName) {
        // Its bytes name another folder, or none: walking it would convert
        // the wrong lists.
        countFailure(tally, platform, subfolder, "the code page cannot hold its name");
        metAList = true;
        continue;
      }
      const std::optional<FileIdentity> identity = platform.identityOf(subfolder);
      if (identity && std::ranges::any_of(way, [&](const OpenFolder& onTheWay) {
            return onTheWay.identity == identity;
          })) {
        continue;
      }
      open(std::move(subfolder), identity);
    }
  } catch (const std::bad_alloc&) {
    // The walk cannot go on: what is left of it is not converted.
    countFailure(tally, platform, root, "out of memory");
    return;
  }
  // Nothing created means no chime, and a status that says so.
  if (!metAList) countFailure(tally, platform, root, "holds no capture list");
}

}  // namespace

int runCommand(const CommandLine& commandLine, Platform& platform) {
  const std::vector<std::string>& arguments = commandLine.arguments;
  const Conventions& conventions = platform.conventions();
  // Options count only as whole arguments before the first capture list;
  // after "--" every argument is a capture list, even one named --help.
  std::size_t first = 1;
  if (first < arguments.size()) {
    const std::string_view option = arguments[first];
    if (option == "--help" || option == "--version") {
      const bool printed = printText(platform.standardOutput(), conventions.lineEnd,
                                     option == "--help" ? usageText(conventions) : kVersion);
      return printed || !conventions.reportsFailures ? 0 : conventions.failedStatus;
    }
    if (option == "--") ++first;
  }
  if (first >= arguments.size()) return conventions.noListStatus;

  // Each argument is converted in the order given, a folder with the lists
  // in it and below; one that fails changes nothing for the others.
  RunTally tally;
  for (std::size_t argument = first; argument < arguments.size(); ++argument) {
    const std::string& path = arguments[argument];
    const bool exactName = !commandLine.inexact.contains(argument);
    if (exactName && platform.namesAFolder(path)) {
      convertFolder(path, tally, platform);
    } else {
      convertAndCount(path, exactName, tally, platform);
    }
  }
  // One chime for the whole run, and only when it all went well: its absence
  // tells a user who dropped several lists that one needs a look.
  if (!tally.allConverted) return conventions.failedStatus;
  if (tally.rows > 0) platform.playCompletionChime();
  return 0;
}

int runCommand(int argc, const char* const argv[], Platform& platform) {
  return runCommand(CommandLine{.arguments = {argv, argv + argc}}, platform);
}
