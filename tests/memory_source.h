#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "conversion/byte_stream.h"

/// A source over bytes held in memory. It hands out at most `largestRead`
/// bytes a read, so that tests can make block ends fall anywhere.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t largestRead = std::string_view::npos)
      : bytes_(bytes), largestRead_(largestRead) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, largestRead_, bytes_.size()});
    if (count > 0) std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
  }

  bool failed() const override { return false; }

 private:
  std::string_view bytes_;
  std::size_t largestRead_;
};
