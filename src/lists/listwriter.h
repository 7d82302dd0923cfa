// A buffered output list. Pieces of lines collect in memory and reach the file in
// large writes: when the buffer fills, at flush(), and when the writer is
// destroyed, so that a stop loses nothing already written.
//
// A full buffer is written up to the last 64 KiB boundary of the file that it
// reaches, the rest kept for the next write: the host's cache takes whole
// aligned blocks faster, and lets go of them faster when the file is replaced
// or truncated, than the same bytes cut a line past every boundary.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/dosstamp.h"
#include "core/stop.h"
#include "platform/platform.h"

namespace dorantek {

inline constexpr std::string_view kCrLf = "\r\n";

class ListWriter {
 public:
  // `name` appears in the location of a write failure, `named` says what kind
  // of name it is.
  ListWriter(std::unique_ptr<WritableFile> file, std::string name,
             FailedFile named = FailedFile::kDosPath);
  // Writes out what is still buffered; a failure here is ignored, because the
  // writer only goes away at the end of the run or during a stop.
  ~ListWriter();

  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  void write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= untilBoundary_) flushToBoundary();
  }
  // Writes the buffer to the file; a failure ends the run (ioFailureStop,
  // "write <name>").
  void flush();
  // Writes out the buffer and closes the file; a failure ends the run
  // (ioFailureStop, "write <name>" or "close <name>"). Nothing may be written
  // after it.
  void close();
  // From now on `tap` is told each piece of the list once the file has taken it.
  void setTap(std::function<void(std::string_view)> tap) { tap_ = std::move(tap); }
  // The file itself, for what is written to it other than at its end; whatever
  // the writer holds is written out first.
  WritableFile& file() {
    flush();
    return *file_;
  }
  // The file's last-write stamp as the host reports it after a flush().
  std::optional<DosStamp> lastWriteStamp() { return file_->lastWriteStamp(); }

 private:
  static constexpr std::size_t kFlushThreshold = 64 * 1024;

  // Writes the first `size` bytes of the buffer and tells the tap; the rest
  // stays buffered.
  void writeOut(std::size_t size);
  // Writes the buffer up to the last boundary it reaches.
  void flushToBoundary();

  std::unique_ptr<WritableFile> file_;
  std::string name_;
  FailedFile named_;
  std::string buffer_;
  std::size_t untilBoundary_ = kFlushThreshold;  // from the buffer's start to the next boundary
  std::function<void(std::string_view)> tap_;
};

// Creates a new version of the list at `dosPath`, which replaces the old one when
// `pending` is published (or, where it cannot, is written over it in place, and
// `pending` stays null); a failure ends the run (ioFailureStop, "create <path>").
std::unique_ptr<ListWriter> createList(FileSystem& fileSystem, const std::string& dosPath,
                                       std::unique_ptr<PendingReplacement>& pending);

}  // namespace dorantek
