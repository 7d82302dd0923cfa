#include "lists/listwriter.h"

#include <utility>

#include "core/stop.h"

namespace dorantek {

ListWriter::ListWriter(std::unique_ptr<WritableFile> file, std::string name, FailedFile named)
    : file_(std::move(file)), name_(std::move(name)), named_(named) {
  buffer_.reserve(2 * kFlushThreshold);
}

ListWriter::~ListWriter() {
  if (!buffer_.empty()) file_->write(buffer_.data(), buffer_.size());
}

void ListWriter::flush() {
  if (!buffer_.empty()) writeOut(buffer_.size());
}

void ListWriter::flushToBoundary() {
  const std::size_t size =
      untilBoundary_ + (buffer_.size() - untilBoundary_) / kFlushThreshold * kFlushThreshold;
  writeOut(size);
}

void ListWriter::writeOut(std::size_t size) {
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

void ListWriter::close() {
  flush();
  const int error = file_->close();
  if (error != kNoError) ioFailureStop(named_, error, "close " + name_);
}

std::unique_ptr<ListWriter> createList(FileSystem& fileSystem, const std::string& dosPath,
                                       std::unique_ptr<PendingReplacement>& pending) {
  int error = kNoError;
  auto file = fileSystem.createReplacing(dosPath, pending, error);
  if (!file) ioFailureStop(error, "create " + dosPath);
  return std::make_unique<ListWriter>(std::move(file), dosPath);
}

}  // namespace dorantek
