// A file the run writes, as a writer is handed it: buffered. Pieces of lines
// collect in memory and reach the file in large writes: when the buffer fills,
// at flush(), and when the object is destroyed, so that a stop loses nothing
// already written. A failure stops the run, naming the file.
//
// A full buffer is written up to the last 64 KiB boundary of the file that it
// reaches, the rest kept for the next write: the host's cache takes whole
// aligned blocks faster, and lets go of them faster when the file is replaced
// or truncated, than the same bytes cut a line past every boundary.
#pragma once

#include <cstdint>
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

class OutputFile {
 public:
  // `name` appears in the location of a write failure, `named` says what kind
  // of name it is.
  OutputFile(std::unique_ptr<WritableFile> file, std::string name,
             FailedFile named = FailedFile::kDosPath);
  // Writes out what is still buffered; a failure here is ignored, because the
  // writer only goes away at the end of the run or during a stop.
  ~OutputFile();

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= untilBoundary_) flushToBoundary();
  }
  // Writes the buffer to the file; a failure ends the run (ioFailureStop,
  // "write <name>").
  void flush();
  // Writes out the buffer and closes the file, and lets go of the buffer; a
  // failure ends the run (ioFailureStop, "write <name>" or "close <name>").
  // Nothing may be written after it.
  void close();
  // Whether close() has been called.
  bool closed() const { return closed_; }
  // How a failure names the file, and what kind of name that is.
  const std::string& name() const { return name_; }
  FailedFile named() const { return named_; }
  // From now on `tap` is told each piece of the list once the file has taken it.
  void setTap(std::function<void(std::string_view)> tap) { tap_ = std::move(tap); }
  // Writes `bytes` at `offset`, over bytes written before (what is buffered is
  // written out first), and leaves the end where it was. False when the file
  // cannot be written so (a device); a failed write ends the run
  // (ioFailureStop, "write <name>").
  bool writeAt(std::uint64_t offset, std::string_view bytes);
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
  bool closed_ = false;
};

}  // namespace dorantek
