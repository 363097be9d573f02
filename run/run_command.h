#pragma once

#include "run/command_line.h"
#include "run/platform.h"

/// The whole run: each argument after the program's name is a capture list,
/// converted in that order into a batch list beside it. Before the first list,
/// "--help" or "--version" prints that text and ends the run, and "--" makes
/// every later argument a list. A list whose argument is inexact is echoed
/// and then refused. Returns the exit status: 0 when every list was converted
/// (whatever the number of rows), the platform's failedStatus when any could
/// not be (after all were tried), its noListStatus without a capture list.
/// Where the platform's conventions say so, each list that failed is named on
/// standard error with the reason, and a failed write of --help or --version
/// ends with failedStatus. The chime plays once, at the end, when every list
/// was converted and at least one row was written.
int runCommand(const CommandLine& commandLine, Platform& platform);

/// The same for an argument vector whose every argument is exact.
int runCommand(int argc, const char* const argv[], Platform& platform);
