// ZIP archives of the classic lists, for file-request handlers to serve: beside
// each list an archive named after it with the extension .ZIP (ALLFILES.TXT ->
// ALLFILES.ZIP), holding the list as its one member under the list's name and
// date, deflated.
//
// Each list is deflated while the run writes it, from the pieces its file takes,
// in blocks on a few helper threads (a parallel deflate), straight into its
// archive's file; once the lists are complete the member is given the list's
// date as it lies on disk and the archive is finished (an archive that cannot
// be written at an offset, a device, is written whole then, from the deflated
// data kept in a scratch file). The run publishes it with the lists. A list
// whose file does not hold exactly the bytes seen is read back from disk and
// deflated then, to the same bytes, so a member's bytes are always the list's.
// Lists whose names give the same archive name (ALLFILES.TXT and ALLFILES.NEW)
// share one archive: the lists after the first are deflated into scratch files
// and copied in at the end (read back from disk when no scratch file can be
// made). A list whose own name ends in .ZIP, or that is not an ordinary file
// (a device), is not zipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/listconfig.h"
#include "core/dosstamp.h"
#include "outputs/paralleldeflate.h"
#include "platform/platform.h"
#include "platform/taskpool.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

// Writes a ZIP archive as a stream: each member's data is deflated as it comes,
// and its checksum and sizes follow it in a data descriptor (so that only a
// date learnt at the end is written again, into the member's local header); the
// central directory ends the archive. Archives and members of 4 GiB or more
// (which need the ZIP64 extensions) are refused.
class ZipWriter {
 public:
  using Output = std::function<void(std::string_view)>;
  // Members are deflated on the threads of `pool`, when there is one.
  explicit ZipWriter(Output output, TaskPool* pool = nullptr);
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
  // The bytes added to the member begun last, ended or not.
  std::uint64_t memberSize() const;
  // Gives the member begun last, and ended, the stamp `stamp`: in the central
  // directory to come, and in its local header, which `writeAt` writes over at
  // its offset in the archive. False when `writeAt` cannot (it returns false).
  bool restampMember(DosStamp stamp,
                     const std::function<bool(std::uint64_t, std::string_view)>& writeAt);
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
  TaskPool* pool_;
  std::unique_ptr<MemberDeflater> deflater_;  // of the member begun last
  std::uint64_t written_ = 0;
  std::vector<Member> members_;
};

class ZipArchives final : public RunSink {
 public:
  // Zips the lists of `config`, which outlives it, written to the files `lists`
  // of `publication` (by ClassicList), into the files `archives`, planned in
  // the order zipArchivePaths() gives.
  ZipArchives(Platform& platform, const ListConfig& config, Publication& publication,
              const std::array<std::optional<PlannedId>, 4>& lists,
              std::vector<PlannedId> archives);
  ~ZipArchives() override;

  void listWritten(ClassicList list, std::string_view bytes) override;
  // Zips every list that the run wrote; a failure ends the run (ioFailureStop).
  void runEnds(const RunEnd& end) override;
  bool wantsListBytes() const override { return true; }

 private:
  struct Stream;
  Stream* streamOf(ClassicList list);

  // Its helper threads deflate the lists' blocks; the streams wait for theirs.
  // The archive of the list at `path`.
  PlannedId archiveOf(const std::string& path) const;

  Platform& platform_;
  const ListConfig& config_;
  Publication& publication_;
  std::array<std::optional<PlannedId>, 4> lists_;   // by ClassicList
  std::vector<PlannedId> archives_;                 // as zipArchivePaths() orders them
  std::array<std::unique_ptr<Stream>, 4> streams_;  // by ClassicList
  // By ClassicList: the list's path when it is the first list of its archive.
  std::array<std::string, 4> archiveLists_;
};

// `dosPath` with its extension (from the last "." of its last component on)
// replaced by ".ZIP", or ".ZIP" added when it has none.
std::string zipPathOf(std::string_view dosPath);

// The DOS paths of the archives that --zip may write for the lists of `config`,
// each once, in the order they are written: one for each archive name that a
// list other than one named as that archive gives.
std::vector<std::string> zipArchivePaths(const ListConfig& config);

}  // namespace dorantek
