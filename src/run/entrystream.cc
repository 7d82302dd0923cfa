// The entry stream in three parts: a reader that cuts the marked areas into
// numbered chunks (an area's beginning, runs of its records, a failure met on the
// way, its end), look-up workers that fill in what each record's file is on disk,
// and the writer (the calling thread) that hands the chunks on strictly by number.
//
// With one job the writer reads and looks up each record itself, just before it
// hands it on. With more, one reader thread and the workers run ahead of the
// writer by a window of chunks (the pigz pattern: a bounded ring of numbered
// jobs, one mutex and its condition variables). Only the writer prints, writes
// and stops the run: a failure the reader or a worker meets travels in its chunk
// and is raised when the writer reaches it, so that every stop falls where it
// falls with one job.
#include "run/entrystream.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "bbsdata/filerecord.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "run/interrupts.h"

namespace dorantek {

namespace {

// A piece of the stream, handed on in this order: the beginning of an area,
// some of its records, a failure met before the next one, the area's end.
struct Chunk {
  std::optional<AreaInfo> opening;  // an area begins here
  bool listed = false;              // with `opening`: false for an area left out
  std::string areaPath;             // of the area the records belong to
  std::vector<Entry> entries;       // the first `count` are the records, looked up
  std::size_t count = 0;
  std::exception_ptr failure;  // raised after the records; nothing follows it
  bool closes = false;         // the area ends after the records
  // The area's look-ups; workers take peers of it.
  std::shared_ptr<FileFinder> finder;

  void reset() {
    opening.reset();
    listed = false;
    count = 0;
    failure = nullptr;
    closes = false;
    finder.reset();
  }
};

// Cuts the marked areas into chunks of at most `chunkRecords` records. A chunk
// that begins an area ends there when `openingAlone` (so that the area's list
// is opened only once its beginning has been handed on, as with one job).
class ChunkReader {
 public:
  ChunkReader(FileSystem& fileSystem, AreaDatabase& database, const AreaSet& areas,
              const StreamSettings& settings, std::size_t chunkRecords, bool openingAlone)
      : fileSystem_(fileSystem),
        database_(database),
        areas_(areas),
        settings_(settings),
        chunkRecords_(chunkRecords),
        openingAlone_(openingAlone) {}

  // Fills `chunk` with the next part of the stream. Returns false, leaving the
  // chunk empty, once the last area has ended or a failure has been handed out.
  bool next(Chunk& chunk) {
    chunk.reset();
    if (done_) return false;
    try {
      if (!inArea_) {
        if (!beginArea(chunk)) return false;
        if (!chunk.listed) return true;
        inArea_ = true;
        if (openingAlone_) return true;
      }
      chunk.areaPath = areaPath_;
      chunk.finder = finder_;
      if (list_ == nullptr) list_ = openAreaFileList(fileSystem_, area_);
      while (chunk.count < chunkRecords_) {
        if (list_->atEnd()) {
          chunk.closes = true;
          list_.reset();
          inArea_ = false;
          finder_.reset();
          break;
        }
        if (chunk.entries.size() == chunk.count) addEntry(chunk);
        Entry& entry = chunk.entries[chunk.count];
        list_->readFileRecord(entry.record);
        entry.area = area_;
        entry.position = ++position_;
        ++chunk.count;
      }
    } catch (...) {
      chunk.failure = std::current_exception();
      done_ = true;
      list_.reset();
      finder_.reset();
    }
    return true;
  }

 private:
  // A chunk's entries are kept for every chunk after it that takes its place, so
  // each is made once at its full size: what the ring holds then depends on its
  // length alone, not on how long the descriptions that passed through it were.
  void addEntry(Chunk& chunk) const {
    if (chunk.entries.empty()) chunk.entries.reserve(chunkRecords_);
    Entry& entry = chunk.entries.emplace_back();
    entry.record.fileName.reserve(kFileNameWidth);
    entry.record.description.reserve(kMaxDescriptionSize);
  }

  // The next marked area's beginning; false after the last one.
  bool beginArea(Chunk& chunk) {
    do {
      ++area_;
    } while (area_ <= kMaxArea && !areas_.isMarked(area_));
    if (area_ > kMaxArea) {
      done_ = true;
      return false;
    }
    chunk.opening = AreaInfo{area_, database_.readAreaRecord(area_)};
    chunk.listed = isListed(chunk.opening->record, settings_.config.securityLevel);
    if (chunk.listed) {
      areaPath_ = chunk.opening->record.areaPath;
      position_ = 0;
      finder_ = fileSystem_.newFinder();
    }
    return true;
  }

  FileSystem& fileSystem_;
  AreaDatabase& database_;
  const AreaSet& areas_;
  const StreamSettings& settings_;
  const std::size_t chunkRecords_;
  const bool openingAlone_;

  int area_ = 0;
  bool done_ = false;
  bool inArea_ = false;  // a listed area has begun and not ended
  std::unique_ptr<AreaFileList> list_;
  std::string areaPath_;
  std::uint32_t position_ = 0;
  std::shared_ptr<FileFinder> finder_;
};

// Fills in the look-ups of the chunk's records with `finder`. A failure (out of
// memory) ends the chunk at the record it met.
void lookUpChunk(Chunk& chunk, FileFinder& finder) {
  for (std::size_t i = 0; i < chunk.count; ++i) {
    Entry& entry = chunk.entries[i];
    try {
      entry.found.reset();
      if (namesFile(entry.record)) {
        entry.found = finder.findFirst(lookUpPath(chunk.areaPath, entry.record));
      }
    } catch (...) {
      chunk.count = i;
      chunk.failure = std::current_exception();
      chunk.closes = false;
      return;
    }
  }
}

// Where the writer takes its chunks from.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // The next chunk in the stream's order, valid until the next call; null at the
  // end of the stream.
  virtual Chunk* next() = 0;
  // True when a chunk's look-ups were made before the writer reached it.
  virtual bool looksAhead() const = 0;
};

// One job: each record is read and looked up when the writer asks for it.
class DirectSource final : public ChunkSource {
 public:
  DirectSource(FileSystem& fileSystem, AreaDatabase& database, const AreaSet& areas,
               const StreamSettings& settings)
      : reader_(fileSystem, database, areas, settings, 1, true) {}

  Chunk* next() override {
    if (!reader_.next(chunk_)) return nullptr;
    if (chunk_.finder) lookUpChunk(chunk_, *chunk_.finder);
    return &chunk_;
  }
  bool looksAhead() const override { return false; }

 private:
  ChunkReader reader_;
  Chunk chunk_;
};

// Several jobs: a reader thread and `jobs` look-up workers fill a ring of
// `window` chunks ahead of the writer.
class ParallelSource final : public ChunkSource {
 public:
  // Records per chunk: enough to make a chunk worth a hand-over, few enough that
  // one large area spreads over every worker.
  static constexpr std::size_t kChunkRecords = 256;

  ParallelSource(FileSystem& fileSystem, AreaDatabase& database, const AreaSet& areas,
                 const StreamSettings& settings)
      : reader_(fileSystem, database, areas, settings, kChunkRecords, false),
        slots_(windowFor(settings.jobs)) {}

  ~ParallelSource() override { stop(); }
  ParallelSource(const ParallelSource&) = delete;
  ParallelSource& operator=(const ParallelSource&) = delete;

  // Starts the threads. False when not even the reader and one worker could be
  // started; nothing has been read then.
  bool start(unsigned jobs) {
    try {
      threads_.emplace_back([this] { readChunks(); });
    } catch (const std::system_error&) {
      return false;
    }
    for (unsigned i = 0; i < jobs; ++i) {
      try {
        threads_.emplace_back([this] { lookUpChunks(); });
      } catch (const std::system_error&) {
        if (i == 0) {
          stop();
          return false;
        }
        break;  // the workers that did start do the work
      }
    }
    return true;
  }

  Chunk* next() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
      // The writer is done with the previous chunk: its slot takes a new one.
      slotOf(written_).state = SlotState::kFree;
      ++written_;
      holding_ = false;
      spaceFree_.notify_one();
    }
    Slot& slot = slotOf(written_);
    chunkReady_.wait(lock, [&] {
      return slot.state == SlotState::kLookedUp || (readEnded_ && written_ == read_);
    });
    if (slot.state != SlotState::kLookedUp) return nullptr;
    holding_ = true;
    return &slot.chunk;
  }
  bool looksAhead() const override { return true; }

 private:
  enum class SlotState { kFree, kRead, kLookedUp };
  struct Slot {
    Chunk chunk;
    SlotState state = SlotState::kFree;
  };

  static std::size_t windowFor(unsigned jobs) {
    constexpr std::size_t kLeast = 8;
    constexpr std::size_t kMost = 256;
    return std::min(std::max(std::size_t{4} * jobs, kLeast), kMost);
  }

  Slot& slotOf(std::size_t sequence) { return slots_[sequence % slots_.size()]; }

  void readChunks() {
    prepareHelperThread();
    for (;;) {
      std::size_t sequence = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        spaceFree_.wait(lock, [&] { return stopping_ || slotOf(read_).state == SlotState::kFree; });
        if (stopping_) break;
        sequence = read_;
      }
      // The slot is the reader's alone until it is marked read.
      Chunk& chunk = slotOf(sequence).chunk;
      const bool more = reader_.next(chunk);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!more) break;
      slotOf(sequence).state = SlotState::kRead;
      ++read_;
      workWaiting_.notify_one();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    readEnded_ = true;
    workWaiting_.notify_all();
    chunkReady_.notify_one();
  }

  void lookUpChunks() {
    prepareHelperThread();
    for (;;) {
      std::size_t sequence = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workWaiting_.wait(lock, [&] { return stopping_ || claimed_ < read_ || readEnded_; });
        if (stopping_ || claimed_ == read_) break;
        sequence = claimed_++;
      }
      // The slot is this worker's alone until it is marked looked up.
      Chunk& chunk = slotOf(sequence).chunk;
      if (chunk.finder) {
        try {
          const std::unique_ptr<FileFinder> finder = chunk.finder->newPeer();
          lookUpChunk(chunk, *finder);
        } catch (...) {
          chunk.count = 0;
          chunk.failure = std::current_exception();
          chunk.closes = false;
        }
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      slotOf(sequence).state = SlotState::kLookedUp;
      if (sequence == written_) chunkReady_.notify_one();
    }
  }

  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    spaceFree_.notify_all();
    workWaiting_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

  ChunkReader reader_;  // the reader thread's alone
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable spaceFree_;    // the reader waits for the slot it fills next
  std::condition_variable workWaiting_;  // workers wait for a chunk to look up
  std::condition_variable chunkReady_;   // the writer waits for the chunk it hands on next
  // Guarded by mutex_: chunks numbered below read_ have been read, below
  // claimed_ taken by a worker, below written_ handed on by the writer.
  std::size_t read_ = 0;
  std::size_t claimed_ = 0;
  std::size_t written_ = 0;
  bool holding_ = false;    // the writer has chunk written_ in hand
  bool readEnded_ = false;  // no chunk follows read_ - 1
  bool stopping_ = false;
};

// Hands the stream on to `sink`, showing each listed area on the console.
// Returns the run's totals.
ListTotals writeStream(ChunkSource& source, Console& console, const StreamSettings& settings,
                       RunSink& sink) {
  ListTotals totals;
  AreaInfo area;
  EntryState state;
  AreaTally tally;
  while (Chunk* chunk = source.next()) {
    if (chunk->opening) {
      if (!chunk->listed) {
        sink.areaLeftOut(chunk->opening->number, chunk->opening->record);
        continue;
      }
      area = std::move(*chunk->opening);
      consoleWrite(console,
                   areaProgressText(area.number, area.record.areaName, console.isTerminal()));
      sink.areaBegins(area);
      ++totals.areasListed;
      state = EntryState{};
      tally = AreaTally{};
    }
    for (std::size_t i = 0; i < chunk->count; ++i) {
      // A termination or hang-up ends the run between two records.
      checkTermination(console);
      Entry& entry = chunk->entries[i];
      // A file the run itself is writing (a list kept among the area's files) is
      // looked at as it stands at this point of the lists.
      if (source.looksAhead() && entry.found && entry.found->beingWritten) {
        entry.found = chunk->finder->findFirst(lookUpPath(chunk->areaPath, entry.record));
      }
      classifyEntry(entry, state, settings.referenceStamp, settings.config.newDays);
      countEntry(entry, tally);
      if (entry.kind == EntryKind::kLost) ++totals.lostFiles;
      sink.entry(entry);
    }
    if (chunk->failure) {
      checkTermination(console);
      std::rethrow_exception(chunk->failure);
    }
    if (chunk->closes) {
      sink.areaEnds(area, tally);
      totals.totalFiles = addSaturating(totals.totalFiles, tally.fileCount);
      totals.totalKB = addSaturating(totals.totalKB, tally.kbTotal);
      totals.newFiles = addSaturating(totals.newFiles, tally.newCount);
    }
  }
  return totals;
}

}  // namespace

std::string areaProgressText(int n, std::string_view name, bool terminal) {
  // Column 11 is the first one after the "Filearea: " label. The previous display
  // is erased to the end of the row, not overwritten with blanks, which would wrap
  // on a terminal narrower than 70 columns and move the line down for every area.
  constexpr std::string_view kClearAfterLabel = "\x1b[11G\x1b[K";
  std::string out;
  if (terminal) out.append(kClearAfterLabel);
  out.append(formatDecimal(n, 0)).append(" - ");
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  // Elsewhere each display is a line of its own, ended at once: whatever comes
  // next (a "^C", a stop's message) starts a line of its own.
  if (!terminal) out.push_back('\n');
  return out;
}

ListTotals streamAreas(Platform& platform, AreaDatabase& database, const AreaSet& areas,
                       const StreamSettings& settings, RunSink& sink) {
  Console& console = platform.console;
  // On a terminal the displays follow the label on its line, which the run
  // ends; elsewhere the label is a line of its own.
  const bool terminal = console.isTerminal();
  consoleWrite(console, terminal ? "Filearea: " : "Filearea: \n");
  ListTotals totals;
  try {
    std::unique_ptr<ParallelSource> parallel;
    if (settings.jobs > 1) {
      parallel = std::make_unique<ParallelSource>(platform.fileSystem, database, areas, settings);
      if (!parallel->start(settings.jobs)) parallel.reset();  // no threads: one job
    }
    if (parallel) {
      totals = writeStream(*parallel, console, settings, sink);
    } else {
      DirectSource direct(platform.fileSystem, database, areas, settings);
      totals = writeStream(direct, console, settings, sink);
    }
  } catch (const Stop& stop) {
    // End the progress line, so that the stop's message does not run on from the
    // area's name; a break has ended it already.
    if (terminal && stop.kind != StopKind::kBreak) console.write("\n");
    throw;
  } catch (const std::bad_alloc&) {
    if (terminal) console.write("\n");
    throw;
  }
  // Written elsewhere too, as nothing: a break or termination that came during
  // the last area is still taken here, before anything is published.
  consoleWrite(console, terminal ? "\n" : "");
  return totals;
}

}  // namespace dorantek
