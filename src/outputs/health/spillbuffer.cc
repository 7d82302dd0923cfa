/*
 * Holds a growing run of bytes, the older part in a scratch file and the newest in memory.
 * flushed_ is the border: lower offsets are read from the scratch file, the others from pending_
 * at offset minus flushed_. SpillReader goes through it from front to back in blocks and decodes
 * what putNumber() and putText() encoded.
 */
#include "outputs/health/spillbuffer.h"

#include <algorithm>
#include <cstring>

#include "core/stop.h"

namespace dorantek::health {

void SpillBuffer::append(const char* data, std::size_t size) {
  pending_.append(data, size);
  if (pending_.size() >= kFlushAt && !inMemory_) flush();
}

int SpillBuffer::copyTo(std::uint64_t from, std::uint64_t to, WritableFile& file) const {
  // A range may cross the border: with flushed_ at 1000, copying 900 to 1200 takes 100 bytes from
  // the scratch file and then the first 200 of pending_.
  if (from < flushed_) {
    const std::uint64_t end = std::min(to, flushed_);
    bool readFailed = false;
    const int error = copyScratchRange(*scratch_, from, end - from, file, readFailed);
    // Only a failed read ends here; a failed write is returned, as it concerns the caller's file.
    if (error != kNoError && readFailed) ioFailureStop(error, "read scratch file");
    if (error != kNoError) return error;
    from = end;
  }
  if (from >= to) return kNoError;
  return file.write(pending_.data() + (from - flushed_), static_cast<std::size_t>(to - from));
}

void SpillBuffer::read(std::uint64_t offset, char* out, std::size_t size) const {
  while (size > 0 && offset < flushed_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, flushed_ - offset));
    int error = kNoError;
    const std::ptrdiff_t got = scratch_->readAt(offset, out, want, error);
    // A read may give less than asked, hence the loop. Nothing at all before flushed_ counts as an
    // error, since the loop would not advance.
    if (got <= 0) ioFailureStop(got < 0 ? error : kReadError, "read scratch file");
    offset += static_cast<std::uint64_t>(got);
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  if (size > 0) std::memcpy(out, pending_.data() + (offset - flushed_), size);
}

void SpillBuffer::flush() {
  if (!scratch_) scratch_ = fileSystem_.createScratch();
  if (!scratch_ || scratch_->write(pending_.data(), pending_.size()) != kNoError) {
    // flushed_ and pending_ stay as they were, so a partly written block still counts as in
    // memory. append() then stops trying to flush.
    inMemory_ = true;  // what the scratch file took stays readable there
    return;
  }
  flushed_ += pending_.size();
  pending_.clear();
}

std::uint32_t SpillReader::number() {
  std::uint32_t value = 0;
  bytes(reinterpret_cast<char*>(&value), sizeof value);
  return value;
}

void SpillReader::text(std::string& out) {
  out.resize(number());
  bytes(out.data(), out.size());
}

void SpillReader::bytes(char* out, std::size_t size) {
  // The usual case: the value lies whole in the current block. Below, one that crosses blocks is
  // put together piece by piece.
  if (end_ - at_ >= size) {
    std::memcpy(out, block_.data() + at_, size);
    at_ += size;
    return;
  }
  while (size > 0) {
    if (at_ == end_) {
      // The last block may be short. Callers must not read past what was appended, where no bytes
      // are left to fill a block.
      const std::size_t block = static_cast<std::size_t>(
          std::min<std::uint64_t>(block_.size(), buffer_.size() - offset_));
      buffer_.read(offset_, block_.data(), block);
      offset_ += block;
      at_ = 0;
      end_ = block;
    }
    const std::size_t take = std::min(size, end_ - at_);
    std::memcpy(out, block_.data() + at_, take);
    at_ += take;
    out += take;
    size -= take;
  }
}

void putNumber(std::string& out, std::uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length goes first, so the text may hold any bytes, and an empty one is just a zero length.
void putText(std::string& out, std::string_view text) {
  putNumber(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

}  // namespace dorantek::health
