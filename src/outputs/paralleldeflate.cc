#include "outputs/paralleldeflate.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include <zlib.h>

namespace dorantek {

namespace {

constexpr std::size_t kWindow = 32 * 1024;  // what deflate looks back on
static_assert(MemberDeflater::kBlockSize >= kWindow);
// The fastest level: on list text it takes a sixth of the default level's time
// for archives about a third larger (a quarter of the list instead of a fifth).
// Level 3 would give archives a seventh smaller for a third more work, which
// the run with every output on, short of CPUs already, pays for in time.
constexpr int kLevel = Z_BEST_SPEED;

}  // namespace

int archiveDeflateLevel() { return kLevel; }

// One block of a member: its data and the data before it, and once deflated
// its bytes. While in flight it belongs to the task that deflates it.
struct DeflateBlock {
  std::string dictionary;  // the (at most) 32 KiB of data before the block
  std::string data;
  bool last = false;
  std::string deflated;
  std::uint32_t crc = 0;
  bool zlibFailed = false;
};

// A deflate stream at the archives' level, reset for every block.
struct DeflateStream {
  z_stream stream{};
  bool ready = false;
  DeflateStream() { init(); }
  ~DeflateStream() {
    if (ready) deflateEnd(&stream);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  void init() {
    // Raw deflate (negative window bits): ZIP frames the data itself.
    ready = deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
};

namespace {

// Deflates `block` with `deflater`: primed with its dictionary, ended on a byte
// boundary (an empty stored block), or as the end of the stream when it is the
// last. A zlib failure is left in the block; no memory throws.
void deflateBlock(DeflateStream& deflater, DeflateBlock& block) {
  block.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(block.data.data()),
                                               static_cast<uInt>(block.data.size())));
  if (!deflater.ready) deflater.init();
  z_stream& stream = deflater.stream;
  if (!deflater.ready || deflateReset(&stream) != Z_OK ||
      (!block.dictionary.empty() &&
       deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(block.dictionary.data()),
                            static_cast<uInt>(block.dictionary.size())) != Z_OK)) {
    block.zlibFailed = true;
    return;
  }
  // zlib takes a non-const pointer but does not write through next_in.
  stream.next_in = reinterpret_cast<Bytef*>(block.data.data());
  stream.avail_in = static_cast<uInt>(block.data.size());
  // Room for the block as it is bound to deflate, and its end.
  block.deflated.resize(deflateBound(&stream, static_cast<uLong>(block.data.size())) + 16);
  const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
  std::size_t produced = 0;
  for (;;) {
    if (produced == block.deflated.size()) block.deflated.resize(2 * block.deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.deflated.data() + produced);
    stream.avail_out = static_cast<uInt>(block.deflated.size() - produced);
    const int status = deflate(&stream, flush);
    produced = block.deflated.size() - stream.avail_out;
    if (status == Z_STREAM_ERROR) {
      block.zlibFailed = true;
      return;
    }
    if (block.last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0) {
      break;
    }
  }
  block.deflated.resize(produced);
}

}  // namespace

MemberDeflater::MemberDeflater(TaskPool* pool)
    : pool_(pool != nullptr && pool->threads() > 0 ? pool : nullptr),
      filling_(std::make_unique<DeflateBlock>()) {}

MemberDeflater::~MemberDeflater() {
  for (InFlight& flight : flight_) {
    if (flight.done.valid()) flight.done.wait();
  }
}

std::unique_ptr<DeflateStream> MemberDeflater::takeStream() {
  {
    const std::lock_guard<std::mutex> lock(streamsMutex_);
    if (!streams_.empty()) {
      std::unique_ptr<DeflateStream> stream = std::move(streams_.back());
      streams_.pop_back();
      return stream;
    }
  }
  return std::make_unique<DeflateStream>();
}

void MemberDeflater::giveStream(std::unique_ptr<DeflateStream> stream) {
  const std::lock_guard<std::mutex> lock(streamsMutex_);
  streams_.push_back(std::move(stream));
}

void MemberDeflater::add(std::string_view data, const Emit& emit) {
  if (!ready()) return;
  size_ += data.size();
  while (!data.empty()) {
    if (filling_->data.size() == kBlockSize) {
      // More data: the full block is not the last.
      std::unique_ptr<DeflateBlock> next;
      if (spare_.empty()) {
        next = std::make_unique<DeflateBlock>();
      } else {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
      next->dictionary.assign(std::string_view(filling_->data).substr(kBlockSize - kWindow));
      next->data.clear();
      next->last = false;
      std::swap(filling_, next);
      submit(std::move(next), emit);
      if (!ready()) return;
    }
    const std::size_t take = std::min(kBlockSize - filling_->data.size(), data.size());
    filling_->data.append(data.substr(0, take));
    data.remove_prefix(take);
  }
}

void MemberDeflater::finish(const Emit& emit) {
  if (!ready()) return;
  finished_ = true;
  filling_->last = true;
  submit(std::move(filling_), emit);
  while (!failed_ && !flight_.empty()) emitFront(emit);
}

void MemberDeflater::submit(std::unique_ptr<DeflateBlock> block, const Emit& emit) {
  block->deflated.clear();
  block->zlibFailed = false;
  DeflateBlock& deflating = *block;
  const auto task = [this, &deflating] {
    std::unique_ptr<DeflateStream> stream = takeStream();
    deflateBlock(*stream, deflating);
    giveStream(std::move(stream));
  };
  if (pool_ == nullptr) {
    try {
      task();
    } catch (...) {
      failed_ = true;
      throw;
    }
    flight_.push_back({std::move(block), {}});
    emitFront(emit);
    return;
  }
  flight_.push_back({std::move(block), pool_->add(task)});
  // Every block done at the front goes out; the rest wait, two a thread at most.
  const std::size_t most = 2 * static_cast<std::size_t>(pool_->threads());
  while (!failed_ && !flight_.empty()) {
    std::future<void>& front = flight_.front().done;
    if (flight_.size() <= most &&
        front.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      break;
    }
    emitFront(emit);
  }
}

void MemberDeflater::emitFront(const Emit& emit) {
  InFlight flight = std::move(flight_.front());
  flight_.pop_front();
  // What the task threw (no memory) comes out here.
  if (flight.done.valid()) {
    try {
      flight.done.get();
    } catch (...) {
      failed_ = true;
      throw;
    }
  }
  std::unique_ptr<DeflateBlock> block = std::move(flight.block);
  if (block->zlibFailed) {
    failed_ = true;
    return;
  }
  emit(block->deflated);
  crc_ = static_cast<std::uint32_t>(
      crc32_combine(crc_, block->crc, static_cast<z_off_t>(block->data.size())));
  compressedSize_ += block->deflated.size();
  spare_.push_back(std::move(block));
}

}  // namespace dorantek
