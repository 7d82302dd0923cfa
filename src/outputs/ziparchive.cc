#include "outputs/ziparchive.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/stop.h"
#include "outputs/utf8lists.h"
#include "platform/dospath.h"
#include "run/interrupts.h"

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
// The largest value of a 32-bit field, used both as a mask and as a bound. Sizes must stay below
// it, since the ZIP format reserves 0xFFFFFFFF itself to point to ZIP64 fields, which are not
// written here.
constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kChunk = 64 * 1024;

// ZIP fields are little-endian whatever the host's order: 0x1234 is written as 34 12.
void put16(std::string& out, std::uint64_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}

}  // namespace

ZipWriter::ZipWriter(Output output, TaskPool* pool) : output_(std::move(output)), pool_(pool) {}

ZipWriter::~ZipWriter() = default;

// Everything appended to the archive must go through here, because written_ supplies the offsets
// of the members and of the central directory.
void ZipWriter::emit(std::string_view bytes) {
  written_ += bytes.size();
  output_(bytes);
}

// Records the member's offset before the header is emitted, while written_ still points at its
// first byte. The member is added to members_ with its sizes and checksum at zero; the caller
// fills them in once the data is complete.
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

// The masks only cut the values to the width of the field. A size that does not fit is reported by
// the false result of the calling method.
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
  deflater_ = std::make_unique<MemberDeflater>(pool_);
}

// False means that no member is open, that the deflater is not ready or has failed, or that a size
// has reached the 32-bit limit. Bytes may already have been emitted by then, so the archive cannot
// be continued as if the call had not happened.
bool ZipWriter::addData(std::string_view data) {
  if (!deflater_ || !deflater_->ready()) return false;
  deflater_->add(data, [this](std::string_view bytes) { emit(bytes); });
  return !deflater_->failed() && written_ < kLimit && deflater_->size() < kLimit;
}

// Finishing the deflater may still emit data, so the totals are taken after it and before the
// deflater is released. The descriptor must follow the last data byte directly.
bool ZipWriter::endMember() {
  if (!deflater_ || !deflater_->ready()) return false;
  deflater_->finish([this](std::string_view bytes) { emit(bytes); });
  if (deflater_->failed()) return false;
  Member& member = members_.back();
  member.crc = deflater_->crc();
  member.size = deflater_->size();
  member.compressedSize = deflater_->compressedSize();
  deflater_.reset();
  const bool fits = written_ < kLimit;
  writeDescriptor(member);
  return fits && member.size < kLimit && member.compressedSize < kLimit;
}

// Adds a member that was deflated elsewhere. `copy` must pass on exactly the bytes that `deflated`
// counted, since the checksum and sizes recorded here come from that object and not from the bytes
// copied.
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

// The uncompressed size of the open member, or of the last one ended, so the answer stays
// available after endMember has released the deflater.
std::uint64_t ZipWriter::memberSize() const {
  if (deflater_) return deflater_->size();
  return members_.empty() ? 0 : members_.back().size;
}

// Changes the date of the latest member after its header has gone out. It needs at least one
// member and must come before finish, which copies the stamp into the central directory. The stamp
// is updated only once the write has succeeded, so that header and directory agree.
bool ZipWriter::restampMember(DosStamp stamp,
                              const std::function<bool(std::uint64_t, std::string_view)>& writeAt) {
  Member& member = members_.back();
  std::string field;
  put16(field, stamp & 0xFFFF);           // time
  put16(field, stamp >> 16);              // date
  // Four bytes of signature and two each for version, flags and method come before the time: 4 + 2
  // + 2 + 2 = 10. The date follows at 12.
  constexpr std::uint64_t kStampAt = 10;  // in the local header
  if (!writeAt(member.offset + kStampAt, field)) return false;
  member.stamp = stamp;
  return true;
}

// Writes one directory entry for each member, then the end record that tells readers where the
// directory starts. No member may be open or added afterwards. The result is false when the
// archive as a whole has reached the 32-bit limit.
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

// Looks for the dot in the file name alone, so one in a directory name does no harm:
// C:\BBS.1\FILES.LST gives C:\BBS.1\FILES.ZIP, and C:\BBS.1\FILES gives the same.
std::string zipPathOf(std::string_view dosPath) {
  const std::string_view name = listFileName(dosPath);
  const std::size_t dot = name.rfind('.');
  std::string out(dosPath.substr(0, dosPath.size() - name.size()));
  out.append(dot == std::string_view::npos ? name : name.substr(0, dot));
  out.append(".ZIP");
  return out;
}

// One list deflated as the run writes it: the first list of an archive straight
// into the archive, the lists after it into a scratch file each.
struct ZipArchives::Stream {
  OutputFile* archive = nullptr;         // begun with this list
  std::unique_ptr<ZipWriter> zip;        // writing into `archive`
  std::unique_ptr<ScratchFile> scratch;  // or: the deflated data, for another list's archive
  std::unique_ptr<MemberDeflater> deflater;
  bool failed = false;  // the list is read back from disk instead

  // After one failed write the scratch data has a gap, so later pieces are dropped and the list
  // counts as failed.
  void keep(std::string_view bytes) {
    if (!failed && scratch->write(bytes.data(), bytes.size()) != kNoError) failed = true;
  }
  void add(std::string_view bytes) {
    if (failed) return;
    if (zip) {
      failed = !zip->addData(bytes);
      return;
    }
    deflater->add(bytes, [this](std::string_view deflated) { keep(deflated); });
    failed = failed || deflater->failed();
  }
  // Ends the data; for the archive's own list, the member with it.
  void finish() {
    if (failed) return;
    if (zip) {
      failed = !zip->endMember();
      return;
    }
    deflater->finish([this](std::string_view deflated) { keep(deflated); });
    failed = failed || deflater->failed();
  }
  // The size before compression, which runEnds compares with the size of the list's file.
  std::uint64_t size() const { return zip ? zip->memberSize() : deflater->size(); }
};

namespace {

// The lists of `config` in the order they are written, each once, with the
// ClassicList each is.
std::vector<std::pair<std::string, ClassicList>> writtenLists(const ListConfig& config) {
  std::vector<std::pair<std::string, ClassicList>> lists;
  for (const auto& [which, path] : config.lists()) {
    bool seen = false;
    // Paths differing only in case count as the same file, and the first one keeps its
    // ClassicList.
    for (const auto& other : lists) seen = seen || foldCase(other.first) == foldCase(path);
    if (!seen) lists.emplace_back(std::string(path), which);
  }
  return lists;
}

// Of the lists of `config`, those that begin an archive: the first list of each
// archive name, other than one named as that archive.
std::vector<std::pair<std::string, ClassicList>> archiveFirstLists(const ListConfig& config) {
  std::vector<std::pair<std::string, ClassicList>> firsts;
  std::vector<std::string> archives;
  for (auto& [list, which] : writtenLists(config)) {
    const std::string archive = foldCase(zipPathOf(list));
    // A list called FILES.ZIP would have to be packed into itself, so it begins no archive.
    if (archive == foldCase(list)) continue;
    // FILES.BBS and FILES.LST both lead to FILES.ZIP; only the earlier one begins it, and the
    // other joins it in runEnds.
    if (std::find(archives.begin(), archives.end(), archive) != archives.end()) continue;
    archives.push_back(archive);
    firsts.emplace_back(std::move(list), which);
  }
  return firsts;
}

}  // namespace

std::vector<std::string> zipArchivePaths(const ListConfig& config) {
  std::vector<std::string> archives;
  for (const auto& first : archiveFirstLists(config)) archives.push_back(zipPathOf(first.first));
  return archives;
}

ZipArchives::ZipArchives(Platform& platform, const ListConfig& config, Publication& publication,
                         const std::array<std::optional<PlannedId>, 4>& lists,
                         std::vector<PlannedId> archives)
    : platform_(platform),
      config_(config),
      publication_(publication),
      lists_(lists),
      archives_(std::move(archives)) {
  for (auto& [list, which] : archiveFirstLists(config_)) {
    archiveLists_[static_cast<std::size_t>(which)] = std::move(list);
  }
}

ZipArchives::~ZipArchives() = default;

PlannedId ZipArchives::archiveOf(const std::string& path) const {
  const std::string archive = foldCase(zipPathOf(path));
  const std::vector<std::string> paths = zipArchivePaths(config_);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (foldCase(paths[i]) == archive) return archives_.at(i);
  }
  // Only a list named as its own archive has none, and it is not zipped.
  ioFailureStop(kAccessDenied, "create " + zipPathOf(path));
}

ZipArchives::Stream* ZipArchives::streamOf(ClassicList list) {
  const auto index = static_cast<std::size_t>(list);
  auto& stream = streams_[index];
  if (!stream) {
    stream = std::make_unique<Stream>();
    const std::string& path = archiveLists_[index];
    // A list that is no ordinary file (a device) gets no archive begun for it,
    // nor does an archive that cannot be written at an offset (its member's
    // date is known only at the end).
    if (!path.empty() && publication_.readBack(*lists_[index]) &&
        publication_.takesWritesAt(archiveOf(path))) {
      stream->archive = &publication_.open(archiveOf(path));
      stream->zip = std::make_unique<ZipWriter>(
          [out = stream->archive](std::string_view bytes) { out->write(bytes); },
          platform_.helpers);
      // Its date is known once the list is complete.
      stream->zip->beginMember(listFileName(path), 0);
    } else {
      stream->deflater = std::make_unique<MemberDeflater>(platform_.helpers);
      stream->scratch = platform_.fileSystem.createScratch();
      stream->failed = !stream->scratch;
    }
  }
  return stream->failed ? nullptr : stream.get();
}

void ZipArchives::listWritten(ClassicList list, std::string_view bytes) {
  if (Stream* stream = streamOf(list)) stream->add(bytes);
}

void ZipArchives::runEnds(const RunEnd& /*end*/) {
  FileSystem& fileSystem = platform_.fileSystem;

  const auto written = writtenLists(config_);
  std::vector<std::string> lists;
  std::vector<ClassicList> kinds;
  std::vector<Stream*> streams;
  for (const auto& [path, which] : written) {
    lists.push_back(path);
    kinds.push_back(which);
    Stream* stream = streams_[static_cast<std::size_t>(which)].get();
    if (stream != nullptr) stream->finish();
    streams.push_back(stream);
  }

  std::vector<bool> done(lists.size(), false);
  for (std::size_t first = 0; first < lists.size(); ++first) {
    if (done[first]) continue;
    const std::string archivePath = zipPathOf(lists[first]);
    const std::string archiveKey = foldCase(archivePath);

    OutputFile* archive = nullptr;
    std::unique_ptr<ZipWriter> zip;
    for (std::size_t i = first; i < lists.size(); ++i) {
      if (done[i] || foldCase(zipPathOf(lists[i])) != archiveKey) continue;
      done[i] = true;
      const std::string& list = lists[i];
      if (foldCase(list) == archiveKey) {
        consoleWarn(platform_.console, "not zipped: " + list + " is named as its own archive.");
        continue;
      }
      Stream* stream = streams[i];
      // The list as it lies on disk, under its temporary name until published.
      const auto lying = publication_.readBack(*lists_[static_cast<std::size_t>(kinds[i])]);
      const auto found = lying ? fileSystem.identify(*lying) : std::nullopt;
      int error = kNoError;
      auto file =
          found && found->isRegular ? fileSystem.openRead(*lying, ReadKind::kText, error) : nullptr;
      const bool asWritten =
          file && stream != nullptr && !stream->failed && stream->size() == found->size;
      if (stream != nullptr && stream->archive) {
        // The archive begun with this list: kept when the file holds what the
        // run wrote and the member takes the list's date; otherwise made again.
        if (asWritten &&
            stream->zip->restampMember(found->stamp, [&](std::uint64_t at, std::string_view bytes) {
              return stream->archive->writeAt(at, bytes);
            })) {
          archive = stream->archive;
          zip = std::move(stream->zip);
          continue;
        }
        // Closed, to be made anew.
        stream->zip.reset();
        stream->archive->close();
        stream->archive = nullptr;
      }
      if (!file) {
        consoleWarn(platform_.console, "not zipped: " + list + " is not an ordinary file.");
        continue;
      }
      if (archive == nullptr) {
        // Made anew, when one was begun with the list.
        archive = &publication_.open(archiveOf(list));
        zip = std::make_unique<ZipWriter>(
            [out = archive](std::string_view bytes) { out->write(bytes); }, platform_.helpers);
      }
      if (asWritten && stream->scratch) {
        // The run deflated it into its scratch file as it went.
        const bool fits = zip->addDeflatedMember(
            listFileName(list), found->stamp, *stream->deflater, [&](const ZipWriter::Output& out) {
              std::string chunk(kChunk, '\0');
              for (std::uint64_t at = 0; at < stream->deflater->compressedSize();) {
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
    if (archive == nullptr) continue;
    if (!zip->finish()) ioFailureStop(kWriteError, "write " + archivePath);
    archive->close();
  }
}

}  // namespace dorantek
