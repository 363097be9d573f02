#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/platform.h"

// The batch lists this run has written, by identity, so that a later list
// never takes the place of an earlier one's rows.
using WrittenBatchLists = std::vector<FileIdentity>;

/// What the run has done so far, over every list of every argument.
struct RunTally {
  bool allConverted = true;
  std::int64_t rows = 0;
  WrittenBatchLists written;
};

/// A capture list to convert, as the run found it.
struct CaptureListToConvert {
  /// Its path as the user knows it: named on the command line, or the walked
  /// folder's path joined with its name. It is echoed and reported.
  std::string path;
  /// False when the system could not give its name as it stands on disk.
  bool exactName = true;
  /// The walked folder that holds it, whose entry `name` it is; null for a
  /// list named on the command line, which is opened by its path.
  Folder* folder = nullptr;
  std::string name = {};
  /// True for an argument that starts with a dash where nothing stands: a
  /// reason it cannot be opened then points to --help.
  bool mayBeAMistypedOption = false;
};

/// `name` counts as a list that failed, for `reason`, which is reported where
/// the platform's conventions say so.
void countFailure(RunTally& tally, Platform& platform, const std::string& name, const char* reason);

/// Converts the capture list into its batch list and counts its outcome: its
/// rows, or a failure. Whatever fails is taken here, so the next list is
/// converted all the same.
void convertAndCount(const CaptureListToConvert& list, RunTally& tally, Platform& platform);
