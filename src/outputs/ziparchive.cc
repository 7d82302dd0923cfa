#include "outputs/ziparchive.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/stop.h"
#include "outputs/stagedoutput.h"
#include "outputs/utf8lists.h"
#include "platform/dospath.h"

namespace dorantek {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kDataDescriptor = 0x08074B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kEndOfDirectory = 0x06054B50;
constexpr std::uint16_t kVersion = 20;        // 2.0: deflate; made on MS-DOS
constexpr std::uint16_t kFlagDescriptor = 8;  // sizes and checksum follow the data
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kInternalText = 1;        // the member is text
constexpr std::uint32_t kExternalArchive = 0x20;  // the DOS archive attribute
constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kChunk = 64 * 1024;
// The fastest level: on list text it takes a sixth of the default level's time
// for archives about a third larger (a quarter of the list instead of a fifth),
// and it keeps up with the lists as the run writes them.
constexpr int kLevel = Z_BEST_SPEED;

void put16(std::string& out, std::uint64_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}

}  // namespace

MemberDeflater::MemberDeflater() : buffer_(kChunk, '\0') {
  // Raw deflate (negative window bits): ZIP frames the data itself.
  ready_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

MemberDeflater::~MemberDeflater() {
  if (ready_) deflateEnd(&stream_);
}

void MemberDeflater::run(std::string_view data, int flush, const Emit& emit) {
  // zlib takes a non-const pointer but does not write through next_in.
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream_.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  do {
    stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    stream_.avail_out = static_cast<uInt>(buffer_.size());
    status = deflate(&stream_, flush);
    const std::size_t produced = buffer_.size() - stream_.avail_out;
    compressedSize_ += produced;
    emit(std::string_view(buffer_.data(), produced));
  } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

void MemberDeflater::add(std::string_view data, const Emit& emit) {
  if (!ready_) return;
  crc_ = static_cast<std::uint32_t>(
      crc32(crc_, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  size_ += data.size();
  run(data, Z_NO_FLUSH, emit);
}

void MemberDeflater::finish(const Emit& emit) {
  if (!ready_) return;
  run({}, Z_FINISH, emit);
  deflateEnd(&stream_);
  ready_ = false;
}

ZipWriter::ZipWriter(Output output) : output_(std::move(output)) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::emit(std::string_view bytes) {
  written_ += bytes.size();
  output_(bytes);
}

void ZipWriter::writeLocalHeader(std::string_view name, DosStamp stamp) {
  Member member;
  member.name = std::string(name);
  member.stamp = stamp;
  member.offset = written_;
  std::string header;
  put32(header, kLocalHeader);
  put16(header, kVersion);
  put16(header, kFlagDescriptor);
  put16(header, kMethodDeflate);
  put16(header, stamp & 0xFFFF);  // time
  put16(header, stamp >> 16);     // date
  put32(header, 0);               // checksum and sizes: in the data descriptor
  put32(header, 0);
  put32(header, 0);
  put16(header, member.name.size());
  put16(header, 0);  // no extra field
  header.append(member.name);
  emit(header);
  members_.push_back(std::move(member));
}

void ZipWriter::writeDescriptor(const Member& member) {
  std::string descriptor;
  put32(descriptor, kDataDescriptor);
  put32(descriptor, member.crc);
  put32(descriptor, member.compressedSize & kLimit);
  put32(descriptor, member.size & kLimit);
  emit(descriptor);
}

void ZipWriter::beginMember(std::string_view name, DosStamp stamp) {
  writeLocalHeader(name, stamp);
  deflater_ = std::make_unique<MemberDeflater>();
}

bool ZipWriter::addData(std::string_view data) {
  if (!deflater_ || !deflater_->ready()) return false;
  deflater_->add(data, [this](std::string_view bytes) { emit(bytes); });
  return written_ < kLimit && deflater_->size() < kLimit;
}

bool ZipWriter::endMember() {
  if (!deflater_ || !deflater_->ready()) return false;
  deflater_->finish([this](std::string_view bytes) { emit(bytes); });
  Member& member = members_.back();
  member.crc = deflater_->crc();
  member.size = deflater_->size();
  member.compressedSize = deflater_->compressedSize();
  deflater_.reset();
  const bool fits = written_ < kLimit;
  writeDescriptor(member);
  return fits && member.size < kLimit && member.compressedSize < kLimit;
}

bool ZipWriter::addDeflatedMember(std::string_view name, DosStamp stamp,
                                  const MemberDeflater& deflated,
                                  const std::function<void(const Output&)>& copy) {
  writeLocalHeader(name, stamp);
  copy([this](std::string_view bytes) { emit(bytes); });
  Member& member = members_.back();
  member.crc = deflated.crc();
  member.size = deflated.size();
  member.compressedSize = deflated.compressedSize();
  const bool fits = written_ < kLimit;
  writeDescriptor(member);
  return fits && member.size < kLimit && member.compressedSize < kLimit;
}

bool ZipWriter::finish() {
  const std::uint64_t directoryStart = written_;
  std::string directory;
  for (const Member& member : members_) {
    put32(directory, kCentralHeader);
    put16(directory, kVersion);  // made by: MS-DOS, 2.0
    put16(directory, kVersion);  // needed to extract
    put16(directory, kFlagDescriptor);
    put16(directory, kMethodDeflate);
    put16(directory, member.stamp & 0xFFFF);
    put16(directory, member.stamp >> 16);
    put32(directory, member.crc);
    put32(directory, member.compressedSize & kLimit);
    put32(directory, member.size & kLimit);
    put16(directory, member.name.size());
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, kInternalText);
    put32(directory, kExternalArchive);
    put32(directory, member.offset & kLimit);
    directory.append(member.name);
  }
  emit(directory);
  std::string end;
  put32(end, kEndOfDirectory);
  put16(end, 0);  // this disk
  put16(end, 0);  // the disk where the directory starts
  put16(end, members_.size());
  put16(end, members_.size());
  put32(end, directory.size());
  put32(end, directoryStart & kLimit);
  put16(end, 0);  // no comment
  emit(end);
  return written_ < kLimit;
}

std::string zipPathOf(std::string_view dosPath) {
  const std::string_view name = listFileName(dosPath);
  const std::size_t dot = name.rfind('.');
  std::string out(dosPath.substr(0, dosPath.size() - name.size()));
  out.append(dot == std::string_view::npos ? name : name.substr(0, dot));
  out.append(".ZIP");
  return out;
}

namespace {

// The lists in the order they are written, each once.
std::vector<std::string> distinctLists(const ListConfig& config) {
  std::vector<std::string> lists;
  for (const std::string* path : {&config.allFilesPath, &config.newFilesPath, &config.summaryPath,
                                  &config.directoryListPath}) {
    if (path == &config.newFilesPath && !config.newFilesOn) continue;
    bool seen = false;
    for (const std::string& other : lists) seen = seen || foldCase(other) == foldCase(*path);
    if (!seen) lists.push_back(*path);
  }
  return lists;
}

}  // namespace

std::vector<std::string> zipArchivePaths(const ListConfig& config) {
  std::vector<std::string> archives;
  for (const std::string& list : distinctLists(config)) {
    const std::string archive = zipPathOf(list);
    if (foldCase(list) == foldCase(archive)) continue;
    bool seen = false;
    for (const std::string& other : archives) seen = seen || foldCase(other) == foldCase(archive);
    if (!seen) archives.push_back(archive);
  }
  return archives;
}

// One list deflated as the run writes it. The data goes to the deflater in whole
// chunks, as when the finished list is read back, so that the deflated bytes are
// the same either way.
struct ZipArchives::Stream {
  std::unique_ptr<ScratchFile> scratch;  // the deflated data
  MemberDeflater deflater;
  std::string pending;  // less than a chunk, not yet deflated
  bool failed = false;  // the list is read back from disk instead
  bool finished = false;

  void deflateChunk(std::string_view chunk) {
    deflater.add(chunk, [this](std::string_view bytes) { keep(bytes); });
  }
  void keep(std::string_view bytes) {
    if (!failed && scratch->write(bytes.data(), bytes.size()) != kNoError) failed = true;
  }
  void add(std::string_view bytes) {
    if (!pending.empty()) {
      const std::size_t take = std::min(kChunk - pending.size(), bytes.size());
      pending.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (pending.size() < kChunk) return;
      deflateChunk(pending);
      pending.clear();
    }
    for (; bytes.size() >= kChunk; bytes.remove_prefix(kChunk))
      deflateChunk(bytes.substr(0, kChunk));
    pending.assign(bytes);
  }
  void finish() {
    if (!pending.empty()) deflateChunk(pending);
    pending.clear();
    deflater.finish([this](std::string_view bytes) { keep(bytes); });
    finished = true;
  }
};

ZipArchives::ZipArchives(Platform& platform) : platform_(platform) {}

ZipArchives::~ZipArchives() = default;

void ZipArchives::runBegins(const RunStart& start) { config_ = start.config; }

ZipArchives::Stream* ZipArchives::streamOf(ClassicList list) {
  auto& stream = streams_[static_cast<std::size_t>(list)];
  if (!stream) {
    stream = std::make_unique<Stream>();
    stream->scratch = platform_.fileSystem.createScratch();
    stream->failed = !stream->scratch || !stream->deflater.ready();
  }
  return stream->failed ? nullptr : stream.get();
}

void ZipArchives::listWritten(ClassicList list, std::string_view bytes) {
  if (Stream* stream = streamOf(list)) stream->add(bytes);
}

void ZipArchives::runEnds(const RunEnd& /*end*/) {
  const ListConfig& config = *config_;
  FileSystem& fileSystem = platform_.fileSystem;

  // The lists in the order they are written, each once.
  std::vector<std::string> lists;
  std::vector<Stream*> streams;
  const std::pair<const std::string*, ClassicList> written[] = {
      {&config.allFilesPath, ClassicList::kAllFiles},
      {&config.newFilesPath, ClassicList::kNewFiles},
      {&config.summaryPath, ClassicList::kSummary},
      {&config.directoryListPath, ClassicList::kDirectoryList}};
  for (const auto& [path, which] : written) {
    if (which == ClassicList::kNewFiles && !config.newFilesOn) continue;
    bool seen = false;
    for (const std::string& other : lists) seen = seen || foldCase(other) == foldCase(*path);
    if (seen) continue;
    lists.push_back(*path);
    Stream* stream = streams_[static_cast<std::size_t>(which)].get();
    if (stream != nullptr && !stream->failed) stream->finish();
    streams.push_back(stream != nullptr && !stream->failed ? stream : nullptr);
  }

  std::vector<bool> done(lists.size(), false);
  for (std::size_t first = 0; first < lists.size(); ++first) {
    if (done[first]) continue;
    const std::string archivePath = zipPathOf(lists[first]);
    const std::string archiveKey = foldCase(archivePath);

    std::unique_ptr<StagedOutput> archive;
    std::unique_ptr<ZipWriter> zip;
    for (std::size_t i = first; i < lists.size(); ++i) {
      if (done[i] || foldCase(zipPathOf(lists[i])) != archiveKey) continue;
      done[i] = true;
      const std::string& list = lists[i];
      if (foldCase(list) == archiveKey) {
        consoleWrite(platform_.console, "Not zipped: " + list + " is named as its own archive.\n");
        continue;
      }
      const auto found = fileSystem.newFinder()->findFirst(list);
      int error = kNoError;
      auto file = found ? fileSystem.openRead(list, ReadKind::kText, error) : nullptr;
      if (!file) {
        consoleWrite(platform_.console, "Not zipped: " + list + " is not an ordinary file.\n");
        continue;
      }
      if (!archive) {
        archive = std::make_unique<StagedOutput>(fileSystem, archivePath, PathKind::kDos);
        zip = std::make_unique<ZipWriter>(
            [out = archive.get()](std::string_view bytes) { out->write(bytes); });
      }
      const Stream* stream = streams[i];
      if (stream != nullptr && stream->deflater.size() == found->size) {
        // The file holds what the run wrote: its deflated form is ready.
        const bool fits = zip->addDeflatedMember(
            listFileName(list), found->stamp, stream->deflater, [&](const ZipWriter::Output& out) {
              std::string chunk(kChunk, '\0');
              for (std::uint64_t at = 0; at < stream->deflater.compressedSize();) {
                const std::ptrdiff_t got =
                    stream->scratch->readAt(at, chunk.data(), chunk.size(), error);
                if (got < 0) ioFailureStop(error, "read " + list);
                if (got == 0) ioFailureStop(kReadError, "read " + list);
                out(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
                at += static_cast<std::uint64_t>(got);
              }
            });
        if (!fits) ioFailureStop(kWriteError, "write " + archivePath);
        continue;
      }
      zip->beginMember(listFileName(list), found->stamp);
      std::string chunk(kChunk, '\0');
      for (;;) {
        const std::ptrdiff_t got = file->read(chunk.data(), chunk.size(), error);
        if (got < 0) ioFailureStop(error, "read " + list);
        if (got == 0) break;
        if (!zip->addData(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
          ioFailureStop(kWriteError, "write " + archivePath);
        }
      }
      if (!zip->endMember()) ioFailureStop(kWriteError, "write " + archivePath);
    }
    if (!archive) continue;
    if (!zip->finish()) ioFailureStop(kWriteError, "write " + archivePath);
    archive->commit();
  }
}

}  // namespace dorantek
