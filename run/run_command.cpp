#include "run/run_command.h"

#include <algorithm>
#include <cstdint>
#include <memory>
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
#include "run/capture_list_conversion.h"
#include "run/folder_walk.h"

namespace {

// True when the whole text reached the sink.
bool printText(ByteSink& out, std::string_view lineEnd, std::string_view text) {
  TextWriter writer(out, lineEnd);
  writer.write(text);
  return writer.flush();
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
    "file ending in .cbl (any letter case) in it and in its subfolders is\n"
    "converted (links inside are not followed).\n"
    "\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "  --         take every argument after it as a capture list\n"
    "\n";

// The usage with the exit statuses as the system's callers see them.
std::string usageText(const Conventions& conventions, PathSyntax syntax) {
  std::string text(kUsage);
  text += "Exit status: 0 when every list was converted, " +
          std::to_string(conventions.failedStatus) + " when any could not be,\n" +
          std::to_string(conventions.noListStatus) + " without a capture list.";
  if (conventions.reportsFailures) {
    text += " Each list that could not be converted is named on\nstandard error with the reason.";
  }
  if (syntax == PathSyntax::posix) {
    // The system's text comes from the locale, which may be C or POSIX.
    text +=
        "\n\nPaths and lists are text in the locale's character set (UTF-8 under the C\n"
        "and POSIX locales). A list saved with a byte-order mark is converted into it\n"
        "and fails unless every character converts exactly.\n"
        "\n"
        "The manual page (man cap2batch) tells more.";
  }
  return text + "\n";
}

constexpr std::string_view kVersion = "cap2batch " CAP2BATCH_VERSION_TEXT "\n";

// Where a mistyped command points: the usage, then the manual page.
constexpr std::string_view kTryHelp = "Try 'cap2batch --help' for more information.";

// The run over every argument, each in the order given, a folder with the
// lists in it and below; one that fails changes nothing for the others.
// `optionsEnded` when "--" came before them.
int convertArguments(const CommandLine& commandLine, std::size_t first, bool optionsEnded,
                     Platform& platform) {
  RunTally tally;
  for (std::size_t argument = first; argument < commandLine.arguments.size(); ++argument) {
    const std::string& path = commandLine.arguments[argument];
    const bool exactName = !commandLine.inexact.contains(argument);
    if (exactName) {
      Refusable<Standing> standing = platform.lookAtArgument(path);
      if (standing && standing->kind == Standing::Kind::folder) {
        convertFolder(path, tally, platform);
        continue;
      }
      if (standing && standing->kind == Standing::Kind::nothing && !optionsEnded &&
          path.starts_with('-') && platform.conventions().reportsFailures) {
        convertAndCount({.path = path, .mayBeAMistypedOption = true}, tally, platform);
        continue;
      }
    }
    convertAndCount({.path = path, .exactName = exactName}, tally, platform);
  }
  // One chime for the whole run, and only when it all went well: its absence
  // tells a user who dropped several lists that one needs a look.
  if (!tally.allConverted) return platform.conventions().failedStatus;
  if (tally.rows > 0) platform.playCompletionChime();
  return 0;
}

}  // namespace

int runCommand(const CommandLine& commandLine, Platform& platform) {
  const std::vector<std::string>& arguments = commandLine.arguments;
  const Conventions& conventions = platform.conventions();
  // Nothing but a status ends the run: memory that runs out anywhere, even
  // while the usage is made or an argument looked at, is a failure.
  try {
    // Options count only as whole arguments before the first capture list;
    // after "--" every argument is a capture list, even one named --help.
    std::size_t first = 1;
    if (first < arguments.size()) {
      const std::string_view option = arguments[first];
      if (option == "--help" || option == "--version") {
        const bool printed = printText(
            platform.standardOutput(), conventions.lineEnd,
            option == "--help" ? usageText(conventions, platform.pathSyntax()) : kVersion);
        return printed || !conventions.reportsFailures ? 0 : conventions.failedStatus;
      }
      if (option == "--") ++first;
    }
    if (first >= arguments.size()) {
      // A Unix command says what was missing and where to look; the Windows
      // program, started from the desktop, has nowhere to say it.
      if (conventions.reportsFailures) {
        printText(platform.standardError(), conventions.lineEnd,
                  "cap2batch: no capture list given\n" + std::string(kTryHelp) + "\n");
      }
      return conventions.noListStatus;
    }
    return convertArguments(commandLine, first, first == 2, platform);
  } catch (...) {
    return conventions.failedStatus;
  }
}

int runCommand(int argc, const char* const argv[], Platform& platform) {
  return runCommand(CommandLine{.arguments = {argv, argv + argc}}, platform);
}
