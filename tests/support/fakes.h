// Small stand-ins for the host layer, for unit tests: files held in memory, a
// capturing console, and a scratch directory that a test can make its current one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/stop.h"
#include "platform/platform.h"

namespace testing_support {

// A readable file over `bytes`. Each read gives at most `chunk` bytes, so that
// callers must cope with short reads; once `failAfter` bytes have been handed out,
// reads fail with `failError`.
class MemoryReadableFile final : public dorantek::ReadableFile {
 public:
  explicit MemoryReadableFile(std::string bytes, std::size_t chunk = SIZE_MAX,
                              std::size_t failAfter = SIZE_MAX,
                              int failError = dorantek::kReadError)
      : bytes_(std::move(bytes)), chunk_(chunk), failAfter_(failAfter), failError_(failError) {}

  std::ptrdiff_t read(char* buffer, std::size_t size, int& error) override {
    const std::ptrdiff_t got = readAt(position_, buffer, size, error);
    if (got > 0) position_ += static_cast<std::size_t>(got);
    return got;
  }

  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override {
    ++reads_;
    if (offset >= failAfter_) {
      error = failError_;
      return -1;
    }
    if (offset >= bytes_.size()) return 0;
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t n = std::min({size, chunk_, bytes_.size() - start, failAfter_ - start});
    bytes_.copy(buffer, n, start);
    return static_cast<std::ptrdiff_t>(n);
  }

  int reads() const { return reads_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t failAfter_;
  int failError_;
  std::size_t position_ = 0;
  int reads_ = 0;
};

// A writable file that keeps what is written; writes fail with `failError` once
// it is set.
class MemoryWritableFile final : public dorantek::WritableFile {
 public:
  int write(const char* data, std::size_t size) override {
    if (failError != dorantek::kNoError) return failError;
    bytes.append(data, size);
    return dorantek::kNoError;
  }
  std::optional<dorantek::DosStamp> lastWriteStamp() override { return stamp; }

  std::string bytes;
  int failError = dorantek::kNoError;
  std::optional<dorantek::DosStamp> stamp;
};

// A console that keeps what is written; `breakPending` simulates a Ctrl-C.
class CapturingConsole final : public dorantek::Console {
 public:
  void write(std::string_view text) override { console.append(text); }
  void writeStandardOutput(std::string_view text) override { standardOutput.append(text); }
  bool isTerminal() const override { return terminal; }
  bool takeBreak() override { return std::exchange(breakPending, false); }

  std::string console;
  std::string standardOutput;
  bool terminal = false;
  bool breakPending = false;
};

// Runs `body` and returns the Stop it throws; fails the test when it returns.
template <typename Body>
dorantek::Stop stopOf(Body body) {
  try {
    body();
  } catch (const dorantek::Stop& stop) {
    return stop;
  }
  ADD_FAILURE() << "expected the run to stop";
  return dorantek::Stop{dorantek::StopKind::kBreak, -1, "no stop"};
}

// A fresh temporary directory that is the current directory for its lifetime.
class CurrentScratchDir {
 public:
  CurrentScratchDir() {
    // A new directory of a random name, created by this call alone.
    std::random_device random;
    for (int attempt = 0; path_.empty(); ++attempt) {
      if (attempt == 100) throw std::runtime_error("cannot create a scratch directory");
      const auto candidate =
          std::filesystem::temp_directory_path() / ("dorantek-unit-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
    }
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~CurrentScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  CurrentScratchDir(const CurrentScratchDir&) = delete;
  CurrentScratchDir& operator=(const CurrentScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace testing_support
