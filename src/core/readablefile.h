// A file opened for reading, as the host layer hands it out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dorantek {

// Reads are sequential unless stated. Failures are DOS error numbers
// (core/doserror.h).
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes, waiting for input as long as it takes (a pipe or
  // terminal without data is not at its end). Returns the number read (0 at the
  // end of the file), or -1 with `error` set to the DOS error number, or to
  // kInterrupted when a keyboard break or a termination request arrived while
  // waiting.
  virtual std::ptrdiff_t read(char* buffer, std::size_t size, int& error) = 0;
  // Reads up to `size` bytes at `offset` without moving the sequential position.
  // Same result convention as read().
  virtual std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size,
                                int& error) = 0;
};

}  // namespace dorantek
