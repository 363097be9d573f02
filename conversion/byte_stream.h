#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

/// Where raw bytes come from: an open file, or memory in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `size` bytes into `buffer` and returns how many it read.
  /// Returns 0 at the end of the input and after a read error; `failed()`
  /// tells the two apart.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  virtual bool failed() const = 0;
};

/// A source whose first bytes are read ahead to be looked at, and handed out
/// again, in their place, before the rest.
class PeekingSource : public ByteSource {
 public:
  /// Reads at least `count` bytes of `source` ahead, fewer only at its end or
  /// after a read error, and up to `readAhead` when one read gives them: a
  /// small file is then read whole by its first read.
  PeekingSource(ByteSource& source, std::size_t count, std::size_t readAhead = 0)
      : source_(source),
        // Not filled first: a list's first read may be far shorter.
        firstBytes_(std::make_unique_for_overwrite<char[]>(std::max(count, readAhead))) {
    const std::size_t room = std::max(count, readAhead);
    while (have_ < count) {
      const std::size_t got = source_.read(firstBytes_.get() + have_, room - have_);
      if (got == 0) {
        ended_ = true;
        break;
      }
      have_ += got;
    }
  }
  std::string_view firstBytes() const { return {firstBytes_.get(), have_}; }
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t again = std::min(size, have_ - handedOut_);
    if (again > 0) {
      std::memcpy(buffer, firstBytes_.get() + handedOut_, again);
      handedOut_ += again;
      if (again == size) return again;
    }
    // The end, once met, is not asked for again.
    if (ended_) return again;
    const std::size_t got = source_.read(buffer + again, size - again);
    ended_ = got == 0;
    return again + got;
  }
  bool failed() const override { return source_.failed(); }

 private:
  ByteSource& source_;
  std::unique_ptr<char[]> firstBytes_;
  std::size_t have_ = 0;
  std::size_t handedOut_ = 0;
  bool ended_ = false;
};

/// A source over bytes it holds itself.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

  bool failed() const override { return false; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

/// Where raw bytes go: an open file, standard output, or memory in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all `size` bytes; returns false when they could not all be written.
  virtual bool write(const char* data, std::size_t size) = 0;
};

/// A sink that keeps every byte written to it.
class StringSink : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};
