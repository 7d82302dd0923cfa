// The board's health report: what lies in the area directories and is not listed,
// what is listed and is not on disk, names that match only by letter case, files
// listed twice, and the areas the lists leave out.
//
// Two sinks of the run. HealthAudit takes stock and fills a HealthFindings;
// HealthReport writes them as a plain UTF-8 text for the sysop once the run is
// complete. Any other output that wants the findings shares the same audit.
// Their parts are in outputs/health/.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/healthfindings.h"
#include "platform/platform.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

namespace health {
class Audit;
}

// Collects the findings of one run. At the end of each area, each directory it
// used is read (or taken from what the look-ups read of it, when it has not
// changed) and matched with the names its records found, on a few helper
// threads; the audit takes stock of the areas in order as their matches come in.
// The lost files and case-only matches go to a scratch file as they come, in
// report order. What stays in memory for the whole run: one small record per
// distinct directory, a 40-byte key per record that found a file (for the files
// named twice), and the files not listed and the case variants.
class HealthAudit final : public RunSink {
 public:
  // The directory reads and matches go to `helpers` (see Platform::helpers),
  // which outlives the audit; without them the audit's own thread does them.
  explicit HealthAudit(FileSystem& fileSystem, TaskPool* helpers = nullptr);
  ~HealthAudit() override;
  HealthAudit(const HealthAudit&) = delete;
  HealthAudit& operator=(const HealthAudit&) = delete;

  // A file the run itself writes: a list or an output.
  using OwnFile = dorantek::OwnFile;
  // Before the run begins: the run's own files. Those in an area's directory are
  // reported as the run's own, once each, whether they are there yet or not and
  // without a size.
  void ownFiles(std::vector<OwnFile> files);

  void runBegins(const RunStart& start) override;
  void areaLeftOut(int number, const AreaRecord& record) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // The findings are complete from here on (or from the run's end, when the
  // stream's end is not told).
  void streamEnds() override;
  void runEnds(const RunEnd& end) override;

  // Every finding, sorted; complete once streamEnds or runEnds has been told,
  // but for the same files (waitForSameFiles).
  const HealthFindings& findings() const;

 private:
  std::unique_ptr<health::Audit> audit_;
};

// Writes the findings of `audit` into the file `file` of `publication` once
// the stream has ended, its lines ending with the host's line end (on the
// standard output, FILE "-", with "\n", which the console turns into the
// host's line end). The file is opened when the run begins; a failed create,
// write or close stops the run through ioFailureStop ("create PATH", "write
// PATH", "close PATH").
class HealthReport final : public RunSink {
 public:
  HealthReport(Publication& publication, PlannedId file, const HealthAudit& audit,
               std::string path);
  ~HealthReport() override;
  HealthReport(const HealthReport&) = delete;
  HealthReport& operator=(const HealthReport&) = delete;

  void runBegins(const RunStart& start) override;
  // A file is written here, while the lists are being finished.
  void streamEnds() override;
  void runEnds(const RunEnd& end) override;

 private:
  void write();

  Publication& publication_;
  PlannedId fileId_;
  const HealthAudit& audit_;
  std::string path_;
  OutputFile* file_ = nullptr;
  bool written_ = false;
};

// The file a report's text is written to, where the longest sections may be
// copied onto it by the host, and what stops the run when writing it fails.
struct ReportFile {
  WritableFile& file;
  std::function<void(int error)> failed;
};

// The report's text: a title line, then each section's title with its count and
// one line per finding, and the totals; `lineEnd` ends every line. Handed to
// `write` in pieces of 64 to 256 KiB, each ending with a whole line; with `file`
// (the file `write` writes to) and "\n" ends, the case-only lines kept aside go
// onto the file directly.
void writeHealthReport(const HealthFindings& findings, std::string_view lineEnd,
                       const std::function<void(std::string_view)>& write,
                       const ReportFile* file = nullptr);
// The same text, whole.
std::string formatHealthReport(const HealthFindings& findings, std::string_view lineEnd = "\n");

// Host bytes (a path or a name on disk) as UTF-8: kept when they are UTF-8
// already, read as CP437 otherwise; control bytes show as their CP437 glyphs.
std::string hostTextAsUtf8(std::string_view bytes);

// "YYYY-MM-DD hh:mm" of a packed stamp.
std::string formatStampIso(DosStamp stamp);

}  // namespace dorantek
