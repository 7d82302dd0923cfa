/*
 * Splits a DOS text into lines from a buffer that is refilled on demand. atEnd() and readLine()
 * look at each byte through peek(), which calls fill() only when the buffer is used up.
 */
#include "core/dostextreader.h"

#include <utility>

#include "core/stop.h"

namespace dorantek {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kEndOfFile = -1;
constexpr int kCtrlZ = 0x1A;
constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;
}  // namespace

// owned_ is declared before file_, so it is already set when file_ binds to *owned_; `file` must
// not be null.
DosTextReader::DosTextReader(std::unique_ptr<ReadableFile> file, std::string name)
    : owned_(std::move(file)), file_(*owned_), name_(std::move(name)), buffer_(kBufferSize) {}

DosTextReader::DosTextReader(ReadableFile& file, std::string name)
    : file_(file), name_(std::move(name)), buffer_(kBufferSize) {}

void DosTextReader::fill() {
  int error = kNoError;
  const std::ptrdiff_t got = file_.read(buffer_.data(), buffer_.size(), error);
  if (got < 0 && error == kInterrupted) interruptedStop();
  if (got < 0) ioFailureStop(error, "read " + name_);
  pos_ = 0;
  end_ = static_cast<std::size_t>(got);
  // Remembered so that peek() does not ask a terminal for more input after its end.
  if (got == 0) exhausted_ = true;
}

int DosTextReader::peek() {
  if (pos_ == end_) {
    if (exhausted_) return kEndOfFile;
    fill();
    if (pos_ == end_) return kEndOfFile;
  }
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool DosTextReader::atEnd() {
  const int c = peek();
  return c == kEndOfFile || c == kCtrlZ;
}

std::string DosTextReader::readLine(std::size_t limit) {
  std::string line;
  for (;;) {
    const int c = peek();
    if (c == kEndOfFile || c == kCtrlZ) return line;
    ++pos_;
    if (c == kLf) return line;
    if (c == kCr) {
      // This peek() may refill the buffer, so a CR LF split between two blocks still counts as one
      // line end.
      if (peek() == kLf) ++pos_;
      return line;
    }
    if (line.size() < limit) line.push_back(static_cast<char>(c));
  }
}

}  // namespace dorantek
