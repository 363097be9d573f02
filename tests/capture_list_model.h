#pragma once

// A plain model of the capture list and batch list formats, written apart
// from the conversion code so that the two can be checked against each other,
// by the unit tests and by the fuzz targets alike. It takes the plainest way
// through each rule: the reader's line split, the five fields of a line (words
// split on the six whitespace bytes, a first ';' makes a comment, the clip path
// runs from after the fourth word to the line feed), the name-stem walk over
// two-byte characters, and whole batch lists.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace model {

constexpr std::string_view kSpace(" \t\n\v\f\r", 6);

struct Line {
  bool comment = false;
  std::string number;
  std::string inPoint;
  std::string outPoint;
  std::string extra;
  std::string clipPath;
};

/// The fields of a line's parsed text.
inline Line parseLine(std::string_view text) {
  Line line;
  const std::size_t first = text.find_first_not_of(kSpace);
  line.comment = first != std::string_view::npos && text[first] == ';';

  std::size_t at = 0;
  for (std::string* word : {&line.number, &line.inPoint, &line.outPoint, &line.extra}) {
    const std::size_t start = std::min(text.find_first_not_of(kSpace, at), text.size());
    const std::size_t end = std::min(text.find_first_of(kSpace, start), text.size());
    *word = text.substr(start, end - start);
    at = end;
  }
  const std::size_t start = std::min(text.find_first_not_of(kSpace, at), text.size());
  const std::size_t end = std::min(text.find('\n', start), text.size());
  line.clipPath = text.substr(start, end - start);
  return line;
}

/// The texts of the lines of a capture list as the reader gives them: nothing
/// from the first 0x1A on, lines split at LF with the CR of a CR LF pair cut,
/// each text ending at its first NUL.
inline std::vector<std::string> lineTexts(std::string_view captureList) {
  captureList = captureList.substr(0, captureList.find('\x1a'));
  std::vector<std::string> texts;
  while (!captureList.empty()) {
    const std::size_t lineFeed = captureList.find('\n');
    std::string_view line = captureList.substr(0, lineFeed);
    captureList.remove_prefix(lineFeed == std::string_view::npos ? captureList.size()
                                                                 : lineFeed + 1);
    if (lineFeed != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    texts.emplace_back(line.substr(0, line.find('\0')));
  }
  return texts;
}

/// The lead bytes of the code pages the tests use (0: none), written out here
/// apart from the lead-byte table.
inline bool isLeadByte(int codePage, unsigned char b) {
  switch (codePage) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    case 1361:
      return (b >= 0x81 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default:
      return false;
  }
}

/// Where the walk from a path's start puts the name start and the last dot,
/// and which bytes it takes as second bytes of two-byte characters.
struct Walk {
  std::size_t nameStart = 0;
  std::size_t lastDot = std::string_view::npos;
  std::vector<bool> secondByte;
};

inline Walk walkPath(std::string_view path, int codePage) {
  Walk walk;
  walk.secondByte.assign(path.size(), false);
  for (std::size_t at = 0; at < path.size(); ++at) {
    const char byte = path[at];
    // A lead byte before a slash stands alone; the slash separates.
    if (isLeadByte(codePage, static_cast<unsigned char>(byte)) &&
        (at + 1 == path.size() || path[at + 1] != '/')) {
      if (at + 1 < path.size()) walk.secondByte[at + 1] = true;
      ++at;
    } else if (byte == '/' || byte == '\\') {
      walk.nameStart = at + 1;
    } else if (byte == '.') {
      walk.lastDot = at;
    }
  }
  return walk;
}

inline std::string nameStem(std::string_view path, int codePage) {
  const Walk walk = walkPath(path, codePage);
  const bool cutAtDot = walk.lastDot != std::string_view::npos && walk.lastDot >= walk.nameStart;
  return std::string(
      path.substr(walk.nameStart, (cutAtDot ? walk.lastDot : path.size()) - walk.nameStart));
}

inline std::string timeColumn(std::string word) {
  std::replace(word.begin(), word.end(), ':', ';');
  return word;
}

/// The batch list for a capture list, as stored, and how many clip lines it
/// counted.
inline std::string batchList(std::string_view captureList, std::string_view listName, int codePage,
                             std::int64_t& clipLines) {
  std::string rows;
  clipLines = 0;
  for (const std::string& text : lineTexts(captureList)) {
    const Line line = parseLine(text);
    if (line.comment) continue;
    ++clipLines;
    rows += std::string(listName) + "\t" + timeColumn(line.inPoint) + "\t" +
            timeColumn(line.outPoint) + "\t" + nameStem(line.clipPath, codePage) + "\r\n";
  }
  return rows;
}

}  // namespace model
