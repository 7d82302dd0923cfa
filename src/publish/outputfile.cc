#include "publish/outputfile.h"

#include <utility>

#include "core/stop.h"

namespace dorantek {

OutputFile::OutputFile(std::unique_ptr<WritableFile> file, std::string name, FailedFile named)
    : file_(std::move(file)), name_(std::move(name)), named_(named) {
  buffer_.reserve(2 * kFlushThreshold);
}

OutputFile::~OutputFile() {
  if (!buffer_.empty()) file_->write(buffer_.data(), buffer_.size());
}

void OutputFile::flush() {
  if (!buffer_.empty()) writeOut(buffer_.size());
}

void OutputFile::flushToBoundary() {
  const std::size_t size =
      untilBoundary_ + (buffer_.size() - untilBoundary_) / kFlushThreshold * kFlushThreshold;
  writeOut(size);
}

void OutputFile::writeOut(std::size_t size) {
  const int error = file_->write(buffer_.data(), size);
  // Dropped either way: after a failure the file cannot take it, and keeping it
  // would only repeat the failure when the writer goes away.
  if (error != kNoError) {
    buffer_.clear();
    ioFailureStop(named_, error, "write " + name_);
  }
  // The next boundary lies this far past what the file has taken.
  untilBoundary_ = kFlushThreshold -
                   (kFlushThreshold - untilBoundary_ + size % kFlushThreshold) % kFlushThreshold;
  // The tap is told what the file has taken; the rest stays buffered, whether
  // or not the tap fails.
  try {
    if (tap_) tap_(std::string_view(buffer_.data(), size));
  } catch (...) {
    buffer_.erase(0, size);
    throw;
  }
  buffer_.erase(0, size);
}

bool OutputFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  int error = kNoError;
  if (!file().writeAt(offset, bytes.data(), bytes.size(), error)) return false;
  if (error != kNoError) ioFailureStop(named_, error, "write " + name_);
  return true;
}

void OutputFile::close() {
  if (closed_) return;
  flush();
  closed_ = true;
  std::string().swap(buffer_);
  const int error = file_->close();
  if (error != kNoError) ioFailureStop(named_, error, "close " + name_);
}

}  // namespace dorantek
