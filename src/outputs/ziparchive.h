// ZIP archives of the classic lists, for file-request handlers to serve: beside
// each list an archive named after it with the extension .ZIP (ALLFILES.TXT ->
// ALLFILES.ZIP), holding the list as its one member under the list's name and
// date, deflated.
//
// Each list is deflated while the run writes it, from the pieces its file takes,
// into a scratch file; the archives are made once the lists are complete, with
// each list's date as it lies on disk. A list whose file does not hold exactly
// the bytes seen (or whose scratch file failed) is read back from disk and
// deflated then, so a member's bytes are always the list's. Lists whose names give the same
// archive name (ALLFILES.TXT and ALLFILES.NEW) share one archive. A list whose own
// name ends in .ZIP, or that is not an ordinary file (a device), is not zipped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "core/dosstamp.h"
#include "platform/platform.h"
#include "run/sink.h"

namespace dorantek {

// Deflates one member's data as it comes (raw deflate, at the archives' level),
// keeping its checksum and sizes. The deflated bytes go to `emit`; the same data
// handed over in the same pieces gives the same bytes.
class MemberDeflater {
 public:
  using Emit = std::function<void(std::string_view)>;
  MemberDeflater();
  ~MemberDeflater();
  MemberDeflater(const MemberDeflater&) = delete;
  MemberDeflater& operator=(const MemberDeflater&) = delete;

  // False when zlib could not be set up; nothing is deflated then.
  bool ready() const { return ready_; }
  void add(std::string_view data, const Emit& emit);
  // Ends the data; nothing may be added after it.
  void finish(const Emit& emit);

  std::uint32_t crc() const { return crc_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t compressedSize() const { return compressedSize_; }

 private:
  void run(std::string_view data, int flush, const Emit& emit);

  z_stream stream_{};
  bool ready_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t compressedSize_ = 0;
  std::string buffer_;
};

// Writes a ZIP archive as a stream: each member's data is deflated as it comes,
// and its checksum and sizes follow it in a data descriptor (so nothing needs to
// be written twice); the central directory ends the archive. Archives and
// members of 4 GiB or more (which need the ZIP64 extensions) are refused.
class ZipWriter {
 public:
  using Output = std::function<void(std::string_view)>;
  explicit ZipWriter(Output output);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts a member named `name` (CP437, as ZIP names are) last written at
  // `stamp`.
  void beginMember(std::string_view name, DosStamp stamp);
  // Adds bytes to the member begun last. Returns false once the archive has
  // grown too large.
  bool addData(std::string_view data);
  // Ends the member begun last. Returns false when it or the archive is too large.
  bool endMember();
  // Adds a member deflated beforehand by `deflated` (finished): `copy` hands its
  // deflated bytes, in order, to the function it is given. Returns false when
  // the member or the archive is too large.
  bool addDeflatedMember(std::string_view name, DosStamp stamp, const MemberDeflater& deflated,
                         const std::function<void(const Output&)>& copy);
  // Writes the central directory. Returns false when the archive is too large.
  bool finish();

 private:
  struct Member {
    std::string name;
    DosStamp stamp = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };
  void emit(std::string_view bytes);
  void writeLocalHeader(std::string_view name, DosStamp stamp);
  void writeDescriptor(const Member& member);

  Output output_;
  std::unique_ptr<MemberDeflater> deflater_;  // of the member begun last
  std::uint64_t written_ = 0;
  std::vector<Member> members_;
};

class ZipArchives final : public RunSink {
 public:
  explicit ZipArchives(Platform& platform);
  ~ZipArchives() override;

  void runBegins(const RunStart& start) override;
  void listWritten(ClassicList list, std::string_view bytes) override;
  // Zips every list that the run wrote; a failure ends the run (ioFailureStop).
  void runEnds(const RunEnd& end) override;
  bool wantsListBytes() const override { return true; }

 private:
  struct Stream;
  Stream* streamOf(ClassicList list);

  Platform& platform_;
  const ListConfig* config_ = nullptr;
  std::array<std::unique_ptr<Stream>, 4> streams_;  // by ClassicList
};

// `dosPath` with its extension (from the last "." of its last component on)
// replaced by ".ZIP", or ".ZIP" added when it has none.
std::string zipPathOf(std::string_view dosPath);

// The DOS paths of the archives that --zip may write for the lists of `config`,
// each once, in the order they are written: one for each archive name that a
// list other than one named as that archive gives.
std::vector<std::string> zipArchivePaths(const ListConfig& config);

}  // namespace dorantek
