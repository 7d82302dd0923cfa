// A memory file that gives its bytes at most a few at a time, as a pipe or a
// slow disk may, so that the readers' buffering is exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "memoryplatform.h"

namespace fuzzing {

class TrickleReadable final : public dorantek::ReadableFile {
 public:
  TrickleReadable(std::string data, std::size_t step) : inner_(std::move(data)), step_(step) {}
  std::ptrdiff_t read(char* buffer, std::size_t size, int& error) override {
    return inner_.read(buffer, size < step_ ? size : step_, error);
  }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override {
    return inner_.readAt(offset, buffer, size < step_ ? size : step_, error);
  }

 private:
  MemoryReadable inner_;
  std::size_t step_;
};

}  // namespace fuzzing
