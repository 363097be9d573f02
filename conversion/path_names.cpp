#include "conversion/path_names.h"

#include <algorithm>

#include "conversion/lead_byte_table.h"
#include "conversion/simd/file_name_scan.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isSeparator(char byte) { return byte == '/' || byte == '\\'; }

struct FileName {
  std::size_t start = 0;    // first byte after the last separator
  std::size_t dot = kNone;  // the last dot seen by the walk, anywhere
};

// Walks the path once, stepping over two-byte characters whole. A lead byte
// followed by a slash stands alone and the slash separates: no double-byte
// code page has a slash as a second byte, so only text in another encoding
// (UTF-8 names under GBK) puts one there, and taking it for a second byte
// would join a folder to the name after it. A backslash there stays a second
// byte: it is one in well-formed text (0x95 0x5C under code page 932).
FileName walkPath(std::string_view path) {
  FileName name;
  for (std::size_t at = 0; at < path.size(); ++at) {
    const char byte = path[at];
    if (isLeadByte(static_cast<unsigned char>(byte))) {
      if (at + 1 < path.size() && path[at + 1] != '/') ++at;  // its second byte
    } else if (isSeparator(byte)) {
      name.start = at + 1;
    } else if (byte == '.') {
      name.dot = at;
    }
  }
  return name;
}

// True when the byte before `at` in [begin, ...) is a lead byte, so that the
// byte at `at` may be the second byte of a pair.
bool mayBeSecondByte(const char* begin, const char* at) {
  return at > begin && isLeadByte(static_cast<unsigned char>(at[-1]));
}

// The rest of the scan back, for short paths and long file names: out of
// line, so that the usual way through nameStem, which the conversion loop
// takes for every row, stays small enough to need no saved registers.
[[gnu::noinline]] FileNameMarks marksScanningBack(const char* begin, const char* end) {
  return findFileNameMarks(begin, end);
}

}  // namespace

// Out of line for the same reason.
[[gnu::noinline]] std::string_view nameStemByWalk(std::string_view path) {
  const FileName name = walkPath(path);
  const std::size_t stop = name.dot != kNone && name.dot >= name.start ? name.dot : path.size();
  return path.substr(name.start, stop - name.start);
}

std::string_view nameStem(std::string_view path) {
  // Scanning back from the end finds the file name without walking the
  // folders: the last separator byte and the last dot byte after it.
  const char* const begin = path.data();
  const char* const end = begin + path.size();
  FileNameMarks marks;
  if (!findFileNameMarksNearEnd(begin, end, marks)) marks = marksScanningBack(begin, end);
  // Under a double-byte code page they are the answer too unless either could
  // be a second byte: no separator or dot byte is a lead byte, and a byte
  // right after one that is no lead byte always starts a character. Paths of
  // single-byte characters take this way even then. A slash after a lead
  // byte, which only text in another encoding has, is left to the walk too,
  // so that this way does not grow for it.
  if (hasLeadBytes() && ((marks.separator != nullptr && mayBeSecondByte(begin, marks.separator)) ||
                         (marks.dot != nullptr && mayBeSecondByte(begin, marks.dot)))) {
    return nameStemByWalk(path);
  }
  const char* const start = marks.separator != nullptr ? marks.separator + 1 : begin;
  const char* const stop = marks.dot != nullptr ? marks.dot : end;
  return std::string_view(start, static_cast<std::size_t>(stop - start));
}

bool endsInSeparator(std::string_view path) {
  return !path.empty() && walkPath(path).start == path.size();
}

std::string outputPathFor(std::string_view capturePath) {
  const std::size_t start = walkPath(capturePath).start;
  // The dot is found byte by byte, as a plain search of the file name.
  const std::size_t dot = capturePath.rfind('.');
  const std::size_t end = (dot != kNone && dot >= start) ? dot : capturePath.size();
  std::string result(capturePath.substr(0, end));
  result += ".txt";
  return result;
}

std::string backupPathFor(std::string_view batchPath) {
  std::string result(batchPath);
  result += ".bak";
  return result;
}

bool hasCaptureListExtension(std::string_view name) {
  constexpr std::string_view kExtension = ".cbl";
  if (name.size() < kExtension.size()) return false;
  const std::string_view end = name.substr(name.size() - kExtension.size());
  return std::ranges::equal(end, kExtension, [](char letter, char lower) {
    return (letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter) == lower;
  });
}

FolderAndName folderAndName(std::string_view path, PathSyntax syntax) {
  std::size_t start = 0;
  if (syntax == PathSyntax::windows) {
    // The walk that cuts the batch list's name, so both agree on where the
    // name begins; a drive's "D:" before it is a folder too.
    start = walkPath(path).start;
    if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  } else if (const std::size_t slash = path.rfind('/'); slash != kNone) {
    start = slash + 1;  // the system's own rule: every slash separates
  }
  return {.folder = path.substr(0, start), .name = path.substr(start)};
}

std::string pathInFolder(std::string_view folder, std::string_view name, PathSyntax syntax) {
  std::string path(folder);
  const bool bareDrive = syntax == PathSyntax::windows && folder.size() == 2 && folder[1] == ':';
  const bool endsInOne =
      syntax == PathSyntax::windows ? endsInSeparator(folder) : folder.ends_with('/');
  if (!folder.empty() && !bareDrive && !endsInOne) {
    path += syntax == PathSyntax::windows ? '\\' : '/';
  }
  path += name;
  return path;
}
