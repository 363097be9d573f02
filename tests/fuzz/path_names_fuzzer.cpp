// Any bytes as a path, under no code page, 932 and 1361: the name stem must be
// the model's, the slice of the path that the plain walk finds, with no
// separator in it that is not the second byte of a two-byte character; the
// output and backup paths must follow from the same walk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/lead_byte_table.h"
#include "conversion/path_names.h"
#include "tests/capture_list_model.h"
#include "tests/fuzz/require.h"

namespace {

const int kCodePages[] = {0, 932, 1361};

bool isSeparator(char byte) { return byte == '/' || byte == '\\'; }

void checkPath(std::string_view path, int codePage) {
  const model::Walk walk = model::walkPath(path, codePage);

  const std::string_view stem = nameStem(path);
  require(stem == model::nameStem(path, codePage), "the stem is the model's");
  require(stem.empty() || stem.data() == path.data() + walk.nameStart,
          "the stem is the slice of the path at the name start");
  require(nameStemByWalk(path) == stem, "the walk gives the same stem");
  for (std::size_t at = 0; at < stem.size(); ++at) {
    require(!isSeparator(stem[at]) || walk.secondByte[walk.nameStart + at],
            "a separator in the stem is the second byte of a two-byte character");
  }

  // The output path cuts at the last dot byte of the file name, found byte by
  // byte; dots in folder names never count.
  const std::string output = outputPathFor(path);
  const std::size_t dot = path.rfind('.');
  const std::string_view base =
      (dot != std::string_view::npos && dot >= walk.nameStart) ? path.substr(0, dot) : path;
  require(output == std::string(base) + ".txt", "outputPathFor");
  require(backupPathFor(output) == output + ".bak", "backupPathFor");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  for (const int codePage : kCodePages) {
    setLeadByteTable(builtInLeadByteRanges(codePage));
    require(hasLeadBytes() == (codePage != 0), "hasLeadBytes");
    for (unsigned byte = 0; byte < 256; ++byte) {
      const auto b = static_cast<unsigned char>(byte);
      require(isLeadByte(b) == model::isLeadByte(codePage, b),
              "the lead-byte table holds the ranges");
    }
    checkPath(path, codePage);
  }
  return 0;
}
