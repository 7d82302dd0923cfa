// ZIP archives of the classic lists, for file-request handlers to serve: beside
// each list an archive named after it with the extension .ZIP (ALLFILES.TXT ->
// ALLFILES.ZIP), holding the list as its one member under the list's name and
// date, deflated.
//
// The archives are made once the lists are complete, from the list files as they
// lie on disk, so a member's bytes are the list's. Lists whose names give the same
// archive name (ALLFILES.TXT and ALLFILES.NEW) share one archive. A list whose own
// name ends in .ZIP, or that is not an ordinary file (a device), is not zipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "core/dosstamp.h"
#include "platform/platform.h"
#include "run/sink.h"

namespace dorantek {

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
  bool deflateInput(std::string_view data, int flush);

  Output output_;
  z_stream stream_{};
  bool streamReady_ = false;
  std::uint64_t written_ = 0;
  std::vector<Member> members_;
  std::string buffer_;
};

class ZipArchives final : public RunSink {
 public:
  explicit ZipArchives(Platform& platform);
  ~ZipArchives() override;

  void runBegins(const RunStart& start) override;
  // Zips every list that the run wrote; a failure ends the run (ioFailureStop).
  void runEnds(const RunEnd& end) override;

 private:
  Platform& platform_;
  const ListConfig* config_ = nullptr;
};

// `dosPath` with its extension (from the last "." of its last component on)
// replaced by ".ZIP", or ".ZIP" added when it has none.
std::string zipPathOf(std::string_view dosPath);

// The DOS paths of the archives that --zip may write for the lists of `config`,
// each once, in the order they are written: one for each archive name that a
// list other than one named as that archive gives.
std::vector<std::string> zipArchivePaths(const ListConfig& config);

}  // namespace dorantek
