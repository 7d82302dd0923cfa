// Parallel deflate, as pigz does it: a member's data is cut into blocks, each
// block is deflated on its own, primed with the 32 KiB of data before it, and
// ends on a byte boundary, so that the deflated blocks joined in order are one
// raw deflate stream. The blocks are deflated on the threads of a TaskPool,
// several at a time, and leave in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/taskpool.h"

namespace dorantek {

struct DeflateBlock;
struct DeflateStream;

// The level the archives are deflated at (zlib's).
int archiveDeflateLevel();

// Deflates one member's data as it comes (raw deflate, at the archives' level),
// keeping its checksum and sizes. The deflated bytes go to `emit` in order, on
// the calling thread. The bytes depend on the data alone: not on the pieces it
// comes in, nor on the pool or its threads.
class MemberDeflater {
 public:
  static constexpr std::size_t kBlockSize = 128 * 1024;
  using Emit = std::function<void(std::string_view)>;
  // Deflates on the threads of `pool`, which outlives it, when there is one
  // with threads; otherwise on the calling thread.
  explicit MemberDeflater(TaskPool* pool = nullptr);
  // Waits for the blocks still being deflated.
  ~MemberDeflater();
  MemberDeflater(const MemberDeflater&) = delete;
  MemberDeflater& operator=(const MemberDeflater&) = delete;

  // False once a block could not be deflated (zlib failed), and after finish;
  // nothing is deflated then. A block that runs out of memory throws
  // std::bad_alloc from add or finish.
  bool ready() const { return !failed_ && !finished_; }
  bool failed() const { return failed_; }
  void add(std::string_view data, const Emit& emit);
  // Ends the data; nothing may be added after it.
  void finish(const Emit& emit);

  std::uint32_t crc() const { return crc_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t compressedSize() const { return compressedSize_; }

 private:
  struct InFlight {
    std::unique_ptr<DeflateBlock> block;
    std::future<void> done;
  };
  // Hands `block` over to be deflated, and emits what is done.
  void submit(std::unique_ptr<DeflateBlock> block, const Emit& emit);
  void emitFront(const Emit& emit);
  // A deflate stream for a block, and back when the block is done: at most
  // one a thread is ever made.
  std::unique_ptr<DeflateStream> takeStream();
  void giveStream(std::unique_ptr<DeflateStream> stream);

  TaskPool* pool_;
  std::unique_ptr<DeflateBlock> filling_;             // the block that takes the data next
  std::deque<InFlight> flight_;                       // handed to the pool, in order
  std::vector<std::unique_ptr<DeflateBlock>> spare_;  // done with, kept for their buffers
  std::mutex streamsMutex_;
  std::vector<std::unique_ptr<DeflateStream>> streams_;  // guarded by streamsMutex_
  bool failed_ = false;
  bool finished_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t compressedSize_ = 0;
};

}  // namespace dorantek
