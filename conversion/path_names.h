#pragma once

#include <string>
#include <string_view>

// Names cut from paths. Paths are byte strings in the active code page; both
// '/' and '\' separate, and the walk over a path knows two-byte characters
// (through the lead-byte table): the byte after a lead byte is its second
// byte, a dot or a backslash included, unless it is a slash, which no
// double-byte code page has as a second byte and which then separates. No
// rule fails, trims or changes letter case.

/// The bare name of a file, as a view into `path`: the bytes after the last
/// separator, cut before the last dot that follows it. The second byte of a
/// two-byte character is never taken for a separator or a dot.
std::string_view nameStem(std::string_view path);

/// The same rule by a walk over the whole path from its start, stepping over
/// two-byte characters whole: what nameStem, which looks only from the end,
/// falls back on when a two-byte character could hide a separator or a dot.
std::string_view nameStemByWalk(std::string_view path);

/// True when the last character of `path` is a separator; the second byte of
/// a two-byte character is never taken for one.
bool endsInSeparator(std::string_view path);

/// The batch list's path for a capture list: the file name's extension (from
/// its last dot) is replaced by ".txt"; a file name without a dot gets ".txt"
/// appended. Dots in directory names never count.
std::string outputPathFor(std::string_view capturePath);

/// How a system writes its paths. Windows': '\\' joins a folder and a name,
/// '/' separates too, and "D:" names the current folder of a drive. POSIX:
/// only '/' separates; '\\' is a byte of a name like any other.
enum class PathSyntax { posix, windows };

/// True for a name that ends in ".cbl", in any letter case.
bool hasCaptureListExtension(std::string_view name);

/// `name` in the folder `folder`, joined as `syntax` joins them. A separator
/// that ends the folder as given is not doubled, so "D:\\archive\\" and
/// "D:\\archive" give the same paths, and "D:", the drive's current folder,
/// stays relative to it.
std::string pathInFolder(std::string_view folder, std::string_view name, PathSyntax syntax);

/// A path cut into its folder and the name of its last part.
struct FolderAndName {
  /// Up to and including the last separator (or a drive's "D:" on Windows);
  /// empty for a name in the current folder.
  std::string_view folder;
  std::string_view name;
};

/// Where the last part of `path` begins, as `syntax` separates. The second
/// byte of a two-byte character is never taken for a separator.
FolderAndName folderAndName(std::string_view path, PathSyntax syntax);

/// Where an existing batch list is moved aside: its path followed by ".bak".
std::string backupPathFor(std::string_view batchPath);
