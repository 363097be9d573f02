#pragma once

#include <string>

#include "run/capture_list_conversion.h"
#include "run/platform.h"

/// Converts every capture list in the folder `root`, named on the command
/// line, and in its subfolders, and counts each outcome in `tally`. A folder
/// that holds no capture list at all, below it neither, counts as a failure.
void convertFolder(const std::string& root, RunTally& tally, Platform& platform);
