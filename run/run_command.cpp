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
    "with a dash.\n"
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

  // Each capture list is converted in the order given; one that fails changes
  // nothing for the others.
  bool allConverted = true;
  std::int64_t rows = 0;
  WrittenBatchLists written;
  for (std::size_t list = first; list < arguments.size(); ++list) {
    // Whatever fails is taken here, so the next list is converted all the same.
    try {
      rows += convertCaptureList(arguments[list], !commandLine.inexact.contains(list), written,
                                 platform);
      continue;
    } catch (const RunFailure& failure) {
      reportFailure(platform, arguments[list], failure.what());
    } catch (const std::bad_alloc&) {
      reportFailure(platform, arguments[list], "out of memory");
    } catch (...) {
      reportFailure(platform, arguments[list], "an unexpected error");
    }
    allConverted = false;
  }
  // One chime for the whole run, and only when it all went well: its absence
  // tells a user who dropped several lists that one needs a look.
  if (!allConverted) return conventions.failedStatus;
  if (rows > 0) platform.playCompletionChime();
  return 0;
}

int runCommand(int argc, const char* const argv[], Platform& platform) {
  return runCommand(CommandLine{.arguments = {argv, argv + argc}}, platform);
}
