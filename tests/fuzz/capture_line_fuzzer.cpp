// Any bytes as one capture list line: the parser, its fast path over the first
// 64 bytes and its scanners must agree with the plain model and stay inside
// the line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/capture_record.h"
#include "tests/capture_list_model.h"
#include "tests/fuzz/require.h"

namespace {

bool inside(std::string_view field, std::string_view text) {
  return field.empty() ||
         (field.data() >= text.data() && field.data() + field.size() <= text.data() + text.size());
}

// One of the two ways to parse `text`, into a record that held other fields
// before: it must tell comments apart and give the fields as the model does,
// all inside the text, and leave a comment's record as it was.
void checkParse(int (CaptureRecord::*parse)(std::string_view), std::string_view text) {
  const model::Line line = model::parseLine(text);
  CaptureRecord record;
  record.clipPath = "before";
  const int result = (record.*parse)(text);
  require(result == 0 || result == -1, "a parse returns 0 or -1");
  require((result == -1) == line.comment, "comment lines are told apart as the model does");
  if (result == -1) {
    require(record.clipPath == "before", "a comment line leaves the record as it was");
    return;
  }
  require(record.number == line.number && record.inPoint == line.inPoint &&
              record.outPoint == line.outPoint && record.extra == line.extra &&
              record.clipPath == line.clipPath,
          "the fields are the model's");
  for (const std::string_view field :
       {record.number, record.inPoint, record.outPoint, record.extra, record.clipPath}) {
    require(inside(field, text), "every field lies inside the text");
  }
}

void checkScanners(std::string_view text) {
  const char* const end = text.data() + text.size();
  const char* cursor = text.data();
  for (int word = 0; word < 4; ++word) {
    const char* before = cursor;
    const std::string_view found = nextWord(cursor, end);
    require(cursor >= before && cursor <= end, "nextWord stays inside the text");
    require(found.find_first_of(model::kSpace) == std::string_view::npos,
            "a word holds no whitespace");
  }
  restOfLine(cursor, end);
  require(cursor == end || *cursor == '\n', "restOfLine stops at LF or the end");

  // At the end of the text, no scanner moves.
  cursor = end;
  skipSpace(cursor, end);
  skipWord(cursor, end);
  require(cursor == end && nextWord(cursor, end).empty() && restOfLine(cursor, end).empty(),
          "scanners never pass the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The scanners' rule, on any bytes.
  checkParse(&CaptureRecord::parseByScanners, bytes);
  checkScanners(bytes);

  // parseCaptureLine on a line's text as the reader gives it (no LF, no NUL),
  // followed by the rest of the input as the bytes it may read ahead.
  const std::size_t cut = std::min(bytes.find('\n'), bytes.find('\0'));
  const std::size_t textSize = std::min(cut, bytes.size());
  std::string buffer = bytes;
  if (buffer.size() < textSize + CaptureRecord::kReadAhead) {
    buffer.resize(textSize + CaptureRecord::kReadAhead, '\xff');
  }
  checkParse(&CaptureRecord::parseCaptureLine, std::string_view(buffer.data(), textSize));
  return 0;
}
