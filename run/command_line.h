#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

/// The arguments of the command line, the program's name first, as byte
/// strings in the ANSI code page.
struct CommandLine {
  std::vector<std::string> arguments = {};
  /// The indexes in `arguments` of those that the system could not give in
  /// the ANSI code page as they were typed (a character with no equal there):
  /// their bytes name another file, or none.
  std::set<std::size_t> inexact = {};
};
