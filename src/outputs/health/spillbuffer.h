// A spill file: bytes appended during the run and read back in order at its end,
// in an unnamed scratch file once there are more than a few, in memory when no
// scratch file can be had (or one fails to take more). The findings that a
// board may hold by the hundred thousand (the lost files and the case-only
// matches: 41 MB of lines on a board of 600,000 records named in another case)
// go here instead of staying in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dorantek::health {

class SpillBuffer {
 public:
  explicit SpillBuffer(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  void append(const char* data, std::size_t size);
  std::uint64_t size() const { return flushed_ + pending_.size(); }

  // Copies the bytes from `from` to `to` (within size()) onto the end of `file`.
  // Returns 0, or the DOS error number of writing `file`.
  int copyTo(std::uint64_t from, std::uint64_t to, WritableFile& file) const;

  // Copies `size` bytes at `offset` (within size()) to `out`. A failed read of
  // the scratch file stops the run (ioFailureStop).
  void read(std::uint64_t offset, char* out, std::size_t size) const;

 private:
  static constexpr std::size_t kFlushAt = 256 * 1024;
  void flush();

  FileSystem& fileSystem_;
  std::unique_ptr<ScratchFile> scratch_;
  bool inMemory_ = false;
  std::uint64_t flushed_ = 0;
  std::string pending_;
};

// Reads a SpillBuffer from its start, in blocks: the numbers and texts that
// putNumber and putText wrote.
class SpillReader {
 public:
  explicit SpillReader(const SpillBuffer& buffer) : buffer_(buffer) {}
  bool atEnd() const { return at_ == end_ && offset_ == buffer_.size(); }
  std::uint32_t number();
  void text(std::string& out);

 private:
  void bytes(char* out, std::size_t size);

  const SpillBuffer& buffer_;
  std::vector<char> block_ = std::vector<char>(256 * 1024);
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;
};

// A number in 4 bytes; a text as its length and its bytes.
void putNumber(std::string& out, std::uint32_t value);
void putText(std::string& out, std::string_view text);

}  // namespace dorantek::health
