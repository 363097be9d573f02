#include "run/capture_list_conversion.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The system's reason after `what`, or the platform's own, which says it whole.
std::string reasonFor(std::string_view what, const Refusal& refusal) {
  return refusal.bySystem ? std::string(what) + ": " + refusal.reason : refusal.reason;
}

void echoPaths(ByteSink& out, std::string_view lineEnd, const std::string& inputPath,
               const std::string& outputPath) {
  TextWriter echo(out, lineEnd);
  echo.write("IN:" + inputPath + "\nOUT:" + outputPath + "\n");
}

// What a batch list must be for this list to write it, asked of each look at
// its name.
struct BatchListRules {
  std::optional<FileIdentity> captureList;
  const WrittenBatchLists& written;

  void check(const Standing& standing) const {
    using Kind = Standing::Kind;
    if (standing.kind == Kind::nothing) return;
    // Rows written to a folder, a link, a FIFO, a device or a reserved name
    // such as NUL.txt would be lost, land elsewhere or wait forever.
    if (standing.kind != Kind::file) throw RunFailure("the batch list path is not a file");
    // An input named like its own batch list (list.txt, LIST.TXT, a second
    // name) would be moved aside or replaced before it was read whole.
    if (standing.identity == captureList) throw RunFailure("is its own batch list");
    // Two lists of one run that share a batch list (list.cbl and list.cap,
    // one list named twice, another letter case on Windows): the later one's
    // rows would take the place of the earlier one's.
    if (std::ranges::find(written, standing.identity) != written.end()) {
      throw RunFailure("the batch list was already written by this run");
    }
  }
};

Standing lookAt(Folder& folder, const std::string& name) {
  Refusable<Standing> standing = folder.lookAt(name);
  if (!standing) {
    throw RunFailure(reasonFor("could not look at the batch list", standing.refusal()));
  }
  return *standing;
}

// The previous batch list stays where it is, for `reason`.
RunFailure notMovedAside(std::string_view reason) {
  return RunFailure("the previous batch list could not be moved aside: " + std::string(reason));
}

constexpr std::string_view kBackupIsTheBatchList =
    "its backup name is another name of the same file";

// However often other runs change the name meanwhile, this many looks end it.
constexpr int kLooks = 100;

// Puts the finished `file` in place as the batch list `name`, whose last look
// was `standing`. An earlier batch list is moved aside to its backup name
// first; when another plain file holds that name, the backup is kept and the
// new file replaces the batch list in one step. Should another run change the
// name meanwhile, it is looked at again and the choice made again, so that
// runs at the same time end as one after the other would.
void putInPlace(Folder& folder, const std::string& name, NewFile& file, Standing standing,
                const BatchListRules& rules) {
  const std::string backupName = backupPathFor(name);
  // A batch list seen before the rows were written is looked at again before
  // it is moved aside: a folder, a link or a FIFO may have taken its place
  // meanwhile, and is no batch list to move.
  bool lookAgain = standing.kind != Standing::Kind::nothing;
  // The batch list this run moved aside last.
  std::optional<FileIdentity> movedAway;
  for (int attempt = 0; attempt < kLooks; ++attempt) {
    if (lookAgain) {
      standing = lookAt(folder, name);
      rules.check(standing);
      // A rename between two names of one file does nothing and succeeds on
      // some systems (Wine): the batch list moved aside is still there.
      if (standing.kind == Standing::Kind::file && standing.identity == movedAway) {
        throw notMovedAside(kBackupIsTheBatchList);
      }
    }
    lookAgain = true;
    if (standing.kind == Standing::Kind::nothing) {
      Refusable<Renamed> placed = folder.putInPlace(file, name);
      if (!placed) throw RunFailure(reasonFor("could not create the batch list", placed.refusal()));
      if (*placed == Renamed::moved) return;
      continue;
    }
    Refusable<Renamed> movedAside = folder.renameWithoutReplacing(name, backupName);
    if (!movedAside) throw notMovedAside(movedAside.refusal().reason);
    if (*movedAside == Renamed::moved) {
      // The name is free now: the file is put there without a look.
      movedAway = standing.identity;
      standing = {};
      lookAgain = false;
      continue;
    }
    if (*movedAside == Renamed::oldNameGone) continue;
    // Only another plain file at the backup name is a backup to keep. A
    // folder, a FIFO, a device or a link (even one that leads nowhere) is no
    // backup, and neither is the batch list under a second name: replacing
    // it would lose the batch list.
    const Standing backup = lookAt(folder, backupName);
    if (backup.kind != Standing::Kind::file) {
      throw notMovedAside("its backup name is taken by something other than a file");
    }
    if (backup.identity == standing.identity) {
      // Either the backup is another name of the batch list, or another run
      // moved the batch list that was looked at aside and put its own in
      // place since: only a look at the name now tells which.
      const Standing now = lookAt(folder, name);
      if (now.kind != Standing::Kind::file || now.identity != standing.identity) continue;
      throw notMovedAside(kBackupIsTheBatchList);
    }
    if (const RefusalOrDone refused = folder.replace(file, name)) {
      throw RunFailure(reasonFor("could not replace the batch list", *refused));
    }
    return;
  }
  throw RunFailure("the batch list kept changing while it was put in place");
}

// Converts one capture list into its batch list and returns the number of
// rows written; throws when the list cannot be converted. Its rows go to a
// new file that takes the batch list's place only once it is complete, so a
// list that fails changes nothing. The list's files and buffers are released
// before it returns or throws. Flattened, so that the conversion loop is
// inlined here whole: 2 % fewer instructions per byte than a call.
[[gnu::flatten]] std::int64_t convertCaptureList(const CaptureListToConvert& list,
                                                 WrittenBatchLists& written, Platform& platform) {
  // The names and the echo.
  listName = std::string(nameStem(list.path));
  const std::string outputPath = outputPathFor(list.path);
  echoPaths(platform.standardOutput(), platform.conventions().lineEnd, list.path, outputPath);
  // A name that the system could not give as it was typed names another
  // file, or none: converting that one would touch the wrong files.
  if (!list.exactName) throw RunFailure("the code page cannot hold its name");

  // The capture list.
  Refusable<std::unique_ptr<ReadableFile>> captureFile =
      list.folder ? list.folder->openCaptureList(list.name) : platform.openForReading(list.path);
  if (!captureFile) {
    throw RunFailure(
        captureFile.refusal().reason +
        (list.mayBeAMistypedOption ? " (try 'cap2batch --help' for more information)" : ""));
  }

  // The batch list's folder, held from here on, and one look at its name.
  const FolderAndName where = folderAndName(outputPath, platform.pathSyntax());
  const std::string batchName(where.name);
  std::unique_ptr<Folder> argumentFolder;
  Folder* folder = list.folder;
  if (!folder) {
    Refusable<std::unique_ptr<Folder>> opened = platform.openFolder(std::string(where.folder));
    if (!opened) throw RunFailure(reasonFor("could not create the batch list", opened.refusal()));
    argumentFolder = std::move(*opened);
    folder = argumentFolder.get();
  }
  const BatchListRules rules{.captureList = (*captureFile)->identity(), .written = written};
  const Standing standing = lookAt(*folder, batchName);
  rules.check(standing);

  // A list saved as Unicode is converted whole here, so that one the
  // system's text cannot hold is refused before anything is written.
  CaptureListText captureText(**captureFile, platform);
  if (const char* failure = captureText.failure()) throw RunFailure(failure);

  // The rows, into a new file beside the batch list.
  Refusable<std::unique_ptr<NewFile>> newFile = folder->createNewFile(batchName);
  if (!newFile) throw RunFailure(reasonFor("could not create the batch list", newFile.refusal()));
  TextReader captureList(captureText.source());
  TextWriter batchList(**newFile);
  const std::int64_t rows = writeBatchList(captureList, batchList);
  (*captureFile)->close();
  const bool flushed = batchList.flush();
  const RefusalOrDone finished = (*newFile)->finish();
  if (captureList.failed()) throw RunFailure("not all of it could be read");
  if (!flushed || finished) {
    throw RunFailure("could not write the batch list: " +
                     (finished ? finished->reason : std::string("an unknown error")));
  }

  // Complete: it takes the batch list's place.
  const std::optional<FileIdentity> identity = (*newFile)->identity();
  // Room for it first: once the batch list is in place, the list has
  // converted, whatever happens next.
  if (written.size() == written.capacity()) written.reserve(2 * written.size() + 16);
  putInPlace(*folder, batchName, **newFile, standing, rules);
  if (identity) written.push_back(*identity);
  return rows;
}

// One line on standard error for a list that failed, written at once, in the
// form every Unix command uses: the command, the argument as given, why.
// Never throws: a report that cannot be made leaves the other lists to go on.
void reportFailure(Platform& platform, const std::string& argument, const char* reason) noexcept {
  if (!platform.conventions().reportsFailures) return;
  try {
    TextWriter report(platform.standardError(), platform.conventions().lineEnd);
    report.write("cap2batch: " + argument + ": " + reason + "\n");
  } catch (...) {
  }
}

}  // namespace

void countFailure(RunTally& tally, Platform& platform, const std::string& name,
                  const char* reason) {
  reportFailure(platform, name, reason);
  tally.allConverted = false;
}

void convertAndCount(const CaptureListToConvert& list, RunTally& tally, Platform& platform) {
  try {
    tally.rows += convertCaptureList(list, tally.written, platform);
    return;
  } catch (const RunFailure& failure) {
    countFailure(tally, platform, list.path, failure.what());
  } catch (const std::bad_alloc&) {
    countFailure(tally, platform, list.path, "out of memory");
  } catch (...) {
    countFailure(tally, platform, list.path, "an unexpected error");
  }
}
