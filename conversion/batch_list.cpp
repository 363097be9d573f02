#include "conversion/batch_list.h"

#include <cstring>
#include <vector>

#include "conversion/capture_record.h"
#include "conversion/path_names.h"
#include "conversion/simd/row_copy.h"

std::string listName;

namespace {

// `text` as the writer stores it: every LF as CR LF.
std::string storedForm(std::string_view text) {
  StringSink stored;
  {
    TextWriter writer(stored);
    writer.write(text);
  }
  return stored.bytes;
}

// Each piece of a row is copied in whole blocks: the reader's slack covers
// reading past a field, the writer's slack writing past the row, and every
// piece after the first overwrites what the one before it wrote too much.
static_assert(kCopyOverrun <= TextReader::kReadableSlack);
static_assert(kCopyOverrun <= TextWriter::kWritableSlack);
// And the record reads ahead of each line's start.
static_assert(CaptureRecord::kReadAhead <= TextReader::kReadableSlack);

char* put(char* to, std::string_view bytes) {
  copyInBlocks(to, bytes.data(), bytes.size());
  return to + bytes.size();
}

char* putTimeColumn(char* to, std::string_view word) {
  copyReplacingColonsInBlocks(to, word.data(), word.size());
  return to + word.size();
}

}  // namespace

// Flattened: the reader, the line parser and the name rule are inlined into the
// one loop, so that nothing a line needs waits on a call.
[[gnu::flatten]] std::int64_t writeBatchList(TextReader& captureList, TextWriter& batchList) {
  // Only the first column can hold an LF (the capture list's own path may);
  // words hold no whitespace and the clip path ends before the line's LF. So
  // each row is stored as it is built, with the first column translated once,
  // and kept with room to be read in blocks.
  const std::string storedName = storedForm(listName) + '\t';
  std::vector<char> firstColumnBytes(storedName.size() + kCopyOverrun);
  std::memcpy(firstColumnBytes.data(), storedName.data(), storedName.size());
  const std::string_view firstColumn(firstColumnBytes.data(), storedName.size());
  std::int64_t rows = 0;
  // One line and one record at a time, both views into the reader's buffer.
  std::string_view line;
  CaptureRecord record;
  while (captureList.readLineText(line)) {
    if (record.parseCaptureLine(line) != 0) continue;
    const std::string_view clipName = nameStem(record.clipPath);
    const std::size_t size = firstColumn.size() + record.inPoint.size() + 1 +
                             record.outPoint.size() + 1 + clipName.size() + 2;
    char* to = put(batchList.claim(size), firstColumn);
    to = putTimeColumn(to, record.inPoint);
    *to++ = '\t';
    to = putTimeColumn(to, record.outPoint);
    *to++ = '\t';
    to = put(to, clipName);
    to[0] = '\r';
    to[1] = '\n';
    ++rows;
  }
  return rows;
}
